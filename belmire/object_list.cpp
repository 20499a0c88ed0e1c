#include <vector>

#include "belmire/compiler.h"

namespace belmire {
namespace {

struct ObjectRow {
    std::string_view keyword;
    std::size_t compared;  // leading characters compared (Characters compared)
    int (*encode)(Compiler&);
};

// Compared in this order; the first row that matches decides.
const std::vector<ObjectRow> kObjectKinds = {
    {"*GEOMOBJECT", 11, readGeoObject},
    {"*GMID_ATTACHMENTPT", 20, readGMIDAttachmentPt},
    {"*GMID_HAVOK_SIMOBJECT", 23, readHavokSimobject},
    {"*GMID_HAVOK_RBCOLLECTION", 23, readHavokRBCollection},
    {"*GMID_HAVOK_CONSTRAINTSOLVER", 28, readHavokCSolver},
    {"*GMID_HAVOK_ANGULAR_DASHPOT", 28, readHavokAngularDashpot},  // the whole word
    {"*LIGHT", 7, readLight},
};

}  // namespace

int readObjectList(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::OBJECT_LIST);
    readNothing(c, "*OBJECT_LIST");
    openBracket(c);
    std::int32_t count = readInt(c, "*OBJECT_COUNT");
    c.out.writeInt32(count);
    // The count alone decides how many object keywords are read.
    for (std::int32_t i = 0; i < count; ++i) {
        std::string_view word = readKeyword(c, "an object keyword");
        c.in.skipWhiteSpace();
        const ObjectRow* row = nullptr;
        for (const ObjectRow& r : kObjectKinds) {
            if (matchesPrefix(word, r.keyword, r.compared)) {
                row = &r;
                break;
            }
        }
        if (!row)
            abortCompilation(c, "readObjectList(): Unknown object type " + std::string(word) + "!\n",
                             "An error has occured!");
        row->encode(c);
    }
    closeBracket(c, "readObjectList");
    c.out.endChunk(chunk);
    return 0;
}

int readGeoObject(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::GEOMOBJECT);
    openBracket(c);
    // "(null)" is a name like any other here.
    c.out.writeString(readString(c, "*NODE_NAME"));
    // The parent line is optional: a peek at the next word decides, over 11 characters.
    if (matchesPrefix(peekWord(c), "*NODE_PARENT", 11))
        c.out.writeString(readString(c, "*NODE_PARENT"));
    else
        c.out.writeInt32(0);
    c.out.writeByte(readInt(c, "*NODE_SHADEVERTS"));
    readTM(c);
    // The mesh reads the object's closing brace.
    readGeoMesh(c);
    c.out.endChunk(chunk);
    return 0;
}

int readTM(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::NODE_TM);
    readNothing(c, "*NODE_TM");
    openBracket(c);
    // "(null)" is a name like any other here.
    std::string_view name = readString(c, "*NODE_NAME");
    float rows[4][3] = {};
    static constexpr std::string_view kRowPatterns[4] = {"*TM_ROW0\t%f\t%f\t%f\n", "*TM_ROW1\t%f\t%f\t%f\n",
                                                         "*TM_ROW2\t%f\t%f\t%f\n", "*TM_ROW3\t%f\t%f\t%f\n"};
    for (int r = 0; r < 4; ++r) {
        skipIndent(c);
        scan(c, kRowPatterns[r], &rows[r][0], &rows[r][1], &rows[r][2]);
    }
    c.out.writeString(name);
    for (auto& row : rows)
        for (float v : row) c.out.writeFloat32(v);
    closeBracket(c, "readTM");
    c.out.endChunk(chunk);
    return 0;
}

}  // namespace belmire
