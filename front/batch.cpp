#include "front/batch.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <system_error>

#include "platform/io/name_folding.h"
#include "platform/io/replacement_refusal.h"
#include "platform/io/utf8_path.h"
#include "platform/threads/thread_pool.h"
#include "platform/ui/terminal_text.h"

namespace gmf {
namespace fs = std::filesystem;
namespace {

std::string lower(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

// What two outputs that are one file have in common: the absolute path, its existing part
// with links resolved, and on Windows without regard to case.
std::string fileKey(const fs::path& path) {
    std::error_code ec;
    fs::path key = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) key = fs::absolute(path, ec).lexically_normal();
#ifdef _WIN32
    return lower(utf8Of(key));
#else
    return utf8Of(key);
#endif
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return std::string(text);
}

// The Ui of one file in a batch: boxes become lines of the file's details, questions take the
// batch's answer or are asked one at a time.
class FileUi : public Ui {
public:
    FileUi(const BatchOptions& options, const std::string& input, std::mutex& askLock, std::string& details)
        : options_(options), input_(input), askLock_(askLock), details_(details) {}

    std::optional<std::string> chooseFile(const FileDialog&) override { return std::nullopt; }
    void showMessage(std::string_view caption, std::string_view text, Icon) override {
        details_ += std::string(caption) + ": " + trimmed(text) + "\n";
    }
    bool askYesNo(std::string_view caption, std::string_view text) override {
        return ask(nullptr, caption, text, {});
    }
    bool askYesNoAt(const SourcePlace& place, std::string_view caption, std::string_view text) override {
        return ask(&place, caption, text, place.answers);
    }
    bool askYesNoWithAnswers(std::string_view caption, std::string_view text,
                             std::string_view answers) override {
        return ask(nullptr, caption, text, answers);
    }
    // A box about a place in the input: in the details with the place, as a single run shows
    // it; the first such failure is the file's reason, at its place.
    void showMessageAt(const SourcePlace& place, std::string_view caption, std::string_view text,
                       Icon icon) override {
        const std::string at = lineAndColumn(place);
        details_ += input_ + ":" + at + ": " + std::string(caption) + ": " + trimmed(text) + "\n";
        if (!place.note.empty()) details_ += std::string(place.note) + "\n";
        if (icon == Icon::Warning && failed.place.empty())
            failed = {oneLine(text), at, std::string(place.note)};
    }

    // Why the file failed, at its place in the input: the first question answered No, or the
    // first box about a place.
    struct Reason {
        std::string text, place, note;
    };
    std::string refused;  // the first question answered No: why the file failed
    Reason refusedAt, failed;

private:
    static std::string lineAndColumn(const SourcePlace& place) {
        return std::to_string(place.line) + ":" + std::to_string(place.column);
    }
    // The text on one line, as the place's line shows it: a line break and the blanks after it
    // become one blank.
    static std::string oneLine(std::string_view text) {
        std::string line;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\n' && text[i] != '\r') {
                line += text[i];
                continue;
            }
            while (i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r' || text[i + 1] == ' '))
                ++i;
            if (i + 1 < text.size()) line += ' ';
        }
        return line;
    }
    void refuse(const SourcePlace* place, const std::string& question, std::string_view why) {
        if (!refused.empty()) return;
        refused = question + std::string(why);
        if (place)
            refusedAt = {oneLine(question) + std::string(why), lineAndColumn(*place),
                         std::string(place->note)};
    }
    bool ask(const SourcePlace* place, std::string_view caption, std::string_view text,
             std::string_view answers) {
        std::string question = trimmed(text);
        if (place) details_ += input_ + ":" + lineAndColumn(*place) + ": ";
        details_ += std::string(caption) + ": " + question;
        switch (options_.answer) {
            case Answer::Yes:
                details_ += " [y/n] y (from --yes)\n";
                return true;
            case Answer::No:
                details_ += " [y/n] n (from --no)\n";
                refuse(place, question, " (answered No by --no)");
                return false;
            case Answer::Ask:
                break;
        }
        if (!options_.questions) {
            details_ += " [y/n] n (no terminal to ask; --yes or --no gives the answer)\n";
            refuse(place, question, " (no terminal to ask; --yes or --no gives the answer)");
            return false;
        }
        std::lock_guard lock(askLock_);
        // A Ui that shows the place names the file with it, as in a single run; the others get
        // the file before the question.
        bool yes = place && options_.questionsWithPlace
                       ? options_.questions->askYesNoAt(*place, caption, question)
                       : options_.questions->askYesNoWithAnswers(caption, input_ + ": " + question, answers);
        details_ += yes ? " [y/n] y\n" : " [y/n] n\n";
        if (!yes) refuse(place, question, " (answered No)");
        return yes;
    }

