// Many files in one run: `-o DIR INPUT...`. Each input is written to DIR under its own file
// name; a folder as input stands for every *.gmf file under it, written under DIR with the same
// relative path. The plan is made and checked whole before anything is written (two inputs
// that would map to one output, an output that is one of the inputs); then the files are
// converted in parallel on the process's worker pool, each with its own conversion, Ui and console, and each
// gives one result line. The conversion itself is a hook, so that other views of a model (a summary, an
// export) run in batches the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "front/command_line.h"
#include "platform/ui/progress.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_terminal.h"

namespace gmf {

// Where one conversion's console lines go.
using ConsoleSink = std::function<void(std::string_view)>;

// One file's conversion, as the programs' drivers run it for one file or many.
struct ConversionJob {
    std::string input;   // a path, or "-" for standard input
    std::string output;  // a path, or "-" for standard output
    // The run's settings; quiet: no progress lines (in a batch, unless --verbose).
    ConversionSettings settings = {};
    // Where a warning's lines go as they come (standard error in a single run); null: each file's
    // warnings are kept in its outcome.
    std::function<void(std::string_view)> warnings = {};
    // A symlink at output is followed (the user's own argument); a batch's outputs, names of
    // its making in its output folder, follow none.
    bool followOutputLinks = true;
};

struct ConversionOutcome {
    int status = 0;                 // the exit status of a single run: 0 or 1
    std::string reason;             // why it failed, in one line (with the place in the input where known)
    std::string output = {};        // what a view that writes no file gives for standard output (a summary)
    std::size_t warnings = 0;       // belmire's warnings about the text
    std::string warningLines = {};  // their lines, when the job had nowhere to show them
    bool unreadable = false;        // written, but the model reader cannot read it back (kept after a Yes)
    std::string place = {};         // "LINE:COLUMN" in the input of the failure, where it has one
    std::string note = {};          // a plain line under the reason: what to change (empty: none)
};

// "PROGRAM: INPUT[:LINE:COLUMN]: REASON", and the outcome's note on a line of its own.
std::string failureLine(std::string_view program, std::string_view input, const ConversionOutcome& outcome);

using ConvertFile = std::function<ConversionOutcome(const ConversionJob&, Ui&, const ConsoleSink&)>;

// How a batch names each output after its input's file name.
struct OutputNaming {
    std::string extension;        // in place of the input's (".glb"); empty: the input's own
    std::string suffix;           // --suffix: added before the extension
    bool dropTextSuffix = false;  // belmire: a ".txt" before ".gmf" is dropped first
    // Added before the extension where the output would be the input itself (files written
    // beside the originals); empty: such a plan is refused.
    std::string beside;
};

// "ship.gmf" with suffix ".txt" gives "ship.txt.gmf"; with dropTextSuffix "ship.txt.gmf" gives
// "ship.gmf"; with extension ".glb" "ship.glb". A dot that begins the name (".gmf") is part of
// it, not an extension.
std::string outputNameOf(std::string_view name, const OutputNaming& naming);
// The same, with naming.beside added where the name would be the input's own (in any case on
// Windows).
std::string besideNameOf(std::string_view name, const OutputNaming& naming);

struct BatchOptions {
    std::string outputDir;
    bool verbose = false;  // each file's progress lines and messages with its result line
    // The run's settings, and each file's; quiet: only the failures.
    ConversionSettings settings;
    Answer answer = Answer::Ask;  // --yes / --no; Ask: asked on questions, or the file fails
    // Asks a question when answer is Ask; null: a question fails its file.
    Ui* questions = nullptr;
    // questions is asked about a place in the file (askYesNoAt, the place naming the file);
    // otherwise with the file's path before the question (askYesNo).
    bool questionsWithPlace = false;
    std::string extension = ".gmf";  // the files a folder stands for
    OutputNaming naming;             // the outputs' names
};

struct BatchFailure {
    std::string input;
    std::string reason;
};

struct BatchResult {
    std::size_t converted = 0;
    std::vector<BatchFailure> failures;
    bool planFailed = false;  // nothing converted: the plan was refused as a whole
    int status() const { return failures.empty() && !planFailed ? 0 : 1; }
};

// Receives the run's lines; each call is one complete line or block of lines, never interleaved.
class BatchReporter {
public:
    virtual ~BatchReporter() = default;
    // The plan, once checked: the number of files and their bytes.
    virtual void planned(std::size_t files, std::uint64_t bytes) {
        (void)files;
        (void)bytes;
    }
    // details: the file's console lines and messages (empty unless verbose).
    virtual void fileDone(const std::string& input, const std::string& output,
                          const ConversionOutcome& outcome, const std::string& details) = 0;
    // A refusal of the whole plan, before anything is written.
    virtual void planError(const std::string& message) = 0;
    virtual void finished(const BatchResult& result) = 0;
    // The reporter's progress bar, which a question at the terminal holds off its line: null
    // when there is none (yet).
    virtual ProgressBar* progress() { return nullptr; }
};

// What the terminal's reporters share: on a terminal (and not quiet) a progress bar of the files
// and their bytes, from the plan to the end; a refused plan on standard error.
class BarReporter : public BatchReporter {
public:
    BarReporter(std::string program, bool quiet) : program_(std::move(program)), quiet_(quiet) {}
    void planned(std::size_t files, std::uint64_t bytes) override;
    void planError(const std::string& message) override;
    // The bar, once the plan is made (null before and after).
    ProgressBar* progress() override { return progress_.get(); }

protected:
    // Counts the input's file and bytes as done on the bar.
    void counted(const std::string& input);
    // Clears the bar and ends it.
    void endBar() { progress_.reset(); }

