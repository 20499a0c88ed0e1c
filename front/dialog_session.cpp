#include "front/dialog_session.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/model_form.h"
#include "platform/io/replacement_refusal.h"
#include "platform/io/utf8_path.h"
#include "platform/ui/source_place.h"

namespace gmf {
namespace {

namespace fs = std::filesystem;

std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.remove_suffix(1);
    while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) text.remove_prefix(1);
    return std::string(text);
}

// The folder part of a path, with either slash; empty when it has none.
std::string folderOf(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string_view::npos) return {};
    return std::string(path.substr(0, slash == 0 || (slash == 2 && path[1] == ':') ? slash + 1 : slash));
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string formWord(bool binary) {
    return binary ? "binary" : "text";
}

}  // namespace

ModelForm modelFormOf(const std::string& path) {
    std::error_code ec;
    if (path == "-" || !fs::is_regular_file(pathOf(path), ec)) return ModelForm::Unread;
    std::FILE* f = openUtf8(path, "rb");
    if (!f) return ModelForm::Unread;
    char head[512];
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    const std::string_view start(head, n);
    if (n == 0) return ModelForm::Empty;
    if (isBinaryModel(start)) return ModelForm::Binary;
    if (isTextModel(start)) return ModelForm::Text;
    return ModelForm::Neither;
}

std::string fileNameOf(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<std::string> wrongFormSentence(const SessionProgram& program, std::string_view fileName,
                                             ModelForm form) {
    const std::string name(fileName);
    const std::string reads = formWord(program.readsBinary);
    switch (form) {
        case ModelForm::Binary:
        case ModelForm::Text: {
            const bool binary = form == ModelForm::Binary;
            if (binary == program.readsBinary) return std::nullopt;
            return name + " is a " + formWord(binary) + " model, which " + std::string(program.other) +
                   (binary ? " decompiles" : " compiles") + ": drop it on " + std::string(program.other) +
                   " instead.\n\n" + std::string(program.name) + " takes " + reads + " models.";
        }
        case ModelForm::Empty:
            return name + " is empty: it is not a GMF model.\n\n" + std::string(program.name) + " takes " +
                   reads + " models.";
        case ModelForm::Neither:
            return name +
                   " is not a GMF model: it begins neither with GMI (a binary model, which ardune "
                   "decompiles) nor with GMA (a text model, which belmire compiles).";
        case ModelForm::Unread:
            break;
    }
    return std::nullopt;
}

std::string questionTitle(std::string_view program, std::string_view fileName) {
    return std::string(program) + ": a question about " + std::string(fileName);
}

// "Yes: ...; No: ..." a line each, as sentences.
std::string answerLines(std::string_view answers) {
    if (answers.empty())
        return "Yes: compile the line as it reads and go on (what is missing counts as zero).\n"
               "No: stop here; nothing is written.";
    std::string lines(answers);
    if (const std::size_t no = lines.find("; No: "); no != std::string::npos) lines.replace(no, 2, ".\n");
    if (!lines.ends_with('.')) lines += '.';
    return lines;
}

std::string questionText(std::string_view program, std::string_view fileName, const SourcePlace* place,
                         std::string_view question, std::string_view answers) {
    std::string text;
    if (place && place->line > 0)
        text = "Line " + std::to_string(place->line) + " of " + std::string(fileName) + " is not what " +
               std::string(program) + " expected there.";
    else
        text = std::string(fileName) + " is not what " + std::string(program) + " expected.";
    text += "\n\n" + trimmed(question);
    if (place && place->line > 0) {
        text += "\n\n" + std::string(fileName) + ", line " + std::to_string(place->line) + ":\n";
        std::string_view line = place->lineText;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.size() > 120) line = line.substr(0, 120);
        text += std::string(line);
    }
    text += "\n\n" + answerLines(answers);
    return text;
}

std::optional<std::string> DialogSession::chooseFile(const FileDialog& dialog) {
    if (!dialog.save) {
        std::optional<std::string> path = inner_.chooseFile(dialog);
        if (!path) throw SessionEnded{1};
        input_ = *path;
        if (std::optional<std::string> wrong =
                wrongFormSentence(program_, fileNameOf(input_), modelFormOf(input_))) {
            inner_.showMessage(program_.name, *wrong, Icon::Warning);
            throw SessionEnded{1};
        }
        return path;
    }
    FileDialog shown = dialog;
    if (!input_.empty() && input_ != "-") {
        const std::string name = fileNameOf(input_);
        shown.folder = folderOf(input_);
        shown.name = program_.outputName(name);
        shown.title += " (for " + name + ")";
    }
    for (;;) {
        std::optional<std::string> path = inner_.chooseFile(shown);
        if (!path) throw SessionEnded{1};
        const std::string name = fileNameOf(*path);
        std::string refused;
        if (*path != "-" && !input_.empty() && input_ != "-" && sameFile(input_, *path)) {
            refused = name + " is the file being converted: choose another name for the " +
                      formWord(!program_.readsBinary) + " model.";
        } else if (*path != "-" && !force_ &&
                   modelFormOf(*path) == (program_.readsBinary ? ModelForm::Binary : ModelForm::Text)) {
            refused = name + " is a " + formWord(program_.readsBinary) + " model, which " +
                      std::string(program_.name) + " would replace with a " +
                      formWord(!program_.readsBinary) + " one: choose another name.";
        }
        if (refused.empty()) {
            output_ = *path;
            return path;
        }
        inner_.showMessage(program_.name, refused, Icon::Warning);
        shown.folder = folderOf(*path);
        shown.name = program_.outputName(fileNameOf(input_));
    }
}

