#include "ardune/views.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "ardune/decompiler.h"
#include "front/summary_reporter.h"
#include "model/model.h"
#include "model/summary.h"
#include "platform/io/conversion_output.h"
#include "platform/io/input_file.h"
#include "platform/io/replacement_refusal.h"
#include "platform/ui/terminal_text.h"

namespace ardune {
namespace {

constexpr std::string_view kFailedCaption = "Decompilation unsuccessfull!";

// A console message of several lines as one line of a result.
std::string oneLine(std::string_view text) {
    std::string line;
    for (char ch : text) {
        if (ch == '\n' || ch == '\r') {
            // A run of line breaks becomes one space and leading breaks add nothing: "a\r\n\nb\n"
            // becomes "a b " here, and the loop below trims it to "a b".
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += ch;
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// Reads the model; on failure reports it as the text conversion does. endsEarly, when given,
// gets the notice of an input that ends where a whole file goes on (empty: it does not).
std::optional<model::Model> readReported(std::string_view input, TextWriter& console, gmf::Ui& ui,
                                         std::string* reason, std::string* endsEarly) {
    try {
        return model::readModel(input, endsEarly);
    } catch (const model::DecodeError& e) {
        if (reason) *reason = e.reason.empty() ? oneLine(e.consoleLine) : e.reason;
        console.put(e.consoleLine);
        console.put("\n");
        console.flush();
        if (!e.boxText.empty()) ui.showMessage(kFailedCaption, e.boxText, gmf::Icon::Warning);
        return std::nullopt;
    }
}

// Returns 1 so that a caller can report and leave in one statement.
int failWith(TextWriter& console, gmf::Ui& ui, const std::string& why) {
    console.format("Error: %s\n", why);
    console.flush();
    ui.showMessage(kFailedCaption, "Error! " + why + "\n", gmf::Icon::Warning);
    return 1;
}

// The output is left empty, so nothing half built is handed on with the failure.
gmf::ConversionOutcome failed(TextWriter& console, gmf::Ui& ui, const std::string& why) {
    failWith(console, ui, why);
    return {1, why, ""};
}

// The line of an input that ends early, on standard error as the text conversion gives it: at
// once in a single run, in a batch with the file's name before its result line.
void tellEndsEarly(const gmf::ConversionJob& job, const std::string& notice,
                   gmf::ConversionOutcome& outcome) {
    if (notice.empty()) return;
    TextNotes notes;
    notes.endsEarly = notice;
    const std::string lines = noteLines(notes, job.warnings ? std::string() : job.input + ": ");
    if (job.warnings)
        job.warnings(lines);
    else
        outcome.warningLines += lines;
}

// The export's warnings ("Warning: TEXT" lines) where the notes go, after the ends-early line:
// "ardune: warning: TEXT" on standard error in a single run (--quiet hides them), with the
// file's name in a batch.
void tellExportWarnings(const gmf::ConversionJob& job, std::string_view warnings,
                        gmf::ConversionOutcome& outcome) {
    std::string lines;
    const std::string file = job.warnings ? std::string() : job.input + ": ";
    constexpr std::string_view kHead = "Warning: ";
    while (!warnings.empty()) {
        const std::size_t end = warnings.find('\n');
        std::string_view line = warnings.substr(0, end);
        warnings = end == std::string_view::npos ? std::string_view() : warnings.substr(end + 1);
        if (line.starts_with(kHead)) line.remove_prefix(kHead.size());
        lines += "ardune: " + file + "warning: " + std::string(line) + "\n";
    }
    if (lines.empty()) return;
    if (job.warnings)
        job.warnings(lines);
    else
        outcome.warningLines += lines;
}

// The first field is false for a file to read; runArduneGltf passes true for its destination.
const gmf::FileDialog kInputDialog{false, "Select Binary GMF File to decompile:", "Binary GMF File (*.gmf)",
                                   "*.gmf"};

// A single run's end: a failure is said on standard error too, where >/dev/null does not hide
// it, unless a box there said it all or both streams are one console window (as the text
// conversion does).
int reported(const gmf::ConversionOutcome& outcome, const gmf::WatchingUi& watched, bool consoleOnStderr) {
    if (outcome.status != 0 && !consoleOnStderr && !gmf::outputAndErrorShareConsole() &&
        watched.firstWarning().find(outcome.reason) == std::string::npos)
        std::fprintf(stderr, "ardune: %s\n", outcome.reason.c_str());
    return outcome.status;
}

}  // namespace

int summarizeModel(std::string_view input, bool json, std::string& summary, TextWriter& console, gmf::Ui& ui,
                   std::string* reason, std::string* endsEarly) {
    std::optional<model::Model> m = readReported(input, console, ui, reason, endsEarly);
    if (!m) return 1;
    const auto doc = model::summaryOf(*m);
    summary = json ? model::summaryJson(doc) : model::summaryText(doc);
    return 0;
}

int convertToGlb(std::string_view input, const gltf::GltfOptions& options, std::string& glb,
                 TextWriter& console, gmf::Ui& ui) {
    gltf::Glb parts;
    // The type of parts selects the gltf::Glb overload, so this is no recursion. The caller's
    // string is assigned only on success.
    const int status = convertToGlb(input, options, parts, console, ui);
    if (status == 0) glb = parts.bytes();
    return status;
}

int convertToGlb(std::string_view input, const gltf::GltfOptions& options, gltf::Glb& glb,
                 TextWriter& console, gmf::Ui& ui, std::string* reason, std::string* endsEarly,
                 std::string* warningsOut) {
    std::optional<model::Model> m = readReported(input, console, ui, reason, endsEarly);
    if (!m) return 1;
    std::string error, warnings;
    if (!gltf::writeGlb(*m, options, glb, error, warnings)) {
        if (reason) *reason = error;
        return failWith(console, ui, error);
    }
    if (warningsOut)
        *warningsOut = std::move(warnings);
    else
        console.put(warnings);
    console.flush();
    return 0;
}

gmf::ConversionOutcome summarizeFile(const gmf::ConversionJob& job, bool json, gmf::Ui& ui,
                                     const gmf::ConsoleSink& sink) {
    TextWriter console([&](std::string_view s) { sink(s); });
    std::string error;
    gmf::InputFile input;
    if (!input.open(job.input, error, "GMI")) return failed(console, ui, error);
    gmf::ConversionOutcome outcome;
    std::string endsEarly;
    outcome.status =
        summarizeModel(input.data(), json, outcome.output, console, ui, &outcome.reason, &endsEarly);
    // What the reader met may be a change of the file while it was read: the reason is the change.
    if (std::optional<std::string> changed = input.changedWhileRead()) return failed(console, ui, *changed);
    if (outcome.status == 0) tellEndsEarly(job, endsEarly, outcome);
    return outcome;
}

// What a single run leaves for the process's end to free (convertFileToGlb's leaveForExit): held
// here, so that it is not taken for a leak.
struct LeftForExit {
    std::unique_ptr<gmf::InputFile> input;
    gltf::Glb glb;
};
LeftForExit* leftForExit = nullptr;

gmf::ConversionOutcome convertFileToGlb(const gmf::ConversionJob& job, const gltf::GltfOptions& options,
                                        gmf::Ui& ui, const gmf::ConsoleSink& sink, bool leaveForExit) {
    TextWriter console([&](std::string_view s) { sink(s); });
    // The output is checked before anything is read or converted; a binary model is not
    // replaced without --force.
    if (auto refused =
            gmf::refuseReplacement(job.input, job.output, "GMI", "ardune", "binary glTF", job.settings.force))
        return failed(console, ui, *refused);
    std::string error;
    gmf::ConversionOutput output;
    if (!output.open(job.output, gmf::ConversionOutput::Form::Binary, job.followOutputLinks, error))
        return failed(console, ui, error);
    auto inputFile = std::make_unique<gmf::InputFile>();
    gmf::InputFile& input = *inputFile;
    if (!input.open(job.input, error, "GMI")) return failed(console, ui, error);
    gltf::Glb glb;
    gmf::ConversionOutcome outcome;
    std::string endsEarly, exportWarnings;
    outcome.status =
        convertToGlb(input.data(), options, glb, console, ui, &outcome.reason, &endsEarly, &exportWarnings);
    if (std::optional<std::string> changed = input.changedWhileRead()) return failed(console, ui, *changed);
    if (outcome.status != 0) return outcome;
    // A large file on a memory file system is copied in by the pool's threads (the plan decides);
    // standard output takes the bytes as they are.
    if (!output.toStandardOutput()) output.plan({glb.head.size() + glb.bin.size(), 0, 0, false, true});
    for (std::string_view run : glb.runs()) output.write(run);
    if (std::optional<gmf::ConversionOutput::Failure> failure = output.commit(&input))
        return failed(console, ui, failure->why);
    // What was written, not the text conversion's line: an export is no decompilation.
    const std::string written = "Wrote the binary glTF file " +
                                (output.toStandardOutput() ? std::string("to standard output") : job.output);
    if (!job.settings.quiet) console.put(written + "\n");
    console.flush();
    ui.showMessage("Export successful", written, gmf::Icon::None);
    tellEndsEarly(job, endsEarly, outcome);
    tellExportWarnings(job, exportWarnings, outcome);
    if (leaveForExit && !leftForExit) leftForExit = new LeftForExit{std::move(inputFile), std::move(glb)};
    return outcome;
}

int runArduneInfo(gmf::Ui& ui, const gmf::Options& options) {
    std::optional<std::string> inputPath = ui.chooseFile(kInputDialog);
    if (!inputPath) {
        std::fputs("Error file choosen doesn't exist or no file was chosen\n", stdout);
        std::fflush(stdout);
        return 1;
    }
    gmf::WatchingUi watched(ui);
    // reported takes watched by reference and reads it after printSummary has returned, so boxes
    // shown during the run count.
    return reported(gmf::printSummary(*inputPath, options, watched, summarizeFile), watched, false);
}

int runArduneGltf(gmf::Ui& ui, const gmf::Options& options) {
    std::optional<std::string> inputPath = ui.chooseFile(kInputDialog);
    std::optional<std::string> outputPath =
        ui.chooseFile({true, "Select glTF File destination:", "Binary glTF File (*.glb)", "*.glb"});
    // With the file on standard output, every message goes to standard error.
    std::FILE* consoleStream = outputPath && *outputPath == "-" ? stderr : stdout;
    if (!inputPath || !outputPath) {
        std::fputs("Error file choosen doesn't exist or no file was chosen\n", consoleStream);
        std::fflush(consoleStream);
        return 1;
    }
    gltf::GltfOptions gltfOptions;
    gltfOptions.localPositions = options.localPositions;
    gmf::WatchingUi watched(ui);
    gmf::ConversionJob job{*inputPath, *outputPath, options.settings};
    // The notes on standard error, after the console lines; --quiet hides them.
    job.warnings = [&](std::string_view lines) {
        if (options.settings.quiet) return;
        std::fflush(consoleStream);
        gmf::writeToConsole(stderr, lines);
        std::fflush(stderr);
    };
    gmf::ConversionOutcome outcome = convertFileToGlb(
        job, gltfOptions, watched,
        [&](std::string_view s) {
            gmf::writeToConsole(consoleStream, s);
            std::fflush(consoleStream);
        },
        true);
    ui.ended(outcome.status, outcome.reason);
    return reported(outcome, watched, consoleStream == stderr);
}

gmf::ConvertFile glbConversion(const gmf::Options& options) {
    gltf::GltfOptions gltfOptions;
    gltfOptions.localPositions = options.localPositions;
    // The settings are captured by value, since the returned function outlives this call's locals.
    return [gltfOptions](const gmf::ConversionJob& job, gmf::Ui& ui, const gmf::ConsoleSink& console) {
        return convertFileToGlb(job, gltfOptions, ui, console);
    };
}

int runArduneGltfBatch(const gmf::Options& options) {
    return gmf::runProgramBatch("ardune", options, glbConversion(options));
}

int runArduneInfoBatch(const gmf::Options& options) {
    // summarizeFile fits as it is, because json is one of its parameters; the .glb conversion
    // needs glbConversion to bind its setting first.
    return gmf::runSummaryBatch("ardune", options, summarizeFile);
}

}  // namespace ardune
