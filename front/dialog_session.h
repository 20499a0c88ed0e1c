// A run in the system's dialogs (double-clicked, or one file dropped onto the program), as its
// user meets it. The session stands between the program's driver and the dialogs' Ui, and
// makes every end of the run one that a person can act on, with no console to read:
// - the input's form is checked as soon as the input is known (dropped or chosen): a model of
//   the other form, or a file that is no model, gets one box that names the file and the
//   program that takes it, and the run ends there;
// - the save dialog opens in the input's folder with a suggested name, its title naming the
//   input; an output that is the input itself or a model of the form the program reads is
//   refused with advice, and the dialog comes again;
// - Cancel in a file dialog ends the run at once, with no box;
// - the boxes of the conversion are held and shown as one when the run ends: a plain sentence
//   that names the file and says what happened, the format's own messages under it; after a
//   question answered No, that one box only;
// - a question gets its own title ("belmire: a question about ship.gmf"), the file and line,
//   and what Yes and No do.
// Plain logic over a Ui: the same on every platform, though only Windows has the dialogs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/ui.h"

namespace gmf {

// What a file's first bytes make of it.
enum class ModelForm {
    Binary,   // begins with GMI
    Text,     // begins with the word GMA
    Neither,  // some other file
    Empty,    // no bytes at all
    Unread,   // missing, a folder, or not readable: the conversion says why
};
ModelForm modelFormOf(const std::string& path);

// The program a session runs: its name, the form it reads, and the name its output takes
// beside the input.
struct SessionProgram {
    std::string_view name;   // "ardune"
    bool readsBinary;        // ardune reads the binary form, belmire the text
    std::string_view other;  // the program that reads the other form: "belmire"
    // The suggested output name for an input's file name ("ship.gmf" -> "ship.txt.gmf").
    std::function<std::string(std::string_view inputName)> outputName;
};

// Thrown by the session to end the run at once: a file dialog cancelled (no box), or an input
// of the wrong form (its box already shown). status: the run's exit status.
struct SessionEnded {
    int status;
};

// The file-name part of a path, with either slash.
std::string fileNameOf(std::string_view path);

class DialogSession : public Ui {
public:
    // force: --force, which lets an output replace a model of the form read.
    DialogSession(Ui& inner, const SessionProgram& program, bool force)
        : inner_(inner), program_(program), force_(force) {}

    std::optional<std::string> chooseFile(const FileDialog& dialog) override;
    void showMessage(std::string_view caption, std::string_view text, Icon icon) override;
    bool askYesNo(std::string_view caption, std::string_view text) override;
    void showMessageAt(const SourcePlace& place, std::string_view caption, std::string_view text,
                       Icon icon) override;
    bool askYesNoAt(const SourcePlace& place, std::string_view caption, std::string_view text) override;
    bool askYesNoWithAnswers(std::string_view caption, std::string_view text,
                             std::string_view answers) override;
    std::optional<std::string> chooseFolder(std::string_view title, std::string_view start) override;
    void ended(int status, std::string_view reason) override;

    // The run's last box, once the driver returned status: the one box of what was held, or,
    // when nothing was shown, the reason the driver gave. Returns status.
    int finish(int status);

private:
    struct Held {
        std::string caption;
        std::string text;
        Icon icon;
    };
    // Shows the boxes held so far as they came (before a question, which must not come
    // before what led to it).
    void showHeld();
    std::string leadSentence(int status) const;

    Ui& inner_;
    SessionProgram program_;
    bool force_;
    std::string input_, output_;
    std::vector<Held> held_;
    std::string reason_;
    bool answeredNo_ = false;
    std::size_t stoppedAtLine_ = 0;
    bool finished_ = false;
};

// The texts the session shows, for the tests and for the batch's boxes.
// Why a file of this form is not the program's input, or nothing when it is.
std::optional<std::string> wrongFormSentence(const SessionProgram& program, std::string_view fileName,
                                             ModelForm form);
// The question box's title and text; answers: what Yes and No do, as SourcePlace::answers says
// them ("Yes: ...; No: ..."), shown a line each (empty: what a line's question does).
std::string questionTitle(std::string_view program, std::string_view fileName);
std::string answerLines(std::string_view answers);
std::string questionText(std::string_view program, std::string_view fileName, const SourcePlace* place,
                         std::string_view question, std::string_view answers);

}  // namespace gmf