    const BatchOptions& options_;
    const std::string& input_;
    std::mutex& askLock_;
    std::string& details_;
};

// A path as the batch writes it in its plan and messages: with the platform's one kind of slash
// (Windows takes either, and shows backslashes).
std::string nativeSlashes(std::string path) {
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

}  // namespace

std::string failureLine(std::string_view program, std::string_view input, const ConversionOutcome& outcome) {
    std::string line = std::string(program) + ": " + std::string(input);
    if (!outcome.place.empty()) line += ":" + outcome.place;
    line += ": " + outcome.reason + "\n";
    if (!outcome.note.empty()) line += outcome.note + "\n";
    return line;
}

namespace {

// A path of the plan or of the output folder as the batch's messages show it.
std::string shown(const fs::path& path) {
    return nativeSlashes(utf8Of(path));
}

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return nativeSlashes(folder + name);
    return nativeSlashes(folder + "/" + name);
}

// extension may name several, separated by "|" (".glb|.gltf").
bool hasExtension(const fs::path& path, const std::string& extension) {
    const std::string own = lower(utf8Of(path.extension()));
    for (std::size_t at = 0; at <= extension.size();) {
        std::size_t end = extension.find('|', at);
        if (end == std::string::npos) end = extension.size();
        if (own == lower(extension.substr(at, end - at))) return true;
        at = end + 1;
    }
    return false;
}

bool sameName(std::string_view a, std::string_view b) {
#ifdef _WIN32
    return lower(std::string(a)) == lower(std::string(b));
#else
    return a == b;
#endif
}

// A relative output path: its folders kept, its file name named by naming (beside where the
// output would be the input).
std::string renamed(const std::string& relative, const OutputNaming& naming, bool overInput) {
    const std::size_t slash = relative.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view name = std::string_view(relative).substr(nameStart);
    return relative.substr(0, nameStart) +
           (overInput ? besideNameOf(name, naming) : outputNameOf(name, naming));
}

// Makes the folders of one output below the batch's output folder, one name at a time. A name
// there that is a symbolic link is refused, never followed: the output folder is the user's own
// argument, and is followed as such, but what lies inside it may have been put there by anyone
// who can write there, and must not lead the batch's files elsewhere. The reason when a folder
// cannot be made or is refused.
std::optional<std::string> makeOutputFolders(const fs::path& outputDir, const fs::path& output) {
    const fs::path relative = output.parent_path().lexically_relative(outputDir);
    fs::path folder = outputDir;
    for (const fs::path& name : relative) {
        if (name.empty() || name == ".") continue;
        if (name == "..") return "cannot write " + shown(output) + ": it is not inside the output folder";
        folder /= name;
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(folder, ec);
        if (fs::is_symlink(status)) {
            return "cannot write " + shown(output) + ": the folder " + shown(folder) +
                   " is a symbolic link, and a batch follows none inside its output folder";
        }
        if (fs::is_directory(status)) continue;
        if (fs::exists(status)) return "cannot create the folder " + shown(folder) + ": it is not a folder";
        // Another file's task may make it at the same moment: a folder there is as good.
        if (!fs::create_directory(folder, ec) && ec) {
            if (fs::is_directory(fs::symlink_status(folder))) continue;
            return "cannot create the folder " + shown(folder) + ": " + ec.message();
        }
    }
    return std::nullopt;
}

}  // namespace

