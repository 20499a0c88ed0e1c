// A Ui for fuzzing: no dialogs, boxes dropped, every question answered with a fixed answer.
#pragma once

#include "platform/ui/ui.h"

namespace fuzzing {

class FuzzUi : public gmf::Ui {
public:
    explicit FuzzUi(bool answer) : answer_(answer) {}
    std::optional<std::string> chooseFile(const gmf::FileDialog&) override { return std::nullopt; }
    void showMessage(std::string_view, std::string_view, gmf::Icon) override {}
    bool askYesNo(std::string_view, std::string_view) override { return answer_; }

private:
    bool answer_;
};

}  // namespace fuzzing