    std::string program_;
    bool quiet_;

private:
    std::unique_ptr<ProgressBar> progress_;
};

// The terminal's reporter: "ok" lines and the counts on standard output, failures on standard
// error; with quiet only the failures. On a terminal, a progress bar below them.
class StreamReporter : public BarReporter {
public:
    using BarReporter::BarReporter;
    void fileDone(const std::string& input, const std::string& output, const ConversionOutcome& outcome,
                  const std::string& details) override;
    void finished(const BatchResult& result) override;
};

BatchResult runBatch(const std::vector<std::string>& inputs, const BatchOptions& options,
                     const ConvertFile& convert, BatchReporter& reporter);

// The files a batch would write: input and output paths in order, or the reason the plan is
// refused. Each output is named after its input by naming (an output that would be its own
// input takes naming.beside where that is set). An empty outputDir plans a batch that writes no file (a
// summary of each input): the outputs are empty and only the inputs are checked. Where the output
// folder's file system does not tell some names apart (foldsNames; foldedNames, when given, says
// it instead), two outputs whose names fold alike clash as one file, and so do an output and an
// input.
struct BatchPlan {
    std::vector<std::pair<std::string, std::string>> files;  // input, output
    std::vector<BatchFailure> missing;                       // inputs that are neither file nor folder
    std::string error;                                       // set: nothing may be written
};
BatchPlan planBatch(const std::vector<std::string>& inputs, const std::string& outputDir,
                    const std::string& extension, const OutputNaming& naming = {},
                    std::optional<bool> foldedNames = std::nullopt);

// The batch's options as the command line gives them (-o DIR, -v, -q, --force, --exact-floats,
// --yes / --no; the outputs' names: NAME.glb with --gltf, --suffix, and belmire's ".txt"
// dropped before ".gmf"); no Ui for the questions.
BatchOptions batchOptionsOf(const Options& options);

// A program's batch from its command line: the terminal's reporter (or the one given), questions
// asked on the terminal when there is one, and the exit status.
int runProgramBatch(const char* program, const Options& options, const ConvertFile& convert,
                    BatchReporter* reporter = nullptr);

// "3 warnings" on standard error at the end of a single run; nothing for none.
void printWarningCount(std::size_t count);

// Passes everything on to another Ui and keeps the first warning box's text: the reason of a
// failure that the boxes report, and what a line on standard error need not repeat.
class WatchingUi : public ForwardingUi {
public:
    using ForwardingUi::ForwardingUi;
    void showMessage(std::string_view caption, std::string_view text, Icon icon) override {
        if (icon == Icon::Warning && firstWarning_.empty()) firstWarning_ = std::string(text);
        ForwardingUi::showMessage(caption, text, icon);
    }
    void showMessageAt(const SourcePlace& place, std::string_view caption, std::string_view text,
                       Icon icon) override {
        if (icon == Icon::Warning && firstWarning_.empty()) firstWarning_ = std::string(text);
        ForwardingUi::showMessageAt(place, caption, text, icon);
    }
    const std::string& firstWarning() const { return firstWarning_; }

private:
    std::string firstWarning_;
};

}  // namespace gmf