std::string outputNameOf(std::string_view name, const OutputNaming& naming) {
    std::string stem(name), extension;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        stem = std::string(name.substr(0, dot));
        extension = std::string(name.substr(dot));
    }
    if (naming.dropTextSuffix && lower(extension) == ".gmf" && stem.size() > 4 &&
        lower(stem.substr(stem.size() - 4)) == ".txt")
        stem.resize(stem.size() - 4);
    if (!naming.extension.empty()) extension = naming.extension;
    return stem + naming.suffix + extension;
}

std::string besideNameOf(std::string_view name, const OutputNaming& naming) {
    std::string output = outputNameOf(name, naming);
    if (naming.beside.empty() || !sameName(output, name)) return output;
    OutputNaming beside = naming;
    beside.suffix += naming.beside;
    return outputNameOf(name, beside);
}

BatchPlan planBatch(const std::vector<std::string>& inputs, const std::string& outputDir,
                    const std::string& extension, const OutputNaming& naming,
                    std::optional<bool> foldedNames) {
    BatchPlan plan;
    const bool writes = !outputDir.empty();
    const fs::path dir = pathOf(outputDir);
    const std::string dirKey = writes ? fileKey(dir) : std::string();
    // Where the output folder's file system folds names (case; on some also the composed and
    // decomposed forms of a letter), the outputs are compared as it compares them.
    const bool folds = writes && (foldedNames ? *foldedNames : foldsNames(outputDir));
    auto keyOf = [folds](const fs::path& path) { return folds ? foldedName(fileKey(path)) : fileKey(path); };
    // An output that would be its own input is named beside it where naming says how.
    auto outputOf = [&](const std::string& relative, const fs::path& input) {
        if (!writes) return fs::path();
        fs::path output = pathOf(joined(outputDir, renamed(relative, naming, false)));
        if (!naming.beside.empty() && keyOf(output) == keyOf(input))
            output = pathOf(joined(outputDir, renamed(relative, naming, true)));
        return output;
    };
    std::vector<std::pair<fs::path, fs::path>> files;
    for (const std::string& input : inputs) {
        if (input == "-") {
            plan.error = writes ? "standard input (-) cannot be one of the inputs of -o"
                                : "standard input (-) cannot be one of several inputs";
            return plan;
        }
        fs::path path = pathOf(input);
        std::error_code ec;
        fs::file_status status = fs::status(path, ec);
        if (fs::is_directory(status)) {
            std::vector<fs::path> found;
            fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
            for (; !ec && it != end; it.increment(ec)) {
                // A previous run's output folder inside the input folder is not input.
                if (writes && it->is_directory(ec) && fileKey(it->path()) == dirKey) {
                    it.disable_recursion_pending();
                    continue;
                }
                if (it->is_regular_file(ec) && hasExtension(it->path(), extension))
                    found.push_back(it->path());
            }
            if (ec) {
                plan.missing.push_back(
                    {nativeSlashes(input),
                     "cannot read the folder " + nativeSlashes(input) + ": " + ec.message()});
                continue;
            }
            std::sort(found.begin(), found.end());
            // Paths as the user wrote the folders, with the platform's slashes.
            std::string folder = input;
            while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
            for (const fs::path& f : found) {
                const std::string relative = genericUtf8Of(f.lexically_relative(path));
                const fs::path source = pathOf(joined(folder, relative));
                files.emplace_back(source, outputOf(relative, source));
            }
        } else if (fs::exists(status)) {
            path = pathOf(nativeSlashes(input));
            files.emplace_back(path, outputOf(utf8Of(path.filename()), path));
        } else {
            plan.missing.push_back({nativeSlashes(input),
                                    "cannot open " + nativeSlashes(input) + ": No such file or directory"});
        }
    }

    std::map<std::string, std::size_t> outputs, sources;
    if (writes)
        for (std::size_t i = 0; i < files.size(); ++i) sources.emplace(keyOf(files[i].first), i);
    std::string clashes;
    for (std::size_t i = 0; writes && i < files.size(); ++i) {
        std::string key = keyOf(files[i].second);
        auto [at, fresh] = outputs.emplace(key, i);
        if (!fresh) {
            clashes += "\n  " + shown(files[at->second].first) + " and " + shown(files[i].first) +
                       " would both be written to " + shown(files[i].second);
            const std::string other = shown(files[at->second].second);
            if (other != shown(files[i].second))
                clashes +=
                    " (the same file as " + other + " on a file system that does not tell their names apart)";
        }
        auto source = sources.find(key);
        if (source != sources.end() || sameFile(utf8Of(files[i].first), utf8Of(files[i].second))) {
            clashes += "\n  " + shown(files[i].first) + " would be written over the input " +
                       shown(files[source != sources.end() ? source->second : i].first);
        }
    }
    if (!clashes.empty()) {
        plan.error = "nothing was converted:" + clashes;
        return plan;
    }
    for (auto& [in, out] : files) plan.files.emplace_back(utf8Of(in), utf8Of(out));
    return plan;
}

