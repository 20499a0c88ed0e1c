// Warnings: the places where belmire takes a value other than the one the line says (a default,
// a zero for a missing number, a wrapped integer, a keyword matched by its leading characters).
// They change nothing that is compiled: each is shown on its own lines, as compilers show theirs,
// and counted; with strict the first one fails the compilation instead.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/source_place.h"

namespace belmire {

struct Compiler;

struct Warning {
    std::size_t at = 0;      // the offset in the text it points at
    std::string message;     // after "warning: ", on the place's line
    std::string expected;    // what the line should hold, and what was read
    std::string suggestion;  // a line of its own when not empty ("did you mean *BACKFACE_CULL?")
    // What a list warns of once, for its first entry of the kind: an index column that is not
    // the entry's place, a corner past the list it points into. A note (the count of a list's
    // entries not warned of one by one, showNote) is held by a part as a warning is, and shown
    // in its place among them; it is not counted.
    enum class Kind { Value, EntryIndex, Corner, Note } kind = Kind::Value;
};

// Where a compilation's warnings go.
struct WarningSink {
    bool strict = false;  // the first warning fails the compilation
    // Each warning's lines as they come; null: counted only.
    std::function<void(std::string_view lines)> show;
    std::size_t count = 0;
};

// "FILE:LINE:COLUMN: warning: MESSAGE", the line, a caret, then the expected and the suggestion
// lines; each line ends in "\n".
std::string describeWarning(const gmf::SourcePlace& place, const Warning& warning);

// "1 warning", "3 warnings".
std::string warningCount(std::size_t count);

// Shows or holds a warning. A part of a list read on a helper thread holds its warnings for the
// reader that keeps its entries (heldWarnings); with strict it stops there instead (PartEnd),
// for the usual reading to meet the warning again. With strict, the main compiler aborts.
void warn(Compiler& c, Warning warning);
// The held warnings of a part that was kept, shown in order by the main compiler (or held again
// by the part that holds the one that was kept, a list's part within a part of the object list).
void showHeldWarnings(Compiler& c, std::vector<Warning>& held);
// A note on the warnings' lines (not itself a warning), at a place without its source line.
void showNote(Compiler& c, std::size_t at, std::string_view note);

// The keyword of a word that matched it by its leading characters, when the word is not one
// that ardune writes for it: "*BACKFACE_CULLL" read as "*BACKFACE_CULL", with a suggestion, or a
// value joined to it ("*SCENE_FRAMESPEED30"). valueRead: what the line's value was read as.
void warnPrefixMatch(Compiler& c, std::string_view word, std::string_view keyword,
                     std::string_view valueRead);
// Whether a word is one ardune writes for the keyword it matched: the keyword itself, or the
// longer spelling of the two keywords that are one letter short.
bool isOwnSpelling(std::string_view word, std::string_view keyword);

// The text from an offset to its line's end, shortened for a message: "nothing" when blank.
std::string foundText(std::string_view text, std::size_t at);

// A close keyword for a word that matched none: one edit away (a letter dropped, added, changed
// or two swapped) from one of keywords. Empty when none is.
std::string_view closeKeyword(std::string_view word, const std::vector<std::string_view>& keywords);

}  // namespace belmire
