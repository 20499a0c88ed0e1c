#include "platform/ui/ui_terminal.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "platform/ui/terminal_text.h"

#ifdef _WIN32
#include "common/windows_headers.h"

#include "platform/io/utf8_path.h"
#endif

namespace gmf {

TerminalUi::TerminalUi(std::deque<std::string> paths, Answer answer, std::FILE* in, std::FILE* out)
    : paths_(std::move(paths)), answer_(answer), in_(in), out_(out) {}

std::string typedPath(std::string line, const std::string& home) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') && line.back() == line.front())
        line = line.substr(1, line.size() - 2);
    bool slash = line.size() >= 2 && (line[1] == '/' || line[1] == '\\');
    if (!home.empty() && !line.empty() && line[0] == '~' && (line.size() == 1 || slash))
        line = home + line.substr(1);
    return line;
}

std::string homeFolder() {
#ifdef _WIN32
    const char* names[] = {"USERPROFILE", "HOME"};
#else
    const char* names[] = {"HOME"};
#endif
    for (const char* name : names) {
        if (const char* value = std::getenv(name); value && *value) return value;
    }
    return {};
}

bool TerminalUi::inputIsTerminal() const {
    return isTerminal(in_);
}

#ifdef _WIN32
namespace {

// A line typed at the console, read as its wide characters (whatever the console's code page)
// and given as UTF-8; nothing at the end of input (Ctrl+Z on an empty line).
std::optional<std::string> readConsoleLine(HANDLE console) {
    std::wstring line;
    for (;;) {
        wchar_t c = 0;
        DWORD n = 0;
        if (!ReadConsoleW(console, &c, 1, &n, nullptr) || n == 0 || (c == 0x1A && line.empty())) {
            if (line.empty()) return std::nullopt;
            break;
        }
        if (c == L'\n') break;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    return toUtf8(line);
}

}  // namespace
#endif

std::optional<std::string> TerminalUi::readLine() {
#ifdef _WIN32
    if (in_ == stdin) {
        HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
        DWORD mode = 0;
        if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode))
            return readConsoleLine(console);
    }
#endif
    std::string line;
    int c;
    while ((c = std::fgetc(in_)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (c == EOF && line.empty()) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::optional<std::string> TerminalUi::chooseFile(const FileDialog& dialog) {
    if (!paths_.empty()) {
        std::string path = std::move(paths_.front());
        paths_.pop_front();
        if (path.empty()) return std::nullopt;
        return path;
    }
    std::fprintf(out_, "%s ", dialog.title.c_str());
    std::fflush(out_);
    std::optional<std::string> line = readLine();
    if (!line || line->empty()) return std::nullopt;
    std::string path = typedPath(*line, homeFolder());
    if (path.empty()) return std::nullopt;
    return path;
}

void TerminalUi::showMessage(std::string_view caption, std::string_view text, Icon icon) {
    if (quiet_ && icon != Icon::Warning) return;
    // Box texts often end in a line break of their own; one is enough.
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    // One line, one write (standard error writes each piece at once).
    std::string line;
    line.reserve(caption.size() + text.size() + 3);
    line.append(caption).append(": ").append(text).append("\n");
    writeToConsole(out_, line);
    std::fflush(out_);
}

bool TerminalUi::askYesNo(std::string_view caption, std::string_view text) {
    return ask(caption, text, {}, {});
}

// The question's line as it always was; a note goes on a line of its own after it. Asked at a
// terminal, the note and what each answer does come under the question, before the prompt.
bool TerminalUi::ask(std::string_view caption, std::string_view text, std::string_view note,
                     std::string_view answers) {
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    writeToConsole(out_, caption);
    writeToConsole(out_, ": ");
    writeToConsole(out_, text);
    auto noteLine = [&] {
        if (note.empty()) return;
        writeToConsole(out_, note);
        writeToConsole(out_, "\n");
    };
    if (answer_ != Answer::Ask) {
        std::fprintf(out_, " [y/n] %s (from %s)\n", answer_ == Answer::Yes ? "y" : "n",
                     answer_ == Answer::Yes ? "--yes" : "--no");
        noteLine();
        return answer_ == Answer::Yes;
    }
    if (!inputIsTerminal()) {
        std::fprintf(out_, " [y/n] n (no terminal to ask; --yes or --no gives the answer)\n");
        noteLine();
        return false;
    }
    if (!note.empty() || !answers.empty()) {
        writeToConsole(out_, "\n");
        noteLine();
        writeToConsole(out_, answers);
    }
    for (;;) {
        std::fprintf(out_, " [y/n] ");
        std::fflush(out_);
        std::optional<std::string> line = readLine();
        if (!line) {
            std::fprintf(out_, "n (end of input)\n");
            return false;
        }
        if (*line == "y" || *line == "Y" || *line == "yes" || *line == "Yes") return true;
        if (*line == "n" || *line == "N" || *line == "no" || *line == "No") return false;
    }
}

void TerminalUi::writePlace(const SourcePlace& place, std::string_view text) {
    // The place is extra: without the memory for its lines, the box's line comes alone. On the
    // terminal that shows standard output too, the message is not on the place's line but after
    // it, once; elsewhere (a log, a script) the place's line is "FILE:LINE:COLUMN: MESSAGE".
    try {
        const bool once = out_ == stderr && outputAndErrorShareConsole();
        writeToConsole(out_, once ? describePlaceAlone(place) : describePlace(place, text));
    } catch (const std::bad_alloc&) {
    }
}

void TerminalUi::showMessageAt(const SourcePlace& place, std::string_view caption, std::string_view text,
                               Icon icon) {
    if (quiet_ && icon != Icon::Warning) return;
    writePlace(place, text);
    showMessage(caption, text, icon);
    if (!place.note.empty()) {
        writeToConsole(out_, place.note);
        writeToConsole(out_, "\n");
        std::fflush(out_);
    }
}

bool TerminalUi::askYesNoAt(const SourcePlace& place, std::string_view caption, std::string_view text) {
    writePlace(place, text);
    return ask(caption, text, place.note, place.answers);
}

bool TerminalUi::askYesNoWithAnswers(std::string_view caption, std::string_view text,
                                     std::string_view answers) {
    return ask(caption, text, {}, answers);
}

}  // namespace gmf
