// Text for a terminal. Names, user data and words of a model reach the console and the message
// lines; on a terminal their control bytes would be obeyed (a name holding "\x1b]0;...\x07"
// retitles the window, "\x1b[2J" clears it), so there they are shown escaped. Files and pipes
// get the bytes as they are.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace gmf {

bool isTerminal(std::FILE* stream);

// Control bytes but tab and line feed, DEL and the UTF-8 forms of the C1 controls as "\x1b"
// (each byte in two lower-case hexadecimal digits); every other byte as it is.
std::string escapeControlBytes(std::string_view text);

// Whether standard output and standard error are one console window (Windows) or one terminal,
// where a failure said on both would be read twice.
bool outputAndErrorShareConsole();

// Writes text to stream, escaped when the stream is a terminal; returns whether all was written.
bool writeToConsole(std::FILE* stream, std::string_view text);

}  // namespace gmf
