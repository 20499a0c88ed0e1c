#include <string>
#include <vector>

#include "belmire/compiler.h"
#include "belmire/number_parse.h"

namespace belmire {
namespace {

constexpr std::string_view kErrorCaption = "An error has occured!";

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

int readHavokSimobject(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::GMID_HAVOK_SIMOBJECT);
    openBracket(c);
    c.out.writeOptionalString(readString(c, "*NODE_NAME"));
    // The keyword is part of the pattern: a line that does not fit leaves zeros, unreported.
    float gravity[3] = {};
    skipIndent(c);
    scan(c, "*GRAVITY\t%f %f %f\n", &gravity[0], &gravity[1], &gravity[2]);
    float worldScale = readFloat(c, "*WORLDSCALE");
    float simTolerance = readFloat(c, "*SIMTOLERANCE");
    std::int32_t resolver = readInt(c, "*RESOLVER");
    std::int32_t includeDrag = readInt(c, "*INCLUDE_DRAG");
    float linearDrag = readFloat(c, "*LINEAR_DRAG");
    float angularDrag = readFloat(c, "*ANGULAR_DRAG");
    std::int32_t includeDeactivator = readInt(c, "*INCLUDE_DEACTIVATOR");
    float shortFreq = readFloat(c, "*SHORTFREQ");
    float longFreq = readFloat(c, "*LONGFREQ");
    std::int32_t useFastSubspace = readInt(c, "*USE_FAST_SUBSPACE");
    float updatesPerTimestep = readFloat(c, "*UPDATES_PER_TIMESTEP");
    std::int32_t numCollisionPairs = readInt(c, "*NUM_COLLISION_PAIRS");

    for (float g : gravity) c.out.writeFloat32(g);
    c.out.writeFloat32(worldScale);
    c.out.writeFloat32(simTolerance);
    c.out.writeInt32(resolver);
    c.out.writeByte(includeDrag);
    c.out.writeFloat32(linearDrag);
    c.out.writeFloat32(angularDrag);
    c.out.writeByte(includeDeactivator);
    c.out.writeFloat32(shortFreq);
    c.out.writeFloat32(longFreq);
    c.out.writeByte(useFastSubspace);
    c.out.writeFloat32(updatesPerTimestep);
    c.out.writeInt32(numCollisionPairs);
    closeBracket(c, "readHavokSimobject");
    c.out.endChunk(chunk);
    return 0;
}

int readHavokRBCollection(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::GMID_HAVOK_RBCOLLECTION);
    openBracket(c);
    // "(null)" is a name like any other here.
    std::string_view name = readString(c, "*NODE_NAME");
    std::int32_t numDisabledPairs = readInt(c, "*NUM_DISABLED_PAIRS");
    std::int32_t solverType = readInt(c, "*SOLVER_TYPE");
    // The COUNT line of a first rigid body list; a collection that begins with its pairs, or
    // has no children, has none.
    if (matchesPrefix(peekWord(c), "*COUNT")) readInt(c, "*COUNT");
    c.out.writeString(name);
    c.out.writeInt32(numDisabledPairs);
    c.out.writeInt32(solverType);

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
            return 0;
        } else {
            abortCompilation(c, token, kErrorCaption);
        }
    }
}

int readHavokRBList(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::GMID_HAVOK_RIGIDBODY_LIST);
    openBracket(c);
    std::int32_t count = readInt(c, "*COUNT");
    c.out.writeInt32(count);
    for (std::int32_t i = 0; i < count; ++i) {
        readNothing(c, "*GMID_HAVOK_RIGIDBODY");
        readHavokRB(c);
    }
    closeBracket(c, "readHavokRBList");
    c.out.endChunk(chunk);
    return 0;
}

int readHavokRB(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::GMID_HAVOK_RIGIDBODY);
    openBracket(c);
    // "(null)" is a name like any other here; the two proxy names are optional.
    c.out.writeString(readString(c, "*NODE_NAME"));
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
    readTM(c);
    std::string_view geoType = readString(c, "*HAVOK_GEO_TYPE");
    c.out.writeInt32(geoType.substr(0, 8) == "Standard" ? 0 : 1);
    c.out.writeInt32(readInt(c, "*NUMBER_OF_CHILDREN"));
    closeBracket(c, "readHavokRB");
    c.out.endChunk(chunk);
    return 0;
}

int readHavokDisabledPairs(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::GMID_HAVOK_DIS_COLLISION_PAIRS);
    openBracket(c);
    std::int32_t count = readInt(c, "*COUNT");
    c.out.writeInt32(count);
    for (std::int32_t i = 0; i < count; ++i) readPairLine(c);
    closeBracket(c, "readHavokDisabledPairs");
    c.out.endChunk(chunk);
    return 0;
}

}  // namespace belmire
