#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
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

const ObjectRow* objectRowOf(std::string_view word) {
    for (const ObjectRow& r : kObjectKinds)
        if (matchesPrefix(word, r.keyword, r.compared)) return &r;
    return nullptr;
}

// The object at the reading position, the i-th of the list's count: its keyword and its block.
void readObject(Compiler& c, std::int32_t i, std::int32_t count) {
    std::string_view word = readKeyword(c, "an object keyword");
    c.in.skipWhiteSpace();
    const ObjectRow* row = objectRowOf(word);
    if (!row) {
        if (word[0] == '}') c.note = countNote("*OBJECT_COUNT", count, i, "objects");
        abortCompilation(c, "readObjectList(): Unknown object type " + std::string(word) + "!\n",
                         kErrorCaption);
    }
    warnPrefixMatch(c, word, row->keyword, "");
    row->encode(c);
}

bool beginsAnObject(std::string_view word) {
    return objectRowOf(word) != nullptr;
}
// An object of a part, at its keyword: its place in the list does not matter there.
void readPartObject(Compiler& c) {
    readObject(c, 0, 0);
}
const BlockEntries kObjects = {beginsAnObject, readPartObject};

}  // namespace

namespace {

// The objects that follow in the list at the reading position, up to its closing brace: words of
// the object kinds outside any block.
std::int64_t objectsAhead(const Compiler& c) {
    return entriesAhead(c.in.text(), c.in.position(), [](std::string_view word) {
        for (const ObjectRow& r : kObjectKinds)
            if (word[0] == '*' && matchesPrefix(word, r.keyword, r.compared)) return true;
        return false;
    });
}

// A name without the blanks at its end, which have their own warning: one edit, one warning.
std::string_view withoutEndBlanks(std::string_view name) {
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    return name;
}

// Each *NODE_PARENT names an object of the list, before or after its child.
void checkParents(Compiler& c) {
    if (c.parents.empty()) return;
    std::unordered_set<std::string_view> names;
    names.reserve(c.objectNames.size());  // no rehash on the way
    for (std::string_view name : c.objectNames) names.insert(withoutEndBlanks(name));
    for (const auto& [at, parent] : c.parents) {
        if (names.contains(withoutEndBlanks(parent))) continue;
        const std::string_view close = closeKeyword(parent, c.objectNames);
        warn(c, {at, "*NODE_PARENT " + std::string(parent) + " names no object of the list",
                 "*NODE_PARENT wants the *NODE_NAME of another object; found " + foundText(c.in.text(), at) +
                     ", written as it is (the object has no parent in the model)",
                 close.empty() ? "" : "did you mean " + std::string(close) + "?"});
    }
}

}  // namespace

void readObjectList(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::OBJECT_LIST);
    readNothing(c, "*OBJECT_LIST");
    openBracket(c);
    std::int32_t count = readInt(c, "*OBJECT_COUNT");
    c.out.writeInt32(count);
    // The count alone decides how many object keywords are read. Runs of them are read in parts
    // on the pool; the object that stops a run (a question, a box) is read here, and parts are
    // tried again after it.
    bool inParts = true;
    for (std::int32_t i = 0; i < count;) {
        if (inParts) {
            const std::int32_t kept = readBlocksInParts(c, count - i, inParts, kObjects);
            i += kept;
            if (i == count) break;
        }
        readObject(c, i, count);
        ++i;
    }
    // More objects than the count: the brace check meets the next one.
    if (const std::int64_t more = objectsAhead(c); more > 0)
        c.note = countNote("*OBJECT_COUNT", count, count + more, "objects");
    closeBracket(c, "readObjectList");
    c.note.clear();
    c.out.endChunk(chunk);
    checkParents(c);
}

std::string_view readNodeName(Compiler& c) {
    const std::string_view name = readString(c, "*NODE_NAME");
    // The object list's brace and the object's own.
    if (c.indentDepth == 2) c.objectNames.push_back(name);
    return name;
}

void readGeoObject(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::GEOMOBJECT);
    openBracket(c);
    // "(null)" is a name like any other here.
    const std::string_view name = readNodeName(c);
    c.out.writeString(name);
    // The parent line is optional: a peek at the next word decides, over 11 characters.
    if (matchesPrefix(peekWord(c), "*NODE_PARENT", 11)) {
        const std::string_view parent = readString(c, "*NODE_PARENT");
        c.out.writeString(parent);
        c.parents.emplace_back(offsetOf(c, parent), parent);
    } else {
        c.out.writeInt32(0);
    }
    c.out.writeByte(readInt(c, "*NODE_SHADEVERTS"));
    readTM(c, name);
    // The mesh reads the object's closing brace.
    readGeoMesh(c);
    c.out.endChunk(chunk);
}

void readTM(Compiler& c, std::optional<std::string_view> owner) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::NODE_TM);
    readNothing(c, "*NODE_TM");
    openBracket(c);
    // "(null)" is a name like any other here.
    const std::string_view name = readString(c, "*NODE_NAME");
    c.out.writeString(name);
    if (owner && withoutEndBlanks(name) != withoutEndBlanks(*owner)) [[unlikely]] {
        const std::size_t at = offsetOf(c, name);
        warn(c, {at, "the *NODE_NAME of *NODE_TM is not the object's name " + std::string(*owner),
                 "the *NODE_NAME inside *NODE_TM repeats the object's own; found " +
                     foundText(c.in.text(), at) + ", written as it is (was one of the two renamed?)",
                 ""});
    }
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