BatchResult runBatch(const std::vector<std::string>& inputs, const BatchOptions& options,
                     const ConvertFile& convert, BatchReporter& reporter) {
    BatchResult result;
    BatchPlan plan = planBatch(inputs, options.outputDir, options.extension, options.naming);
    if (!plan.error.empty()) {
        reporter.planError(plan.error);
        result.planFailed = true;
        reporter.finished(result);
        return result;
    }
    std::error_code ec;
    if (!options.outputDir.empty()) fs::create_directories(pathOf(options.outputDir), ec);
    if (ec) {
        reporter.planError("cannot create the folder " + nativeSlashes(options.outputDir) + ": " +
                           ec.message());
        result.planFailed = true;
        reporter.finished(result);
        return result;
    }
    std::uint64_t bytes = 0;
    for (const auto& file : plan.files) {
        std::error_code sizeError;
        auto size = fs::file_size(pathOf(file.first), sizeError);
        if (!sizeError) bytes += size;
    }
    reporter.planned(plan.files.size(), bytes);
    for (const BatchFailure& missing : plan.missing) {
        reporter.fileDone(missing.input, "", {1, missing.reason}, "");
        result.failures.push_back(missing);
    }

    struct Done {
        bool ready = false;
        ConversionOutcome outcome;
        std::string details;
    };
    std::vector<Done> done(plan.files.size());
    std::mutex reportLock, askLock;
    std::size_t reported = 0;

    runJobs(plan.files.size(), [&](std::size_t i) {
        const auto& [input, output] = plan.files[i];
        Done mine;
        FileUi ui(options, input, askLock, mine.details);
        ConsoleSink console = [&](std::string_view s) { mine.details.append(s); };
        try {
            // Why the folder could not be made, rather than the output's own "does not exist".
            std::optional<std::string> folderFailure;
            if (!output.empty()) folderFailure = makeOutputFolders(pathOf(options.outputDir), pathOf(output));
            if (folderFailure) {
                mine.outcome = {1, *folderFailure};
            } else {
                // Each file's progress lines are shown only with the result lines of --verbose.
                ConversionJob job{input, output, options.settings};
                job.settings.quiet = !options.verbose;
                job.followOutputLinks = false;
                mine.outcome = convert(job, ui, console);
            }
        } catch (const std::bad_alloc&) {
            mine.outcome = {1, "not enough memory to convert the file"};
        } catch (const std::exception& e) {
            mine.outcome = {1, e.what()};
        } catch (...) {
            mine.outcome = {1, "unexpected failure"};
        }
        if (mine.outcome.status != 0 && !ui.refused.empty()) mine.outcome.reason = ui.refused;
        // A failure at a place in the input is said with its place, as a single run says it.
        if (const FileUi::Reason& at = ui.refused.empty() ? ui.failed : ui.refusedAt;
            mine.outcome.status != 0 && !at.place.empty() && mine.outcome.place.empty()) {
            mine.outcome.reason = at.text;
            mine.outcome.place = at.place;
            if (mine.outcome.note.empty()) mine.outcome.note = at.note;
        }
        if (mine.outcome.status != 0 && mine.outcome.reason.empty())
            mine.outcome.reason = "conversion failed";
        if (!options.verbose) mine.details.clear();
        mine.ready = true;

        // Results are reported in the plan's order, as soon as all before them are done.
        std::lock_guard lock(reportLock);
        done[i] = std::move(mine);
        for (; reported < done.size() && done[reported].ready; ++reported) {
            Done& d = done[reported];
            reporter.fileDone(plan.files[reported].first, plan.files[reported].second, d.outcome, d.details);
            if (d.outcome.status == 0)
                ++result.converted;
            else
                result.failures.push_back({plan.files[reported].first, d.outcome.reason});
            d = Done{true, {}, {}};
        }
    });
    reporter.finished(result);
    return result;
}

