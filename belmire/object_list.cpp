#include <vector>

#include "belmire/compiler.h"

namespace belmire {
namespace {

struct ObjectRow {
    std::string_view keyword;
    std::size_t compared;  // leading characters compared (Characters compared)
    void (*encode)(Compiler&);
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

void readObjectList(Compiler& c) {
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
                             kErrorCaption);
        warnPrefixMatch(c, word, row->keyword, "");
        row->encode(c);
    }
    closeBracket(c, "readObjectList");
    c.out.endChunk(chunk);
}

void readGeoObject(Compiler& c) {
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
}

void readTM(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::NODE_TM);
    readNothing(c, "*NODE_TM");
    openBracket(c);
    // "(null)" is a name like any other here.
    c.out.writeString(readString(c, "*NODE_NAME"));
    readFloatLine(c, "*TM_ROW0\t%f\t%f\t%f\n", 3);
    readFloatLine(c, "*TM_ROW1\t%f\t%f\t%f\n", 3);
    readFloatLine(c, "*TM_ROW2\t%f\t%f\t%f\n", 3);
    readFloatLine(c, "*TM_ROW3\t%f\t%f\t%f\n", 3);
    closeBracket(c, "readTM");
    c.out.endChunk(chunk);
}

void readFloatLine(Compiler& c, std::string_view pattern, std::size_t count) {
    float values[8] = {};
    ScanTarget targets[9];
    for (std::size_t i = 0; i < count; ++i) targets[i] = &values[i];
    targets[count] = static_cast<std::int32_t*>(nullptr);
    skipIndent(c);
    scanList(c, pattern, targets, count);
    for (std::size_t i = 0; i < count; ++i) c.out.writeFloat32(values[i]);
}

}  // namespace belmire
