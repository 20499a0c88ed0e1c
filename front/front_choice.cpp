#include "front/front_choice.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/io/utf8_path.h"
#include "platform/ui/ui_terminal.h"
#ifdef _WIN32
#include "platform/win32/ui_win32.h"
#endif

namespace gmf {
namespace {

namespace fs = std::filesystem;

// The console's lines of the batch as in any batch, and the reason when the plan is refused.
class DroppedFilesReporter : public StreamReporter {
public:
    using StreamReporter::StreamReporter;
    void planError(const std::string& message) override {
        StreamReporter::planError(message);
        if (refused.empty()) refused = message;
    }
    std::string refused;
};

// The dropped files' questions as the dialogs' session asks them: the title naming the file, its
// line, the format's question and what Yes and No do. The rest passes to the dialogs.
class DroppedQuestions : public Ui {
public:
    DroppedQuestions(Ui& dialogs, std::string_view program) : dialogs_(dialogs), program_(program) {}
    std::optional<std::string> chooseFile(const FileDialog& dialog) override {
        return dialogs_.chooseFile(dialog);
    }
    void showMessage(std::string_view caption, std::string_view text, Icon icon) override {
        dialogs_.showMessage(caption, text, icon);
    }
    bool askYesNo(std::string_view caption, std::string_view text) override {
        return dialogs_.askYesNo(caption, text);
    }
    bool askYesNoAt(const SourcePlace& place, std::string_view, std::string_view text) override {
        const std::string name = fileNameOf(place.file);
        return dialogs_.askYesNo(questionTitle(program_, name),
                                 questionText(program_, name, &place, text, place.answers));
    }
    // The batch's question about a file as a whole names the file in its text.
    bool askYesNoWithAnswers(std::string_view caption, std::string_view text,
                             std::string_view answers) override {
        return dialogs_.askYesNo(caption, std::string(text) + "\n\n" + answerLines(answers));
    }

private:
    Ui& dialogs_;
    std::string_view program_;
};

// "nothing was converted: ..." as a box's first line.
std::string sentence(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

}  // namespace

Front chooseFront(const Options& options, const LaunchContext& context) {
    const bool dialogs = context.dialogs && !options.noDialogs;
    const std::size_t n = options.paths.size();
    auto isFolder = [&](const std::string& path) { return context.isFolder && context.isFolder(path); };
    auto exists = [&](const std::string& path) {
        return (context.isFile && context.isFile(path)) || isFolder(path);
    };
    if (n > 2) return dialogs ? Front::DroppedFiles : Front::TooManyPaths;
    if (n == 2) {
        // From a shell, two paths are INPUT and OUTPUT. Started from the desktop with two
        // existing files or folders, they were dropped together: replacing the second would
        // lose it, and a folder is no output.
        bool dropped = dialogs && context.ownConsole && exists(options.paths[0]) && exists(options.paths[1]);
        return dropped ? Front::DroppedFiles : Front::Terminal;
    }
    // A folder alone stands for its files, as among others.
    if (n == 1 && dialogs && isFolder(options.paths[0])) return Front::DroppedFiles;
    return dialogs ? Front::Dialogs : Front::Terminal;
}

SessionProgram sessionProgramOf(const ProgramInfo& info, const Options& options) {
    OutputNaming naming = besideNaming(info, options);
    return {info.name, !info.readsText, info.readsText ? "ardune" : "belmire",
            [naming](std::string_view name) { return besideNameOf(name, naming); }};
}

OutputNaming besideNaming(const ProgramInfo& info, const Options& options) {
    OutputNaming naming;
    if (options.gltf) naming.extension = ".glb";
    naming.dropTextSuffix = info.readsText;
    naming.beside = info.readsText ? ".bin" : ".txt";
    return naming;
}

int runInDialogs(Ui& dialogs, const SessionProgram& program, const Options& options, const RunProgram& run) {
    DialogSession session(dialogs, program, options.settings.force);
    try {
        return session.finish(run(session, options));
    } catch (const SessionEnded& end) {
        return end.status;
    }
}

std::string batchSummary(const BatchResult& result, std::string_view outputDir, std::size_t listed) {
    const std::size_t total = result.converted + result.failures.size();
    std::string text = std::to_string(result.converted) + " of " + std::to_string(total) +
                       (total == 1 ? " file" : " files") + " converted into " + std::string(outputDir) + ".";
    if (result.failures.empty()) return text;
    text += "\n\n" + std::to_string(result.failures.size()) + " failed:";
    std::size_t shown = 0;
    for (const BatchFailure& f : result.failures) {
        if (shown == listed) break;
        std::string name = utf8Of(pathOf(f.input).filename());
        text += "\n" + (name.empty() ? f.input : name) + ": " + f.reason;
        ++shown;
    }
    if (result.failures.size() > shown)
        text += "\n(and " + std::to_string(result.failures.size() - shown) + " more)";
    return text;
}

int convertDroppedFiles(Ui& ui, std::string_view caption, std::string_view folderTitle,
                        const std::vector<std::string>& inputs, BatchOptions options,
                        const ConvertFile& convert) {
    // The picker opens where the first input is (a dropped folder's own folder for a folder).
    std::string start;
    if (!inputs.empty()) start = utf8Of(pathOf(inputs.front()).parent_path());
    std::optional<std::string> folder = ui.chooseFolder(folderTitle, start);
    if (!folder) {
        std::fprintf(stderr, "%.*s: no folder was chosen: nothing converted\n",
                     static_cast<int>(caption.size()), caption.data());
        return 1;
    }
    options.outputDir = *folder;
    // The batch asks one question at a time (its own lock), each in a box of ui.
    DroppedQuestions questions(ui, caption);
    options.questions = &questions;
    options.questionsWithPlace = true;
    DroppedFilesReporter reporter{std::string(caption), options.settings.quiet};
    BatchResult result = runBatch(inputs, options, convert, reporter);
    if (result.planFailed) {
        ui.showMessage(caption, sentence(reporter.refused), Icon::Warning);
    } else {
        ui.showMessage(caption, batchSummary(result, *folder),
                       result.failures.empty() ? Icon::Information : Icon::Warning);
    }
    return result.status();
}

int runProgram(const Options& options, const ProgramInfo& info, std::string_view folderTitle,
               const RunProgram& run, const ConvertFile& convert) {
    LaunchContext context;
#ifdef _WIN32
    context.dialogs = inWindowSession();
    context.ownConsole = hasOwnConsole();
    context.isFile = [](const std::string& path) {
        std::error_code ec;
        return fs::is_regular_file(pathOf(path), ec);
    };
    context.isFolder = [](const std::string& path) {
        std::error_code ec;
        return fs::is_directory(pathOf(path), ec);
    };
#endif
    switch (chooseFront(options, context)) {
        case Front::TooManyPaths:
            return usageError(info, kSeveralPathsWithoutFolder);
        case Front::Terminal:
            break;
#ifdef _WIN32
        case Front::Dialogs: {
            Win32Ui ui(options.paths, options.answer);
            // A summary (--info) is shown on the console, as it always was; an input of another
            // format than the program's own (--gltf read by the compiler) is not the session's.
            if (options.info || (options.gltf && info.readsText)) return run(ui, options);
            return runInDialogs(ui, sessionProgramOf(info, options), options, run);
        }
        case Front::DroppedFiles: {
            if (!convert) return usageError(info, "several dropped files do not take --info");
            Win32Ui ui({}, options.answer);
            const std::vector<std::string> inputs(options.paths.begin(), options.paths.end());
            BatchOptions batch = batchOptionsOf(options);
            // Into the inputs' own folder, an output that would be its input is written beside it.
            batch.naming.beside = besideNaming(info, options).beside;
            return convertDroppedFiles(ui, info.name, folderTitle, inputs, batch, convert);
        }
#else
        case Front::Dialogs:
        case Front::DroppedFiles:
            (void)folderTitle;
            (void)convert;
            break;  // no dialogs here: chooseFront does not pick them
#endif
    }
    if (std::optional<int> usage = missingPathWithoutTerminal(options, info)) return *usage;
    TerminalUi ui(options.paths, options.answer);
    ui.setQuiet(options.settings.quiet);
    return run(ui, options);
}

}  // namespace gmf
