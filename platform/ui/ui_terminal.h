// The terminal stand-in for the platform's dialogs, used on every platform when paths come
// from the command line (and everywhere but Windows when they do not).
#pragma once

#include <cstdio>
#include <deque>
#include <optional>
#include <string>

#include "platform/ui/terminal_text.h"
#include "platform/ui/ui.h"

namespace gmf {

enum class Answer { Ask, Yes, No };

// A path as typed (or pasted, or dropped) at a prompt: one pair of surrounding quotes removed,
// then a leading "~" (alone or before a slash) replaced by home, the user's home folder.
std::string typedPath(std::string line, const std::string& home);
// The user's home folder: HOME, or USERPROFILE on Windows; empty when unknown.
std::string homeFolder();

class TerminalUi : public Ui {
public:
    // paths answer the file dialogs in order; answer is --yes/--no or Ask.
    TerminalUi(std::deque<std::string> paths, Answer answer, std::FILE* in = stdin, std::FILE* out = stderr);

    std::optional<std::string> chooseFile(const FileDialog& dialog) override;
    void showMessage(std::string_view caption, std::string_view text, Icon icon) override;
    bool askYesNo(std::string_view caption, std::string_view text) override;
    // The place as compilers show it, on the same stream, before the box's or question's line.
    void showMessageAt(const SourcePlace& place, std::string_view caption, std::string_view text,
                       Icon icon) override;
    bool askYesNoAt(const SourcePlace& place, std::string_view caption, std::string_view text) override;
    bool askYesNoWithAnswers(std::string_view caption, std::string_view text,
                             std::string_view answers) override;

    // --quiet: boxes other than warnings (the success boxes) are not shown.
    void setQuiet(bool quiet) { quiet_ = quiet; }

private:
    std::optional<std::string> readLine();
    bool inputIsTerminal() const;
    void writePlace(const SourcePlace& place, std::string_view text);
    bool ask(std::string_view caption, std::string_view text, std::string_view note,
             std::string_view answers);

    std::deque<std::string> paths_;
    Answer answer_;
    std::FILE* in_;
    std::FILE* out_;
    bool quiet_ = false;
};

}  // namespace gmf
