#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "belmire/compiler.h"
#include "platform/threads/thread_pool.h"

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

// The Ui of a part of the object list: a box or a question is not the part's to show, and stops
// it; the usual reading meets the same one again in its order.
class PartUi final : public gmf::Ui {
public:
    std::optional<std::string> chooseFile(const gmf::FileDialog&) override { throw PartEnd{}; }
    void showMessage(std::string_view, std::string_view, gmf::Icon) override { throw PartEnd{}; }
    bool askYesNo(std::string_view, std::string_view) override { throw PartEnd{}; }
    void showMessageAt(const gmf::SourcePlace&, std::string_view, std::string_view, gmf::Icon) override {
        throw PartEnd{};
    }
    bool askYesNoAt(const gmf::SourcePlace&, std::string_view, std::string_view) override { throw PartEnd{}; }
    std::optional<std::string> chooseFolder(std::string_view, std::string_view) override { throw PartEnd{}; }
    void ended(int, std::string_view) override { throw PartEnd{}; }
};

// What a part has done after each of its objects: where the reading is, and the sizes of its
// output, held warnings, names and parents, so that it can be kept up to any of them.
struct PartMark {
    std::size_t position = 0, written = 0, warned = 0, names = 0, parents = 0;
};
PartMark markOf(const Compiler& w) {
    return {w.in.position(), w.out.position(), w.heldWarnings.size(), w.objectNames.size(), w.parents.size()};
}

// One part of the object list: a compiler of its own over the text up to the next part's start,
// from the part's first object on.
struct ObjectPart {
    ObjectPart(Compiler& c, gmf::Ui& ui, std::string_view upTo, std::size_t from)
        : w{LineReader(upTo), ChunkWriter(), ui, {}, c.indentDepth, false, 0, true}, start(from) {
        w.in.seek(from);
        w.inputName = c.inputName;
        w.warnings = c.warnings;  // held; with strict, a stop
        w.subMaterials = c.subMaterials;
    }
    Compiler w;
    std::size_t start;
    std::vector<PartMark> ends;  // after each object read whole
    bool reachedEnd = false;     // the next object would begin where the next part does
};

// Reads the part's objects, at most most of them, until the next part begins or an object cannot
// be read alone (a question, a box, the part's end within it: its output and what it held are
// dropped, for the usual reading to meet it). A part after one that stopped short is never kept,
// so it stops as soon as it sees one.
void readPart(ObjectPart& p, std::int32_t most, std::size_t index, std::atomic<std::size_t>& firstShort) {
    Compiler& w = p.w;
    for (;;) {
        const std::size_t before = w.in.position();
        w.in.skipWhiteSpace();
        if (w.in.atEnd()) {
            p.reachedEnd = true;
            return;
        }
        w.in.seek(before);
        if (static_cast<std::int32_t>(p.ends.size()) == most ||
            firstShort.load(std::memory_order_relaxed) < index)
            break;
        const PartMark mark = markOf(w);
        try {
            readObject(w, 0, 0);
        } catch (...) {
            // PartEnd, or anything else that the usual reading meets again in its place.
            w.in.seek(mark.position);
            w.out.truncate(mark.written);
            w.heldWarnings.resize(mark.warned);
            w.objectNames.resize(mark.names);
            w.parents.resize(mark.parents);
            break;
        }
        p.ends.push_back(markOf(w));
    }
    std::size_t seen = firstShort.load(std::memory_order_relaxed);
    while (index < seen && !firstShort.compare_exchange_weak(seen, index, std::memory_order_relaxed)) {
    }
}

// The start of the first line at or after offset at, within lines lines, that begins an object
// of the list: its indentation, then an object keyword; npos if none does.
std::size_t objectLineNear(std::string_view text, std::size_t at, std::string_view indent,
                           std::size_t lines) {
    for (std::size_t tried = 0; tried < lines && at < text.size(); ++tried) {
        const void* nl = std::memchr(text.data() + at, '\n', text.size() - at);
        if (!nl) break;
        at = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
        const std::size_t w = at + indent.size();
        if (w >= text.size() || text[w] != '*' || text.substr(at, indent.size()) != indent) continue;
        std::size_t end = w;
        while (end < text.size() && !isSpace(text[end])) ++end;
        if (end < text.size() && objectRowOf(text.substr(w, end - w))) return w;
    }
    return std::string_view::npos;
}

}  // namespace

