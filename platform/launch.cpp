#include "platform/launch.h"

#include <cstdio>
#include <deque>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "platform/ui_terminal.h"
#ifdef _WIN32
#include "platform/ui_win32.h"
#endif

namespace gmf {
namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 everywhere in the programs; std::filesystem takes them as such only as u8.
fs::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string utf8Of(const fs::path& path) {
    std::u8string u8 = path.u8string();
    return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

// Names compared as Windows compares them, for the letters that matter most.
std::string foldedName(const fs::path& name) {
    std::string s = utf8Of(name);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string_view withoutLineEnds(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The driver's Ui during one file of a batch: the two paths answer its dialogs, its failure box
// becomes the file's reason, its questions go to the user's Ui, its success box is dropped.
class BatchFileUi : public Ui {
public:
    BatchFileUi(Ui& user, std::string input, std::string output) : user_(user) {
        paths_.push_back(std::move(input));
        paths_.push_back(std::move(output));
    }

    std::optional<std::string> chooseFile(const FileDialog&) override {
        if (paths_.empty()) return std::nullopt;
        std::string path = std::move(paths_.front());
        paths_.pop_front();
        return path;
    }
    void showMessage(std::string_view, std::string_view text, Icon icon) override {
        if (icon != Icon::Warning || !reason.empty()) return;
        text = withoutLineEnds(text);
        constexpr std::string_view kError = "Error! ";
        if (text.substr(0, kError.size()) == kError) text.remove_prefix(kError.size());
        reason = text;
    }
    bool askYesNo(std::string_view caption, std::string_view text) override {
        return user_.askYesNo(caption, text);
    }

    std::string reason;

private:
    Ui& user_;
    std::deque<std::string> paths_;
};

}  // namespace

Front chooseFront(const Options& options, const LaunchContext& context) {
    const bool dialogs = context.dialogs && !options.noDialogs;
    const std::size_t n = options.paths.size();
    if (n > 2) return dialogs ? Front::DroppedFiles : Front::TooManyPaths;
    if (n == 2) {
        // From a shell, two paths are INPUT and OUTPUT. Started from the desktop with two
        // existing files, they were dropped together: replacing the second would lose it.
        bool dropped = dialogs && context.ownConsole && context.isFile && context.isFile(options.paths[0]) &&
                       context.isFile(options.paths[1]);
        return dropped ? Front::DroppedFiles : Front::Terminal;
    }
    return dialogs ? Front::Dialogs : Front::Terminal;
}

std::string batchSummary(const BatchOutcome& outcome, std::string_view outputDir, std::size_t listed) {
    const std::size_t total = outcome.converted + outcome.failures.size();
    std::string text = std::to_string(outcome.converted) + " of " + std::to_string(total) +
                       (total == 1 ? " file" : " files") + " converted into " + std::string(outputDir) + ".";
    if (outcome.failures.empty()) return text;
    text += "\n\n" + std::to_string(outcome.failures.size()) + " failed:";
    std::size_t shown = 0;
    for (const FailedInput& f : outcome.failures) {
        if (shown == listed) break;
        std::string name = utf8Of(pathOf(f.input).filename());
        text += "\n" + (name.empty() ? f.input : name) + ": " + f.reason;
        ++shown;
    }
    if (outcome.failures.size() > shown)
        text += "\n(and " + std::to_string(outcome.failures.size() - shown) + " more)";
    return text;
}

int convertDroppedFiles(Ui& ui, std::string_view caption, std::string_view folderTitle,
                        const std::vector<std::string>& inputs, const ConvertBatch& batch) {
    std::optional<std::string> folder = ui.chooseFolder(folderTitle);
    if (!folder) {
        std::fprintf(stderr, "No folder was chosen: nothing converted.\n");
        return 1;
    }
    BatchOutcome outcome = batch(inputs, *folder);
    const std::string summary = batchSummary(outcome, *folder);
    std::fprintf(stderr, "%s\n", summary.c_str());
    ui.showMessage(caption, summary, outcome.failures.empty() ? Icon::Information : Icon::Warning);
    return outcome.failures.empty() ? 0 : 1;
}

BatchOutcome convertEach(Ui& ui, const std::vector<std::string>& inputs, const std::string& outputDir,
                         const Options& options, const RunProgram& run) {
    BatchOutcome outcome;
    std::set<std::string> taken;
    for (const std::string& input : inputs) {
        fs::path name = pathOf(input).filename();
        if (name.empty()) {
            outcome.failures.push_back({input, "not a file name"});
            continue;
        }
        if (!taken.insert(foldedName(name)).second) {
            outcome.failures.push_back({input, "another input has the same file name"});
            continue;
        }
        const std::string output = utf8Of(pathOf(outputDir) / name);
        std::error_code ec;
        if (fs::equivalent(pathOf(input), pathOf(output), ec)) {
            outcome.failures.push_back({input, "its output would replace it: choose another folder"});
            continue;
        }
        BatchFileUi fileUi(ui, input, output);
        Options one = options;
        one.paths = {input, output};
        if (run(fileUi, one) == 0) {
            ++outcome.converted;
        } else {
            outcome.failures.push_back(
                {input, fileUi.reason.empty() ? "not converted (the console shows why)" : fileUi.reason});
        }
    }
    return outcome;
}

int runProgram(const Options& options, const ProgramInfo& info, std::string_view folderTitle,
               const RunProgram& run) {
    LaunchContext context;
#ifdef _WIN32
    context.dialogs = inWindowSession();
    context.ownConsole = hasOwnConsole();
    context.isFile = [](const std::string& path) {
        std::error_code ec;
        return fs::is_regular_file(pathOf(path), ec);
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
            return run(ui, options);
        }
        case Front::DroppedFiles: {
            Win32Ui ui({}, options.answer);
            const std::vector<std::string> inputs(options.paths.begin(), options.paths.end());
            // The summary box reports each file: no progress lines between them.
            Options batch = options;
            batch.quiet = true;
            return convertDroppedFiles(ui, info.name, folderTitle, inputs,
                                       [&](const std::vector<std::string>& files, const std::string& dir) {
                                           return convertEach(ui, files, dir, batch, run);
                                       });
        }
#else
        case Front::Dialogs:
        case Front::DroppedFiles:
            (void)folderTitle;
            break;  // no dialogs here: chooseFront does not pick them
#endif
    }
    if (std::optional<int> usage = missingPathWithoutTerminal(options, info)) return *usage;
    TerminalUi ui(options.paths, options.answer);
    ui.setQuiet(options.quiet);
    return run(ui, options);
}

}  // namespace gmf
