#include <vector>

#include "ardune/decompiler.h"

namespace ardune {
namespace {

struct ObjectRow {
    const gmf::ChunkKind& kind;
    void (*decode)(Decompiler&);
};

// The object list's children, compared in this order.
const std::vector<ObjectRow> kObjectKinds = {
    {gmf::ChunkType::GEOMOBJECT, decompileGeomObject},
    {gmf::ChunkType::LIGHT, decompileLight},
    {gmf::ChunkType::GMID_ATTACHMENTPT, decompileAttachmentPt},
    {gmf::ChunkType::GMID_HAVOK_SIMOBJECT, decompileHavokSimobject},
    {gmf::ChunkType::GMID_HAVOK_RBCOLLECTION, decompileHavokRBCollection},
    {gmf::ChunkType::GMID_HAVOK_CONSTRAINTSOLVER, decompileHavokCSolver},
    {gmf::ChunkType::GMID_HAVOK_ANGULAR_DASHPOT, decompileHavokAngularDashpot},
};

}  // namespace

void decompileObjectList(Decompiler& d) {
    d.in.skipChunkHeader("the OBJECT_LIST chunk header");
    std::int32_t count = d.in.readInt32("*OBJECT_COUNT");
    d.out.put("*OBJECT_LIST\n{\n");
    d.out.line(1, "*OBJECT_COUNT\t%i\n", count);
    for (std::int32_t i = 0; i < count; ++i) {
        const ObjectRow* row = nullptr;
        for (const ObjectRow& r : kObjectKinds) {
            if (d.in.nextChunkIs(r.kind)) {
                row = &r;
                break;
            }
        }
        if (!row) {
            // Fewer than eight bytes begin no child: the file ends inside the list.
            if (d.in.remaining() < 8)
                throwUnexpectedEnd(d.in.position(), "the next object of the OBJECT_LIST");
            // A child of an unknown kind ends the list; the driver meets it next.
            break;
        }
        row->decode(d);
    }
    // No line end: a text that ends with the object list ends with this brace.
    d.out.put("}");
}

void decompileGeomObject(Decompiler& d) {
    d.out.line(1, "*GEOMOBJECT\n");
    d.out.line(1, "{\n");
    d.in.skipChunkHeader("the GEOMOBJECT chunk header");
    std::optional<std::string_view> name = d.in.readBinOptionalString("the GEOMOBJECT *NODE_NAME");
    if (name) {
        d.out.line(2, "*NODE_NAME\t%s\n", *name);
        d.progress("Decompiling GEOMOBJECT %s...\n", *name);
    } else {
        d.out.line(2, "*NODE_NAME\t(null)\n");
        d.progress("Decompiling GEOMOBJECT...\n");
    }
    // No parent: no line at all.
    std::optional<std::string_view> parent = d.in.readBinOptionalString("*NODE_PARENT");
    if (parent) d.out.line(2, "*NODE_PARENT\t%s\n", *parent);
    d.out.line(2, "*NODE_SHADEVERTS\t%i\n", d.in.readByte("*NODE_SHADEVERTS"));
    decompileNodeTM(d, 2);
    decompileMesh(d);
    d.out.line(1, "}\n");
    d.progress("\n");
}

void decompileNodeTM(Decompiler& d, int n) {
    d.out.line(n, "*NODE_TM\n");
    d.out.line(n, "{\n");
    d.in.skipZeroBytes();
    d.in.skipChunkHeader("the NODE_TM chunk header");
    std::optional<std::string_view> name = d.in.readBinOptionalString("the NODE_TM *NODE_NAME");
    if (name) {
        d.out.line(n + 1, "*NODE_NAME\t%s\n", *name);
        d.progress("Decompiling");
        if (!d.quiet) d.console.writeIndent(n - 1);
        d.progress("NODE_TM... %s\n", *name);
    } else {
        d.out.line(n + 1, "*NODE_NAME\t(null)\n");
        d.progress("Decompiling");
        if (!d.quiet) d.console.writeIndent(n - 1);
        d.progress("NODE_TM...\n");
    }
    float rows[4][3];
    for (auto& row : rows)
        for (float& v : row) v = d.in.readFloat32("a *TM_ROW value");
    for (int r = 0; r < 4; ++r)
        d.out.line(n + 1, "*TM_ROW%i %f\t%f\t%f\n", r, rows[r][0], rows[r][1], rows[r][2]);
    d.out.line(n, "}\n");
}

}  // namespace ardune