std::int32_t readObjectsInParts(Compiler& c, std::int32_t remaining, bool& again) {
    // Parts of at least this many bytes, up to four for each of the pool's threads.
    constexpr std::size_t kShortestPart = 128u << 10, kLinesTried = 4096;
    again = false;
    const std::size_t threads = gmf::ThreadPool::instance().concurrency();
    if (threads < 2 || remaining < 2) return 0;
    const std::string_view text = c.in.text();
    const std::size_t first = nextWordAt(c);
    if (first >= text.size()) return 0;
    const std::size_t rest = text.size() - first;
    const std::size_t partCount = std::min<std::size_t>(4 * threads, rest / kShortestPart);
    if (partCount < 2) return 0;
    // The parts read the rest of the text; more than twice the text over all the tries would be
    // objects that keep stopping them.
    c.walkedForParts += rest;
    if (c.walkedForParts > 2 * text.size()) return 0;
    // The first object's indentation: white space alone from its line's start.
    const std::size_t lineStart = first == 0 ? 0 : text.rfind('\n', first - 1) + 1;  // npos + 1 is 0
    const std::string_view indent = text.substr(lineStart, first - lineStart);
    for (char ch : indent)
        if (!isSpace(ch)) return 0;
    std::vector<std::size_t> begins{first};
    for (std::size_t k = 1; k < partCount; ++k) {
        const std::size_t at = objectLineNear(text, first + rest * k / partCount, indent, kLinesTried);
        if (at != std::string_view::npos && at > begins.back()) begins.push_back(at);
    }
    if (begins.size() < 2) return 0;
    again = true;
    PartUi ui;
    std::vector<std::unique_ptr<ObjectPart>> parts;
    for (std::size_t k = 0; k < begins.size(); ++k) {
        const std::size_t end = k + 1 < begins.size() ? begins[k + 1] : text.size();
        parts.push_back(std::make_unique<ObjectPart>(c, ui, text.substr(0, end), begins[k]));
    }
    std::atomic<std::size_t> firstShort{parts.size()};
    std::atomic<std::size_t> partsRead{0};  // their bytes, for how far the text is done
    {
        gmf::TaskGroup group;
        for (std::size_t k = 0; k < parts.size(); ++k) {
            ObjectPart* p = parts[k].get();
            group.run([&, p, k] {
                readPart(*p, remaining, k, firstShort);
                c.reached(first + (partsRead += p->w.in.position() - p->start));
            });
        }
        group.wait();
    }
    // Part after part, as long as each ended exactly where the next begins, the parts read what
    // the usual reading would: their objects up to the first part that stopped short, and no more
    // than the count, are kept in order.
    std::int32_t kept = 0;
    for (std::unique_ptr<ObjectPart>& part : parts) {
        ObjectPart& p = *part;
        const auto take = std::min(static_cast<std::int32_t>(p.ends.size()), remaining - kept);
        if (take > 0) {
            const PartMark& end = p.ends[static_cast<std::size_t>(take) - 1];
            Compiler& w = p.w;
            w.out.truncate(end.written);
            c.out.append(std::move(w.out));
            w.heldWarnings.resize(end.warned);
            showHeldWarnings(c, w.heldWarnings);
            c.objectNames.insert(c.objectNames.end(), w.objectNames.begin(),
                                 w.objectNames.begin() + static_cast<std::ptrdiff_t>(end.names));
            c.parents.insert(c.parents.end(), w.parents.begin(),
                             w.parents.begin() + static_cast<std::ptrdiff_t>(end.parents));
            c.listsReadInParts += w.listsReadInParts;
            c.in.seek(end.position);
            kept += take;
        }
        if (take < static_cast<std::int32_t>(p.ends.size()) || !p.reachedEnd || kept == remaining) break;
    }
    c.objectsReadInParts += static_cast<std::size_t>(kept);
    return kept;
}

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
            const std::int32_t kept = readObjectsInParts(c, count - i, inParts);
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
