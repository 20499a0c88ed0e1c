// A place in an input text that a message is about, and the two ways of showing it: the
// compilers' three lines on a terminal, and a few lines after a message box's text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gmf {

struct SourcePlace {
    std::string_view file;
    std::size_t line = 0;       // from 1
    std::size_t column = 0;     // from 1, in bytes
    std::string_view lineText;  // the whole line, without its line end
    // A plain line under the message about the place: what to change where the message's own
    // words mislead ("*OBJECT_COUNT says 3, but the list holds 2 objects: ..."); empty: none.
    std::string_view note = {};
    // A question's answers, what each does ("Yes: ...; No: ..."); empty: not said.
    std::string_view answers = {};
};

// The place of a byte offset in a text, its line and column counted only when asked for.
// Counting from the start every time would make many messages over a long text quadratic, so a
// finder keeps the last offset it counted to and counts on from there when the next one lies
// after it. One finder serves one text.
class PlaceFinder {
public:
    SourcePlace find(std::string_view file, std::string_view text, std::size_t offset);

private:
    std::size_t countedTo_ = 0;
    std::size_t lineOfCounted_ = 1;
};

// "FILE:LINE:COLUMN: MESSAGE", the source line, and a caret under the column; each line ends
// in "\n". The message's own line breaks (and the blanks after them) become one blank. A very
// long source line is shown as a window around the column.
std::string describePlace(const SourcePlace& place, std::string_view message);

// "FILE:LINE:COLUMN:", the source line and the caret, without the message: for a terminal that
// shows the message once, after them.
std::string describePlaceAlone(const SourcePlace& place);

// A box text with the place after it: a blank line, "FILE:LINE:COLUMN:" and the source line
// without its indentation (a box has no fixed-width font for a caret); the note, when there is
// one, on a line under the text.
std::string boxTextWithPlace(std::string_view text, const SourcePlace& place);

}  // namespace gmf
