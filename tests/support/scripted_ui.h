// A Ui for tests: answers dialogs and questions from lists and records everything shown.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace testing_support {

struct UiEvent {
    enum class Kind { Dialog, Message, Question, Folder } kind;
    std::string caption;  // dialog title for Dialog and Folder
    std::string text;
    gmf::Icon icon = gmf::Icon::None;
    bool operator==(const UiEvent&) const = default;
};

// The place a box or question pointed at, with its text.
struct UiPlace {
    std::string file;
    std::size_t line = 0, column = 0;
    std::string lineText;
    std::string text;
    bool operator==(const UiPlace&) const = default;
};

class ScriptedUi : public gmf::Ui {
public:
    ScriptedUi() = default;
    ScriptedUi(std::deque<std::optional<std::string>> files, std::deque<bool> answers = {})
        : files(std::move(files)), answers(std::move(answers)) {}

    std::optional<std::string> chooseFile(const gmf::FileDialog& dialog) override;
    void showMessage(std::string_view caption, std::string_view text, gmf::Icon icon) override;
    bool askYesNo(std::string_view caption, std::string_view text) override;
    // Recorded as the plain ones are, and the place besides.
    void showMessageAt(const gmf::SourcePlace& place, std::string_view caption, std::string_view text,
                       gmf::Icon icon) override;
    bool askYesNoAt(const gmf::SourcePlace& place, std::string_view caption, std::string_view text) override;
    std::optional<std::string> chooseFolder(std::string_view title, std::string_view start) override;

    std::vector<UiEvent> messages() const;  // message boxes only
    std::vector<UiEvent> questions() const;

    std::deque<std::optional<std::string>> files;
    std::deque<bool> answers;
    std::deque<std::optional<std::string>> folders;  // the folder dialogs' answers
    std::vector<std::string> folderStarts;           // where each folder dialog opened
    bool defaultAnswer = false;                      // when answers run out
    std::vector<UiEvent> events;
    std::vector<UiPlace> places;
    std::vector<gmf::FileDialog> dialogs;
};

}  // namespace testing_support
