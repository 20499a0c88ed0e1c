// The services a platform provides to both programs: choosing files and folders, message boxes
// and Yes/No questions. Callers pass the exact titles, filters, texts and captions; a Ui decides
// how to show them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/source_place.h"

namespace gmf {

struct FileDialog {
    bool save = false;
    std::string title;        // "Select Binary GMF File to decompile:"
    std::string filterName;   // "Binary GMF File (*.gmf)"
    std::string pattern;      // "*.gmf"
    std::string folder = {};  // where the dialog opens; empty: where the system chooses
    std::string name = {};    // the file name it suggests; empty: none
};

enum class Icon { None, Information, Warning };

class Ui {
public:
    virtual ~Ui() = default;
    // nullopt: no path (cancelled, failed, empty answer).
    virtual std::optional<std::string> chooseFile(const FileDialog&) = 0;
    virtual void showMessage(std::string_view caption, std::string_view text, Icon) = 0;
    // false: No.
    virtual bool askYesNo(std::string_view caption, std::string_view text) = 0;
    // The same about a place in an input file. The text stays as it is; a Ui that can show
    // the place shows it as well.
    virtual void showMessageAt(const SourcePlace& place, std::string_view caption, std::string_view text,
                               Icon icon) {
        (void)place;
        showMessage(caption, text, icon);
    }
    virtual bool askYesNoAt(const SourcePlace& place, std::string_view caption, std::string_view text) {
        (void)place;
        return askYesNo(caption, text);
    }
    // A question about no place in the input, with what each answer does ("Yes: ...; No: ...",
    // as SourcePlace::answers). The text stays as it is; a Ui that can say the answers says them.
    virtual bool askYesNoWithAnswers(std::string_view caption, std::string_view text,
                                     std::string_view answers) {
        (void)answers;
        return askYesNo(caption, text);
    }
    // A folder to write into, the picker opening in start (empty: where the system chooses);
    // nullopt when cancelled or when this Ui has no folder picker.
    virtual std::optional<std::string> chooseFolder(std::string_view title, std::string_view start) {
        (void)title;
        (void)start;
        return std::nullopt;
    }
    // A single file's run has ended with this exit status; reason: why it failed, in one line.
    // Told by the program's driver once, at the end; a Ui that shows the end its own way (the
    // dialogs' session) takes it, the others need not.
    virtual void ended(int status, std::string_view reason) {
        (void)status;
        (void)reason;
    }
};

// Passes every call on to another Ui: the base of the decorators, which override only what they
// change, so that no call (a place, a folder) is lost on the way.
class ForwardingUi : public Ui {
public:
    explicit ForwardingUi(Ui& inner) : inner_(inner) {}
    std::optional<std::string> chooseFile(const FileDialog& dialog) override {
        return inner_.chooseFile(dialog);
    }
    void showMessage(std::string_view caption, std::string_view text, Icon icon) override {
        inner_.showMessage(caption, text, icon);
    }
    bool askYesNo(std::string_view caption, std::string_view text) override {
        return inner_.askYesNo(caption, text);
    }
    void showMessageAt(const SourcePlace& place, std::string_view caption, std::string_view text,
                       Icon icon) override {
        inner_.showMessageAt(place, caption, text, icon);
    }
    bool askYesNoAt(const SourcePlace& place, std::string_view caption, std::string_view text) override {
        return inner_.askYesNoAt(place, caption, text);
    }
    bool askYesNoWithAnswers(std::string_view caption, std::string_view text,
                             std::string_view answers) override {
        return inner_.askYesNoWithAnswers(caption, text, answers);
    }
    std::optional<std::string> chooseFolder(std::string_view title, std::string_view start) override {
        return inner_.chooseFolder(title, start);
    }
    void ended(int status, std::string_view reason) override { inner_.ended(status, reason); }

protected:
    Ui& inner() { return inner_; }

private:
    Ui& inner_;
};

}  // namespace gmf
