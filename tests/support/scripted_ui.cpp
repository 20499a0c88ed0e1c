#include "tests/support/scripted_ui.h"

namespace testing_support {

std::optional<std::string> ScriptedUi::chooseFile(const gmf::FileDialog& dialog) {
    dialogs.push_back(dialog);
    events.push_back({UiEvent::Kind::Dialog, dialog.title, "", gmf::Icon::None});
    if (files.empty()) return std::nullopt;
    std::optional<std::string> path = std::move(files.front());
    files.pop_front();
    return path;
}

void ScriptedUi::showMessage(std::string_view caption, std::string_view text, gmf::Icon icon) {
    events.push_back({UiEvent::Kind::Message, std::string(caption), std::string(text), icon});
}

bool ScriptedUi::askYesNo(std::string_view caption, std::string_view text) {
    events.push_back({UiEvent::Kind::Question, std::string(caption), std::string(text), gmf::Icon::None});
    if (answers.empty()) return defaultAnswer;
    bool answer = answers.front();
    answers.pop_front();
    return answer;
}

namespace {

UiPlace placeOf(const gmf::SourcePlace& place, std::string_view text) {
    return {std::string(place.file), place.line, place.column, std::string(place.lineText),
            std::string(text)};
}

}  // namespace

void ScriptedUi::showMessageAt(const gmf::SourcePlace& place, std::string_view caption, std::string_view text,
                               gmf::Icon icon) {
    places.push_back(placeOf(place, text));
    showMessage(caption, text, icon);
}

bool ScriptedUi::askYesNoAt(const gmf::SourcePlace& place, std::string_view caption, std::string_view text) {
    places.push_back(placeOf(place, text));
    return askYesNo(caption, text);
}

std::optional<std::string> ScriptedUi::chooseFolder(std::string_view title, std::string_view start) {
    folderStarts.emplace_back(start);
    events.push_back({UiEvent::Kind::Folder, std::string(title), "", gmf::Icon::None});
    if (folders.empty()) return std::nullopt;
    std::optional<std::string> folder = std::move(folders.front());
    folders.pop_front();
    return folder;
}

std::vector<UiEvent> ScriptedUi::messages() const {
    std::vector<UiEvent> out;
    for (const UiEvent& e : events)
        if (e.kind == UiEvent::Kind::Message) out.push_back(e);
    return out;
}

std::vector<UiEvent> ScriptedUi::questions() const {
    std::vector<UiEvent> out;
    for (const UiEvent& e : events)
        if (e.kind == UiEvent::Kind::Question) out.push_back(e);
    return out;
}

}  // namespace testing_support
