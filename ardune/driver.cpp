#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "ardune/decompiler.h"
#include "front/batch.h"
#include "platform/io/conversion_output.h"
#include "platform/io/input_file.h"
#include "platform/io/replacement_refusal.h"
#include "platform/ui/terminal_text.h"

namespace ardune {
namespace {

constexpr std::string_view kFailedCaption = "Decompilation unsuccessfull!";

// A failure's reason in one line: a console message of two lines ("not a binary file", and what
// it is) as the first, the second in parentheses.
std::string reasonOf(const model::DecodeError& e) {
    if (!e.reason.empty()) return e.reason;
    const std::size_t end = e.consoleLine.find('\n');
    if (end == std::string::npos) return e.consoleLine;
    return e.consoleLine.substr(0, end) + " (" + e.consoleLine.substr(end + 1) + ")";
}

}  // namespace

std::string noteLines(const TextNotes& notes, const std::string& file) {
    std::string lines;
    if (!notes.endsEarly.empty()) lines += "ardune: " + file + "warning: " + notes.endsEarly + "\n";
    if (!notes.notCompilable.empty())
        lines += "ardune: " + file +
                 "warning: this text will not compile back into the same model: " + notes.notCompilable +
                 "\n";
    if (notes.roundedFloats == 1)
        lines += "ardune: " + file + "1 float was rounded to six decimals; --exact-floats keeps it\n";
    else if (notes.roundedFloats > 1)
        lines += "ardune: " + file + std::to_string(notes.roundedFloats) +
                 " floats were rounded to six decimals; --exact-floats keeps them\n";
    return lines;
}

void printHexBytes(TextWriter& console, std::string_view bytes) {
    for (char b : bytes) console.format("%02X ", static_cast<unsigned char>(b));
    console.put("\n");
}

namespace {
int decompileWhole(std::string_view input, TextWriter& out, TextWriter& console, gmf::Ui& ui, bool quiet,
                   const CommitOutput& commit, std::string& reason, gmf::InputPosition* position,
                   TextNotes* notes);
}  // namespace

int decompileModel(std::string_view input, TextWriter& out, TextWriter& console, gmf::Ui& ui, bool quiet,
                   const CommitOutput& commit, std::string* failure, gmf::InputPosition* position,
                   TextNotes* notes) {
    std::string ignored;
    std::string& reason = failure ? *failure : ignored;
    // An allocation failure anywhere in the conversion ends it as any other failure does; the
    // output, never committed, is left as it was.
    try {
        return decompileWhole(input, out, console, ui, quiet, commit, reason, position, notes);
    } catch (const std::bad_alloc&) {
        reason = "not enough memory to decompile the file";
        console.put("Error: not enough memory to decompile the file\n");
        console.flush();
        ui.showMessage(kFailedCaption, "Error! Not enough memory to decompile the file!\n",
                       gmf::Icon::Warning);
        return 1;
    }
}

namespace {

int decompileWhole(std::string_view input, TextWriter& out, TextWriter& console, gmf::Ui& ui, bool quiet,
                   const CommitOutput& commit, std::string& reason, gmf::InputPosition* position,
                   TextNotes* notes) {
    // The writer may have written before (the fuzz targets keep theirs): the floats of this text.
    const std::uint64_t roundedBefore = out.roundedFloats();
    Decompiler d(out, console, quiet);
    d.position = position;
    d.inputStart = reinterpret_cast<const unsigned char*>(input.data());
    try {
        model::readModel(input, d);
        d.flushParts();
        d.finished();
        if (position) position->reach(input.size());
        if (notes) {
            notes->endsEarly = std::move(d.endsEarlyNotice);
            notes->notCompilable = std::move(d.notCompilable);
            notes->roundedFloats = out.roundedFloats() - roundedBefore;
        }
    } catch (const model::DecodeError& e) {
        // The text ends with the last part read whole, as though each had been written as read.
        d.flushParts();
        reason = reasonOf(e);
        if (input.empty()) reason += " (the file is empty)";
        console.put(e.consoleLine);
        console.put("\n");
        console.flush();
        if (!e.boxText.empty()) ui.showMessage(kFailedCaption, e.boxText, gmf::Icon::Warning);
        return 1;
    }
    out.flush();
    if (commit) {
        if (std::optional<std::string> error = commit()) {
            reason = *error;
            console.format("Error: %s\n", *error);
            console.flush();
            ui.showMessage(kFailedCaption, "Error! " + *error + "\n", gmf::Icon::Warning);
            return 1;
        }
    }
    // The text is in place: a report that fails for want of memory does not make it a failure.
    try {
        if (!quiet) console.put("Decompiled sucessfully!\n");
        console.flush();
        ui.showMessage("Decompilation successfull!", "Binary GMF decompiled sucessfully!", gmf::Icon::None);
    } catch (const std::bad_alloc&) {
    }
    return 0;
}

}  // namespace

namespace {

// One file's conversion; progress, when given, is a single run's bar.
gmf::ConversionOutcome convert(const gmf::ConversionJob& job, gmf::Ui& ui, const gmf::ConsoleSink& sink,
                               gmf::InputProgress* progress) {
    TextWriter console([&](std::string_view s) { sink(s); });
    auto fail = [&](const std::string& why) {
        console.format("Error: %s\n", why);
        console.flush();
        ui.showMessage(kFailedCaption, "Error! " + why + "\n", gmf::Icon::Warning);
        return gmf::ConversionOutcome{1, why};
    };
    // The output is checked before anything is read or converted.
    if (auto refused =
            gmf::refuseReplacement(job.input, job.output, "GMI", "ardune", "text", job.settings.force))
        return fail(*refused);
    std::string error;
    gmf::ConversionOutput output;
    if (!output.open(job.output, gmf::ConversionOutput::Form::Text, job.followOutputLinks, error))
        return fail(error);
    gmf::InputFile input;
    if (!input.open(job.input, error, "GMI")) return fail(error);
    if (progress) progress->start(input.data().size());

    // The text goes out by a task of the pool while the next blocks are made; a few full blocks
    // at most wait, and written ones are filled again. The text takes some four times the
    // binary's bytes: a large one on a memory file system is copied in side by side.
    output.plan({4 * std::uint64_t(input.data().size()), 4, TextWriter::kCapacity, false});
    TextWriter out(output);
    out.setExactFloats(job.settings.exactFloats);
    // The success line and box come only once the text is safely in place, and only when the
    // input stayed as it was while it was read.
    bool changeReported = false;
    gmf::ConversionOutcome outcome;
    TextNotes notes;
    outcome.status = decompileModel(
        input.data(), out, console, ui, job.settings.quiet,
        [&]() -> std::optional<std::string> {
            std::optional<gmf::ConversionOutput::Failure> failure = output.commit(&input);
            if (!failure) return std::nullopt;
            changeReported = failure->inputChanged;
            return failure->why;
        },
        &outcome.reason, progress ? &progress->position() : nullptr, &notes);
    if (outcome.status == 0) {
        // After the text is in place, on standard error; in a batch with the file's name, before its
        // result line.
        const std::string lines = noteLines(notes, job.warnings ? std::string() : job.input + ": ");
        if (!lines.empty()) {
            if (job.warnings)
                job.warnings(lines);
            else
                outcome.warningLines += lines;
        }
    }
    if (outcome.status != 0 && !changeReported) {
        // What the conversion met may be the change itself: the reason is the change.
        if (std::optional<std::string> changed = input.changedWhileRead()) return fail(*changed);
    }
    return outcome;
}

}  // namespace

gmf::ConversionOutcome convertFile(const gmf::ConversionJob& job, gmf::Ui& ui, const gmf::ConsoleSink& sink) {
    return convert(job, ui, sink, nullptr);
}

int runArdune(gmf::Ui& ui, const gmf::Options& options) {
    std::optional<std::string> inputPath =
        ui.chooseFile({false, "Select Binary GMF File to decompile:", "Binary GMF File (*.gmf)", "*.gmf"});
    std::optional<std::string> outputPath =
        ui.chooseFile({true, "Select ASCII GMF File destination:", "ASCII GMF File (*.gmf)", "*.gmf"});
    // With the text on standard output, every message goes to standard error.
    std::FILE* consoleStream = outputPath && *outputPath == "-" ? stderr : stdout;
    // A large input's bar on standard error; the console lines and boxes are printed with it
    // cleared.
    gmf::InputProgress progress(gmf::progressWanted(options.settings.quiet));
    auto bar = [&progress] { return progress.bar(); };
    auto console = [consoleStream, &bar](std::string_view s) {
        gmf::printBeside(bar(), [&] {
            gmf::writeToConsole(consoleStream, s);
            std::fflush(consoleStream);  // a closed pipe here is not the conversion's failure
        });
    };
    if (!inputPath || !outputPath) {
        const char* message = "Error file choosen doesn't exist or no file was chosen\n";
        console(message);
        if (consoleStream != stderr && !gmf::outputAndErrorShareConsole())
            std::fprintf(stderr, "ardune: %s", message);
        return 1;
    }
    gmf::ProgressUi shown(ui, bar);
    gmf::WatchingUi watched(shown);
    gmf::ConversionJob job{*inputPath, *outputPath, options.settings};
    // The text's notes on standard error at the end; --quiet hides them.
    job.warnings = [&](std::string_view lines) {
        if (options.settings.quiet) return;
        gmf::printBeside(bar(), [&] {
            std::fflush(consoleStream);
            gmf::writeToConsole(stderr, lines);
            std::fflush(stderr);
        });
    };
    gmf::ConversionOutcome outcome = convert(job, watched, console, &progress);
    progress.stop();
    // A failure is said on standard error, where >/dev/null does not hide it, unless a box there
    // said it all or standard error is the console window standard output is (where it would
    // be read twice).
    if (outcome.status != 0 && consoleStream != stderr && !gmf::outputAndErrorShareConsole() &&
        watched.firstWarning().find(outcome.reason) == std::string::npos)
        std::fprintf(stderr, "ardune: %s\n", outcome.reason.c_str());
    ui.ended(outcome.status, outcome.reason);
    return outcome.status;
}

int runArduneBatch(const gmf::Options& options) {
    return gmf::runProgramBatch("ardune", options, convertFile);
}

}  // namespace ardune