void DialogSession::showMessage(std::string_view caption, std::string_view text, Icon icon) {
    held_.push_back({std::string(caption), std::string(text), icon});
}

void DialogSession::showMessageAt(const SourcePlace& place, std::string_view caption, std::string_view text,
                                  Icon icon) {
    held_.push_back({std::string(caption), boxTextWithPlace(text, place), icon});
}

bool DialogSession::askYesNo(std::string_view caption, std::string_view text) {
    (void)caption;
    showHeld();
    const std::string name = fileNameOf(input_);
    const bool yes = inner_.askYesNo(questionTitle(program_.name, name),
                                     questionText(program_.name, name, nullptr, text, {}));
    if (!yes) answeredNo_ = true;
    return yes;
}

bool DialogSession::askYesNoWithAnswers(std::string_view caption, std::string_view text,
                                        std::string_view answers) {
    (void)caption;
    showHeld();
    const std::string name = fileNameOf(input_);
    const bool yes = inner_.askYesNo(questionTitle(program_.name, name),
                                     questionText(program_.name, name, nullptr, text, answers));
    if (!yes) answeredNo_ = true;
    return yes;
}

bool DialogSession::askYesNoAt(const SourcePlace& place, std::string_view caption, std::string_view text) {
    (void)caption;
    showHeld();
    const std::string name = fileNameOf(input_);
    const bool yes = inner_.askYesNo(questionTitle(program_.name, name),
                                     questionText(program_.name, name, &place, text, place.answers));
    if (!yes) {
        answeredNo_ = true;
        stoppedAtLine_ = place.line;
    }
    return yes;
}

std::optional<std::string> DialogSession::chooseFolder(std::string_view title, std::string_view start) {
    return inner_.chooseFolder(title, start);
}

void DialogSession::ended(int status, std::string_view reason) {
    if (status != 0 && reason_.empty()) reason_ = std::string(reason);
}

void DialogSession::showHeld() {
    for (const Held& h : held_) inner_.showMessage(h.caption, h.text, h.icon);
    held_.clear();
}

std::string DialogSession::leadSentence(int status) const {
    const std::string name = input_.empty() ? std::string("The model") : fileNameOf(input_);
    const std::string verb = program_.readsBinary ? "decompiled" : "compiled";
    if (status == 0) {
        if (output_.empty() || output_ == "-") return name + " was " + verb + ".";
        return name + " was " + verb + " into " + fileNameOf(output_) + ".";
    }
    if (answeredNo_) {
        std::string where =
            stoppedAtLine_ > 0 ? " at line " + std::to_string(stoppedAtLine_) + " of " + name : " in " + name;
        return std::string(program_.name) + " stopped" + where + ", as you answered No; nothing was written.";
    }
    std::string all = reason_;
    for (const Held& h : held_) all += "\n" + h.text;
    if (contains(all, "Unexpected end of file") || contains(all, "ends inside"))
        return name + " is incomplete or damaged: it ends before the model does; nothing was written.";
    if (contains(all, "Cannot write the output file") || contains(all, "cannot write") ||
        contains(all, "cannot create"))
        return (output_.empty() ? std::string("The output") : fileNameOf(output_)) +
               " could not be written; no file was changed.";
    if (contains(all, "Cannot read the input file") || contains(all, "cannot open") ||
        contains(all, "cannot read") || contains(all, "changed while"))
        return name + " could not be read; nothing was written.";
    if (contains(all, "memory"))
        return name + " is too large to " + verb.substr(0, verb.size() - 1) +
               " here: there is not enough memory; nothing was written.";
    return name + " could not be " + verb + "; nothing was written.";
}

int DialogSession::finish(int status) {
    if (finished_) return status;
    finished_ = true;
    std::string text = leadSentence(status);
    bool warned = status != 0;
    if (answeredNo_) {
        // The abort that follows a No and the input's dump add nothing to the sentence but the
        // format's own word.
        for (const Held& h : held_)
            if (h.caption != "Input File Dump") {
                text += "\n\n" + trimmed(h.text);
                break;
            }
    } else {
        std::string shown;
        for (const Held& h : held_) {
            if (h.icon == Icon::Warning) warned = true;
            std::string body = trimmed(h.text);
            if (body.empty()) continue;
            if (h.caption == "Input File Dump")
                shown += "\n\nThe text from there on:\n" + body;
            else
                shown += "\n\n" + body;
        }
        text += shown;
        if (status != 0 && !reason_.empty() && !contains(shown, trimmed(reason_)))
            text += "\n\n" + trimmed(reason_);
    }
    held_.clear();
    inner_.showMessage(program_.name, text, warned ? Icon::Warning : Icon::Information);
    return status;
}

}  // namespace gmf
