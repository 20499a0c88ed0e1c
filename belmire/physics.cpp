#include <string>
#include <vector>

#include "belmire/compiler.h"
#include "belmire/number_parse.h"

namespace belmire {
namespace {

bool isWholeInteger(std::string_view word) {
    std::int32_t value = 0;
    return !word.empty() && parseInt(word, value) == word.size();
}

// The words of a pair line, "{ first\tsecond }", after its opening brace: the rest of the line
// without a closing brace at its end.
std::vector<std::string_view> pairWords(std::string_view line) {
    while (!line.empty() && isSpace(line.back())) line.remove_suffix(1);
    if (!line.empty() && line.back() == '}') line.remove_suffix(1);
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !isSpace(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// A pair line: two names, each of which may follow an integer that carries nothing. A word
// that is wholly an integer is taken as such only while more words remain than names are still
// to come, so names of digits or with a sign, as ardune writes them, are read whole.
void readPairLine(Compiler& c) {
    skipIndent(c);
    scan(c, "{");
    std::vector<std::string_view> words = pairWords(c.in.readRestOfLine());
    std::string_view names[2];
    std::size_t next = 0;
    for (int n = 0; n < 2; ++n) {
        std::size_t stillToCome = static_cast<std::size_t>(2 - n);
        if (next < words.size() && words.size() - next > stillToCome && isWholeInteger(words[next])) ++next;
        if (next < words.size()) names[n] = words[next++];
    }
    c.out.writeString(names[0]);
    c.out.writeString(names[1]);
}

}  // namespace

void readHavokSimobject(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::GMID_HAVOK_SIMOBJECT);
    openBracket(c);
    c.out.writeOptionalString(readString(c, "*NODE_NAME"));
    // The keyword is part of the pattern: a line that does not fit leaves zeros, unreported.
    readFloatLine(c, "*GRAVITY\t%f %f %f\n", 3);
    c.out.writeFloat32(readFloat(c, "*WORLDSCALE"));
    c.out.writeFloat32(readFloat(c, "*SIMTOLERANCE"));
    c.out.writeInt32(readInt(c, "*RESOLVER"));
    c.out.writeByte(readInt(c, "*INCLUDE_DRAG"));
    c.out.writeFloat32(readFloat(c, "*LINEAR_DRAG"));
    c.out.writeFloat32(readFloat(c, "*ANGULAR_DRAG"));
    c.out.writeByte(readInt(c, "*INCLUDE_DEACTIVATOR"));
    c.out.writeFloat32(readFloat(c, "*SHORTFREQ"));
    c.out.writeFloat32(readFloat(c, "*LONGFREQ"));
    c.out.writeByte(readInt(c, "*USE_FAST_SUBSPACE"));
    c.out.writeFloat32(readFloat(c, "*UPDATES_PER_TIMESTEP"));
    c.out.writeInt32(readInt(c, "*NUM_COLLISION_PAIRS"));
    closeBracket(c, "readHavokSimobject");
    c.out.endChunk(chunk);
}

void readHavokRBCollection(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::GMID_HAVOK_RBCOLLECTION);
    openBracket(c);
    // "(null)" is a name like any other here.
    c.out.writeString(readString(c, "*NODE_NAME"));
    c.out.writeInt32(readInt(c, "*NUM_DISABLED_PAIRS"));
    c.out.writeInt32(readInt(c, "*SOLVER_TYPE"));
    // The COUNT line of a first rigid body list; a collection that begins with its pairs, or
    // has no children, has none.
    if (matchesPrefix(peekWord(c), "*COUNT")) readInt(c, "*COUNT");

    skipIndent(c);
    for (;;) {
        std::size_t mark = c.in.position();
        std::string_view token = readKeyword(c, "a rigid body list, disabled pairs or }");
        c.in.skipWhiteSpace();
        if (matchesPrefix(token, "*GMID_HAVOK_RIGIDBODY_LIST")) {
            readHavokRBList(c);
        } else if (matchesPrefix(token, "*COUNT")) {
            // The list's count is the one inside its braces.
            scan(c, "\t%*i\n");
            readNothing(c, "*GMID_HAVOK_RIGIDBODY_LIST");
            readHavokRBList(c);
        } else if (matchesPrefix(token, "*GMID_HAVOK_DIS_COLLISION_PAIRS")) {
            readHavokDisabledPairs(c);
        } else if (matchesPrefix(token, "}")) {
            c.in.seek(mark);
            closeBracket(c, "readHavokRBCollection");
            c.out.endChunk(chunk);
            return;
        } else {
            abortCompilation(c, token, kErrorCaption);
        }
    }
}

void readHavokRBList(Compiler& c) {
    readCountedList(c, gmf::ChunkType::GMID_HAVOK_RIGIDBODY_LIST, "*COUNT", "*GMID_HAVOK_RIGIDBODY",
                    "rigid bodies", "readHavokRBList", [](Compiler& c) {
                        readNothing(c, "*GMID_HAVOK_RIGIDBODY");
                        readHavokRB(c);
                    });
}

void readHavokRB(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::GMID_HAVOK_RIGIDBODY);
    openBracket(c);
    // "(null)" is a name like any other here; the two proxy names are optional.
    const std::string_view name = readString(c, "*NODE_NAME");
    c.out.writeString(name);
    c.out.writeFloat32(readFloat(c, "*MASS"));
    c.out.writeFloat32(readFloat(c, "*ELASTICITY"));
    c.out.writeFloat32(readFloat(c, "*FRICTION"));
    c.out.writeFloat32(readFloat(c, "*OPTIMIZATION_LEVEL"));
    c.out.writeInt32(readInt(c, "*UNYIELDING"));
    c.out.writeInt32(readInt(c, "*SIMULATION_GEOMETRY"));
    c.out.writeOptionalString(readString(c, "*GEOMETRY_PROXY_NAME"));
    c.out.writeByte(readInt(c, "*USE_DISPLAY_PROXY"));
    c.out.writeByte(readInt(c, "*DISABLE_COLLISIONS"));
    c.out.writeByte(readInt(c, "*INACTIVE"));
    c.out.writeOptionalString(readString(c, "*DISPLAY_PROXY_NAME"));
    readTM(c, name);
    std::string_view geoType = readString(c, "*HAVOK_GEO_TYPE");
    c.out.writeInt32(geoType.substr(0, 8) == "Standard" ? 0 : 1);
    c.out.writeInt32(readInt(c, "*NUMBER_OF_CHILDREN"));
    closeBracket(c, "readHavokRB");
    c.out.endChunk(chunk);
}

void readHavokDisabledPairs(Compiler& c) {
    readCountedList(c, gmf::ChunkType::GMID_HAVOK_DIS_COLLISION_PAIRS, "*COUNT", "", "",
                    "readHavokDisabledPairs", readPairLine);
}

}  // namespace belmire
