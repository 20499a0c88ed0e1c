// The compiler's context, its entry points and its section encoders. Every encoder takes the
// Compiler context: the line reader over the text, the chunk writer, the Ui and the brace count.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "belmire/captions.h"
#include "belmire/chunk_writer.h"
#include "belmire/line_reader.h"
#include "belmire/warnings.h"
#include "front/batch.h"
#include "front/command_line.h"
#include "platform/ui/progress.h"
#include "platform/ui/source_place.h"
#include "platform/ui/ui.h"

namespace belmire {

// The conversion's context: the text, the binary written, the Ui and what the encoders share.
struct Compiler {
    LineReader in;
    ChunkWriter out;
    gmf::Ui& ui;
    std::string console;    // readHeader's messages
    int indentDepth = 0;    // blocks opened and not yet closed
    bool inputOpen = true;  // the input dump needs an input
    int materialDepth = 0;  // open material lists, bounded against hostile nesting
    // A helper thread's compiler over one part of a list: the end of its part stops it with
    // PartEnd, for the caller to read the list the usual way; it never shows a box.
    bool partOfList = false;
    // Text walked to find the parts of lists: reading a list in parts covers its own lines, so more
    // than the whole text means lists whose counts their lines do not meet; no more parts then.
    std::size_t walkedForParts = 0;
    // Where messages point: the input's name, and the start of the last word read as a keyword
    // (its line and column are counted only when a message is shown).
    std::string_view inputName = "<input>";
    std::size_t wordAt = 0;
    gmf::PlaceFinder places = {};
    // Lists read in parts, and blocks of the object and material lists read in parts: the only
    // traces of those paths, which give the same bytes as the usual one.
    std::size_t listsReadInParts = 0;
    std::size_t blocksReadInParts = 0;
    // How far the text is done, for a progress bar: set where a block closes and a part of a list
    // is read (never by a part's own compiler).
    gmf::InputPosition* position = nullptr;
    void reached(std::size_t at) {
        if (position) position->reach(at);
    }
    // In a list read line after line: every so many entries.
    void reachedEntry(std::int32_t entry) {
        if (position && (entry & 0x3FFF) == 0) position->reach(in.position());
    }
    // Where warnings go (belmire/warnings.h); null: nowhere. A part of a list holds its own.
    WarningSink* warnings = nullptr;
    std::vector<Warning> heldWarnings = {};
    // The checks of the mesh list being read (belmire/mesh.cpp), which the scan of each entry
    // feeds: the index column the next entry should carry, and the entries of the list that its
    // corners point into (negative corners, as unsigned, are past it too). A list warns of the
    // first entry of each kind that does not fit and counts the others.
    struct ListChecks {
        std::int64_t nextIndex = 0;   // wide: an index column of 2147483647 is followed by 2^31
        std::int32_t firstIndex = 0;  // a part of a list: the index column of its first entry
        std::uint32_t cornerLimit = 0;
        std::uint32_t largestId = 0;  // a face list: its largest material id, as unsigned
        std::int64_t misplaced = 0;   // entries whose index column is not their place
        std::size_t firstMisplacedAt = std::string_view::npos;
        std::int64_t cornersPast = 0;  // entries with a corner past their list
        std::size_t firstCornerAt = std::string_view::npos;
        std::string_view cornerList;  // the list the corners point into, for the messages
    } list = {};
    // What the object list's checks need: the sub-material count of each top-level material,
    // the objects' names and the parents named, at their places (views of the text).
    std::vector<std::int32_t> subMaterials = {};
    std::vector<std::string_view> objectNames = {};
    std::vector<std::pair<std::size_t, std::string_view>> parents = {};
    // The plain line for the next message box or question, set by the encoder that knows what
    // the format's own words do not say (which count to change); taken by the message.
    std::string note = {};
};

// Writes the finished binary in place; the reason when that fails.
using CommitOutput = std::function<std::optional<std::string>(const std::string& binary)>;
// The same with the binary as the writer holds it, block by block, never joined into one string
// (the blocks given to a sink while it was written are no longer there).
using CommitBlocks = std::function<std::optional<std::string>(ChunkWriter& binary)>;

// The whole compilation once the text is in memory: header, the three sections and the outcome
// box. console receives readHeader's messages. Returns the exit status.
// inputName is the name that messages give the text when they point into it.
// warnings, when given, receives the warnings (belmire/warnings.h).
int compileModel(std::string_view text, gmf::Ui& ui, std::string& console, const CommitOutput& commit,
                 std::string_view inputName = "<input>", WarningSink* warnings = nullptr);
// failure, when given, receives the reason of a failure in one line, with its line in the text.
// stream, when given, takes the binary's blocks while the compilation goes on (ChunkWriter::streamTo).
// position, when given, how far the text is done as the compilation goes on.
int compileModelBlocks(std::string_view text, gmf::Ui& ui, std::string& console, const CommitBlocks& commit,
                       std::string_view inputName = "<input>", std::string* failure = nullptr,
                       gmf::BlockSink* stream = nullptr, gmf::InputPosition* position = nullptr,
                       WarningSink* warnings = nullptr);

// One file's compilation: the output checked and opened, the text read ("-": standard input),
// the binary written ("-": standard output). readHeader's messages go to console.
gmf::ConversionOutcome convertFile(const gmf::ConversionJob& job, gmf::Ui& ui,
                                   const gmf::ConsoleSink& console);

// Dialogs, files and the outcome: the program's main.
int runBelmire(gmf::Ui& ui, const gmf::Options& options);
// -o DIR INPUT...: every file compiled, one result line each; the exit status.
int runBelmireBatch(const gmf::Options& options);

// "GMA", the version and the model type; the exit status of a header that is not one.
int readHeader(Compiler& c);
// Section encoders. Each is called with the input at its block (the object kinds: just after
// the keyword that the object list dispatched on) and returns after the block's closing brace.
// Each writes a field as it reads the field's line, since the binary holds the fields in the
// order of the text; only what the binary holds elsewhere than the text gives it waits (a count
// or slot written as a placeholder and patched, the mesh's lists that go after others).
void readScene(Compiler& c);
// The list's count, for the slot that a material holds its lists in.
std::int32_t readMaterialList(Compiler& c);
void readMaterial(Compiler& c);
std::int32_t readTextureList(Compiler& c);
void readTexture(Compiler& c);
void readObjectList(Compiler& c);

// A node transform; its *NODE_NAME is compared with the name of the object it belongs to, when
// given.
void readTM(Compiler& c, std::optional<std::string_view> owner = std::nullopt);
// An object's "*NODE_NAME" line; the name of an object of the object list (not of one nested in
// another) is kept for the parents' check.
std::string_view readNodeName(Compiler& c);
// A geometry object's mesh, after its node transform; reads the object's closing brace too.
void readGeoMesh(Compiler& c);
// The kinds of the object list's dispatch table.
void readGeoObject(Compiler& c);
void readGMIDAttachmentPt(Compiler& c);
void readHavokSimobject(Compiler& c);
void readHavokRBCollection(Compiler& c);
// The blocks of a rigid body collection, each called after its keyword line.
void readHavokRBList(Compiler& c);
void readHavokRB(Compiler& c);
void readHavokDisabledPairs(Compiler& c);
void readHavokCSolver(Compiler& c);
void readHavokAngularDashpot(Compiler& c);
void readLight(Compiler& c);
// The solver's constraint list and its entries: readHavokCList after the list's keyword line,
// readHavokCItem at an entry's keyword, the others at the entry's opening brace.
void readHavokCList(Compiler& c);
void readHavokCItem(Compiler& c);
void readHavokHingeC(Compiler& c);
void readHavokWheelC(Compiler& c);
void readHavokPivotC(Compiler& c);
void readHavokPointToPoint(Compiler& c);

// The shapes several encoders share.

// The blocks of a list that are read in parts (belmire/block_parts.cpp): the words that begin one
// at the list's indentation, and the reading of one at its keyword.
struct BlockEntries {
    bool (*begins)(std::string_view word);
    void (*read)(Compiler& c);
};
// Runs of a list's blocks (the objects, the top-level materials) read in parts on the worker
// pool, from the reading position on, at most remaining of them: each part begins at a line that
// begins a block at the first one's indentation and is read by a compiler of its own into a
// writer of its own. Part after part, as long as each ended exactly where the next begins, their
// blocks are those that reading block after block gives, and are kept in order (their bytes
// appended, their warnings shown, their names, parents and materials added); a part stops at a
// block that it cannot read alone (a question, a box, an error, a warning with strict), and the
// parts after it are dropped. Returns the blocks kept, the reading left after them; again is
// false where parts are not worth trying any more (one thread, a short rest, no block lines
// found, or the parts have read twice the text).
std::int32_t readBlocksInParts(Compiler& c, std::int32_t remaining, bool& again, const BlockEntries& entries);

// A list block whose first line is its count: the chunk of kind, "{", the count line, count
// entries (entry(c) reads one), "}" (its caption: the encoder's name). Returns the count.
// inParts, when given, reads runs of the entries in parts (readBlocksInParts).
// Where each entry begins with a keyword line of its own (entryKeyword: "*MATERIAL", ...; what
// names the entries: "materials"), a count that its entries do not meet gets the plain line of
// which count to set (countNote): the list's brace where an entry should begin, or entries left
// where the brace should be.
template <class Entry>
std::int32_t readCountedList(Compiler& c, const gmf::ChunkKind& kind, std::string_view countKeyword,
                             std::string_view entryKeyword, std::string_view what, std::string_view caption,
                             Entry entry, const BlockEntries* inParts = nullptr) {
    ChunkStart chunk = c.out.beginChunk(kind);
    openBracket(c);
    const std::int32_t count = readInt(c, countKeyword);
    c.out.writeInt32(count);
    bool again = inParts != nullptr;
    for (std::int32_t i = 0; i < count; ++i) {
        if (again) {
            i += readBlocksInParts(c, count - i, again, *inParts);
            if (i == count) break;
        }
        const bool endsShort = !entryKeyword.empty() && peekWord(c).starts_with('}');
        if (endsShort) c.note = countNote(countKeyword, count, i, what);
        entry(c);
        if (endsShort) c.note.clear();
    }
    if (!entryKeyword.empty())
        if (const std::int64_t more = entriesAhead(c.in.text(), c.in.position(),
                                                   [&](std::string_view w) { return w == entryKeyword; });
            more > 0)
            c.note = countNote(countKeyword, count, std::int64_t{count < 0 ? 0 : count} + more, what);
    closeBracket(c, caption);
    c.note.clear();
    c.out.endChunk(chunk);
    return count;
}

// A line of count floats read by its fixed format alone (count at most 8), written as read: a
// line that does not fit gives no box or question, and the values it does not reach are 0, with a
// warning (belmire/warnings.h).
void readFloatLine(Compiler& c, std::string_view pattern, std::size_t count);

}  // namespace belmire