void printWarningCount(std::size_t count) {
    if (count == 0) return;
    std::fflush(stdout);
    std::fprintf(stderr, "%zu %s\n", count, count == 1 ? "warning" : "warnings");
    std::fflush(stderr);
}

BatchOptions batchOptionsOf(const Options& options) {
    BatchOptions batch;
    batch.outputDir = options.outputDir;
    batch.verbose = options.verbose;
    batch.settings = options.settings;
    batch.answer = options.answer;
    if (options.gltf) batch.naming.extension = ".glb";
    if (options.gltfInput) {
        batch.extension = ".glb|.gltf";
        batch.naming.extension = ".gmf";
    }
    batch.naming.suffix = options.suffix;
    batch.naming.dropTextSuffix = options.dropTextSuffix;
    return batch;
}

int runProgramBatch(const char* program, const Options& options, const ConvertFile& convert,
                    BatchReporter* reporter) {
    BatchOptions batch = batchOptionsOf(options);
    StreamReporter stream(program, options.settings.quiet);
    // A question holds the terminal reporter's progress bar off its line, and the result lines
    // wait until it is answered.
    TerminalUi terminal({}, Answer::Ask);
    BatchReporter& shown = reporter ? *reporter : stream;
    ProgressUi asked(terminal, [&] { return shown.progress(); });
    if (options.answer == Answer::Ask && isTerminal(stdin)) {
        batch.questions = &asked;
        batch.questionsWithPlace = true;  // the terminal shows the place with the file's name
    }
    return runBatch(options.inputs, batch, convert, shown).status();
}

void BarReporter::planned(std::size_t files, std::uint64_t bytes) {
    progress_ = std::make_unique<ProgressBar>(files, bytes, progressWanted(quiet_));
}

void BarReporter::planError(const std::string& message) {
    writeToConsole(stderr, program_ + ": " + message + "\n");
    std::fflush(stderr);
}

void BarReporter::counted(const std::string& input) {
    std::error_code ec;
    auto size = fs::file_size(pathOf(input), ec);
    if (progress_) progress_->advance(1, ec ? 0 : size);
}

void StreamReporter::fileDone(const std::string& input, const std::string&, const ConversionOutcome& outcome,
                              const std::string& details) {
    std::string text = details;
    printBeside(progress(), [&] {
        // The file's warnings on standard error, before its result line.
        if (!quiet_ && !outcome.warningLines.empty()) {
            std::fflush(stdout);
            writeToConsole(stderr, outcome.warningLines);
            std::fflush(stderr);
        }
        if (outcome.status == 0) {
            text += input + (outcome.unreadable ? ": written, cannot be read back" : ": ok");
            if (outcome.warnings > 0)
                text += ", " + std::to_string(outcome.warnings) +
                        (outcome.warnings == 1 ? " warning" : " warnings");
            text += "\n";
            if (!quiet_) writeToConsole(stdout, text);
            std::fflush(stdout);
        } else {
            text += failureLine(program_, input, outcome);
            std::fflush(stdout);
            writeToConsole(stderr, text);
            std::fflush(stderr);
        }
    });
    counted(input);
}

void StreamReporter::finished(const BatchResult& result) {
    endBar();
    if (result.planFailed) return;
    if (quiet_ && result.failures.empty()) return;
    std::FILE* stream = quiet_ ? stderr : stdout;
    std::string counts = std::to_string(result.converted) + " converted, " +
                         std::to_string(result.failures.size()) + " failed\n";
    std::fputs(counts.c_str(), stream);
    std::fflush(stream);
}

}  // namespace gmf
