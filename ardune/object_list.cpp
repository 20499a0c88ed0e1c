#include <type_traits>

#include "ardune/decompiler.h"

namespace ardune {

void decompileObject(Decompiler& d, const model::Object& object) {
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, model::GeomObject>)
                decompileGeomObject(d, o);
            else if constexpr (std::is_same_v<T, model::Light>)
                decompileLight(d, o);
            else if constexpr (std::is_same_v<T, model::AttachmentPt>)
                decompileAttachmentPt(d, o);
            else if constexpr (std::is_same_v<T, model::SimObject>)
                decompileHavokSimobject(d, o);
            else if constexpr (std::is_same_v<T, model::RBCollection>)
                decompileHavokRBCollection(d, o);
            else if constexpr (std::is_same_v<T, model::ConstraintSolver>)
                decompileHavokCSolver(d, o);
            else
                decompileHavokAngularDashpot(d, o);
        },
        object);
}

void openNamedBlock(TextWriter& out, int n, const gmf::ChunkKind& kind, const model::OptName& name) {
    out.line<"*%s\n">(n, kind.keyword);
    out.line<"{\n">(n);
    out.line<"*NODE_NAME\t%s\n">(n + 1, nameText(name));
}

void decompileGeomObject(Decompiler& d, const model::GeomObject& g, const model::MeshCut* cut) {
    TextWriter& out = d.out;
    openNamedBlock(out, 1, gmf::ChunkType::GEOMOBJECT, g.name);
    // No parent: no line at all.
    if (g.parent) out.line<"*NODE_PARENT\t%s\n">(2, *g.parent);
    out.line<"*NODE_SHADEVERTS\t%i\n">(2, g.shadeVerts);
    decompileNodeTM(d, g.tm, 2);
    decompileMesh(d, g.mesh, cut);
    if (!cut) out.line<"}\n">(1);
}

void decompileNodeTM(Decompiler& d, const model::NodeTM& tm, int n) {
    TextWriter& out = d.out;
    openNamedBlock(out, n, gmf::ChunkType::NODE_TM, tm.name);
    for (int r = 0; r < 4; ++r)
        out.line<"*TM_ROW%i %f\t%f\t%f\n">(n + 1, r, tm.rows[r][0], tm.rows[r][1], tm.rows[r][2]);
    out.line<"}\n">(n);
}

void nodeTmProgress(TextWriter& console, const model::OptName& name, int n) {
    console.put("Decompiling");
    console.writeIndent(n - 1);
    if (name)
        console.format("NODE_TM... %s\n", *name);
    else
        console.put("NODE_TM...\n");
}

}  // namespace ardune
