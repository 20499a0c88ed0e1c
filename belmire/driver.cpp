#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>

#include "belmire/compiler.h"
#include "common/model_form.h"
#include "model/model.h"
#include "platform/io/conversion_output.h"
#include "platform/io/input_file.h"
#include "platform/io/replacement_refusal.h"
#include "platform/ui/terminal_text.h"

namespace belmire {
namespace {

std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return std::string(text);
}

// Lines joined into one, for a result line.
std::string oneLine(std::string_view text) {
    std::string line = trimmed(text);
    for (std::size_t at; (at = line.find('\n')) != std::string::npos;) line.replace(at, 1, "; ");
    return line;
}

// The line of the text that position is on, counted from 1.
std::size_t lineOf(std::string_view text, std::size_t position) {
    text = text.substr(0, position);
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

int readHeader(Compiler& c) {
    // A byte-order mark before the first word (Windows editors save one) is not part of it.
    if (c.in.position() == 0 && c.in.text().starts_with(gmf::kUtf8ByteOrderMark))
        c.in.advance(gmf::kUtf8ByteOrderMark.size());
    std::string_view magic = c.in.readWord();
    c.in.skipWhiteSpace();
    if (magic.substr(0, 3) != "GMA") {
        c.console += "readHeader(): GMA header not found!\n";
        if (gmf::isBinaryModel(c.in.text())) c.console += gmf::kBinaryGivenToCompiler;
        return 1;
    }
    c.out.writeBytes("GMI");
    c.out.writeInt32(readInt(c, "*GABRIEL_ASCIIEXPORT"));
    if (readString(c, "*MODEL_TYPE") != "Basic Model") {
        c.console += "readHeader(): *MODEL_TYPE is not \"Basic Model\"!\n";
        return 1;
    }
    c.out.writeUInt32(gmf::ChunkType::MODEL_TYPE.type);
    c.out.writeUInt32(gmf::ChunkType::MODEL_TYPE.version);
    c.out.writeInt32(gmf::kBasicModel);
    return 0;
}

int compileModel(std::string_view text, gmf::Ui& ui, std::string& console, const CommitOutput& commit,
                 std::string_view inputName, WarningSink* warnings) {
    CommitBlocks joined;
    if (commit) joined = [&](ChunkWriter& binary) { return commit(binary.bytes()); };
    return compileModelBlocks(text, ui, console, joined, inputName, nullptr, nullptr, nullptr, warnings);
}

namespace {
int compileWhole(std::string_view text, gmf::Ui& ui, std::string& console, const CommitBlocks& commit,
                 std::string_view inputName, std::string* failure, gmf::BlockSink* stream,
                 gmf::InputPosition* position, WarningSink* warnings);
}  // namespace

int compileModelBlocks(std::string_view text, gmf::Ui& ui, std::string& console, const CommitBlocks& commit,
                       std::string_view inputName, std::string* failure, gmf::BlockSink* stream,
                       gmf::InputPosition* position, WarningSink* warnings) {
    // An allocation failure anywhere in the compilation ends it as an abort does; the output,
    // never committed, is left as it was.
    try {
        return compileWhole(text, ui, console, commit, inputName, failure, stream, position, warnings);
    } catch (const std::bad_alloc&) {
        if (failure) *failure = "Not enough memory to compile the file!";
        ui.showMessage(kErrorCaption, "Not enough memory to compile the file!\n", gmf::Icon::Warning);
        return 1;
    }
}

namespace {

int compileWhole(std::string_view text, gmf::Ui& ui, std::string& console, const CommitBlocks& commit,
                 std::string_view inputName, std::string* failure, gmf::BlockSink* stream,
                 gmf::InputPosition* position, WarningSink* warnings) {
    gmf::WatchingUi watched(ui);
    Compiler c{LineReader(text), ChunkWriter(), watched, {}, 0, true, 0};
    c.inputName = inputName;
    if (stream) c.out.streamTo(*stream);
    c.position = position;
    c.warnings = warnings;
    try {
        int status = readHeader(c);
        console += c.console;
        if (status != 0) {
            if (failure) *failure = oneLine(c.console);
            return 1;
        }
        readScene(c);
        readNothing(c, "*MATERIAL_LIST");
        readMaterialList(c);
        readObjectList(c);
        // Nothing is read after the object list: text there (a pasted object, a stray brace)
        // would be lost without a word.
        if (const std::size_t rest = nextWordAt(c); rest < text.size())
            confirmOrAbort(c, rest, "Text after the end of the model! Ignore and continue?",
                           "Yes: leave out the text after the model's end; No: stop, and leave the output as "
                           "it was");
        c.reached(text.size());
        if (commit) {
            if (std::optional<std::string> error = commit(c.out)) {
                c.inputOpen = false;
                abortCompilation(c, "Cannot write the output file: " + *error + "\n", kErrorCaption);
            }
        }
    } catch (const CompileAborted& stop) {
        if (failure) {
            *failure = trimmed(watched.firstWarning());
            if (c.inputOpen) *failure += " (line " + std::to_string(lineOf(text, stop.position)) + ")";
        }
        return 1;
    }
    // The binary is in place: a report that fails for want of memory does not make it a failure.
    try {
        ui.showMessage(kCompiledCaption, "The file has been compiled successfully!", gmf::Icon::Information);
    } catch (const std::bad_alloc&) {
    }
    return 0;
}

}  // namespace

namespace {

// A text saved as UTF-16: its byte-order mark, or a zero byte in its first character.
bool isUtf16(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return true;
    return bytes.size() >= 2 && (bytes[0] == '\0') != (bytes[1] == '\0');
}

// One file's compilation; progress, when given, is a single run's bar.
gmf::ConversionOutcome convert(const gmf::ConversionJob& job, gmf::Ui& ui, const gmf::ConsoleSink& sink,
                               gmf::InputProgress* progress) {
    // With no input open there is nothing to dump: the box alone.
    auto fail = [&](const std::string& text) {
        ui.showMessage(kErrorCaption, text, gmf::Icon::Warning);
        return gmf::ConversionOutcome{1, trimmed(text)};
    };
    // The output is checked before anything is read or compiled.
    if (auto refused =
            gmf::refuseReplacement(job.input, job.output, "GMA", "belmire", "binary", job.settings.force))
        return fail(*refused + "\n");
    std::string error;
    gmf::ConversionOutput output;
    if (!output.open(job.output, gmf::ConversionOutput::Form::Binary, job.followOutputLinks, error))
        return fail("Cannot write the output file: " + error + "\n");
    gmf::InputFile input;
    input.readByThreads();  // its long lists are read in parts
    if (!input.open(job.input, error)) return fail("Cannot read the input file: " + error + "\n");
    if (progress) progress->start(input.data().size());
    // The binary is written while the text is compiled, in order, also on a memory file system:
    // it is a fifth of the text or more, and copied in side by side through mappings it costs the
    // system more than the one stream saves. A mesh's held lists (normals, colours, channels), the
    // most of a large mesh's bytes, are written at its end, after their parts: room for a fifth of
    // the text is made beforehand on a pool thread, so that they are copied into pages already
    // there. Standard output gets it once it is all there and read back.
    output.plan({.holdStandardOutput = true, .reserve = input.data().size() / 5});
    gmf::ConversionOutcome outcome;
    // The output is kept only when the input stayed as it was while it was read.
    struct InputChanged {
        std::string why;
    };
    // The compiled model is read back with the model reader before it replaces the output: one
    // the reader cannot read is asked about, and No leaves the output as it was.
    struct KeptUnread {
        std::string why;
    };
    auto readBack = [&](std::string_view bytes) {
        try {
            // The walk alone, with the same errors: what it reads is not kept.
            model::ReadEvents nothingKept;
            model::readModel(bytes, nothingKept);
        } catch (const model::DecodeError& e) {
            const std::string why = e.reason.empty() ? oneLine(e.consoleLine) : e.reason;
            const std::string question =
                "The compiled model cannot be read back: " + why + "\n Keep it anyway?";
            if (!ui.askYesNoWithAnswers(
                    kErrorCaption, question,
                    "Yes: keep the compiled model, which ardune cannot read; No: stop, and "
                    "leave the output as it was"))
                throw KeptUnread{oneLine(question) + " (answered No)"};
            outcome.unreadable = true;
        }
    };
    std::string console;
    WarningSink warnings{job.settings.strict, job.warnings};
    if (!warnings.show) warnings.show = [&](std::string_view lines) { outcome.warningLines.append(lines); };
    try {
        outcome.status = compileModelBlocks(
            input.data(), ui, console,
            [&](ChunkWriter& binary) -> std::optional<std::string> {
                binary.giveAll();
                // The text is read: its pages go on the pool's threads while the last blocks are
                // written here.
                input.doneReading();
                std::optional<gmf::ConversionOutput::Failure> failure = output.commit(&input, readBack);
                if (!failure) return std::nullopt;
                if (failure->inputChanged) throw InputChanged{failure->why};
                return failure->why;
            },
            job.input == "-" ? std::string_view("<stdin>") : std::string_view(job.input), &outcome.reason,
            &output, progress ? &progress->position() : nullptr, &warnings);
        outcome.warnings = warnings.count;
    } catch (const InputChanged& e) {
        if (!console.empty()) sink(console);
        return fail("Cannot read the input file: " + e.why + "\n");
    } catch (const KeptUnread& e) {
        if (!console.empty()) sink(console);
        ui.showMessage("Compilation aborted.", "Compilation unsuccessful!", gmf::Icon::Warning);
        return gmf::ConversionOutcome{1, e.why};
    }
    if (!console.empty()) sink(console);
    // What the compilation met may be the change itself: the reason is the change.
    if (outcome.status != 0) {
        if (std::optional<std::string> changed = input.changedWhileRead())
            return fail("Cannot read the input file: " + *changed + "\n");
        // readHeader finds no "GMA" in a text saved as UTF-16, and says no more.
        if (isUtf16(input.data())) outcome.note = "the file is UTF-16 text: save it as UTF-8";
    }
    return outcome;
}

}  // namespace

gmf::ConversionOutcome convertFile(const gmf::ConversionJob& job, gmf::Ui& ui, const gmf::ConsoleSink& sink) {
    return convert(job, ui, sink, nullptr);
}

int runBelmire(gmf::Ui& ui, const gmf::Options& options) {
    auto fail = [&](std::string_view text) {
        ui.showMessage(kErrorCaption, text, gmf::Icon::Warning);
        return 1;
    };
    std::optional<std::string> inputPath =
        ui.chooseFile({false, "Select ASCII GMF File to compile:", "ASCII GMF File (*.gmf)", "*.gmf"});
    if (!inputPath) return fail("No input file selected!");
    std::optional<std::string> outputPath =
        ui.chooseFile({true, "Select Binary GMF File destination:", "Binary GMF File (*.gmf)", "*.gmf"});
    if (!outputPath) return fail("No output file selected!");

    // With the binary on standard output, readHeader's messages go to standard error.
    std::FILE* consoleStream = *outputPath == "-" ? stderr : stdout;
    // A large input's bar on standard error; questions, boxes and console lines keep it out of
    // their lines.
    gmf::InputProgress progress(gmf::progressWanted(options.settings.quiet));
    auto bar = [&progress] { return progress.bar(); };
    gmf::ProgressUi shown(ui, bar);
    gmf::WatchingUi watched(shown);
    gmf::ConversionJob job{*inputPath, *outputPath, options.settings};
    // Warnings on standard error as they come; --quiet keeps only their count.
    job.warnings = [&](std::string_view lines) {
        if (options.settings.quiet) return;
        gmf::printBeside(bar(), [&] {
            std::fflush(consoleStream);
            gmf::writeToConsole(stderr, lines);
            std::fflush(stderr);
        });
    };
    gmf::ConversionOutcome outcome = convert(
        job, watched,
        [&](std::string_view s) {
            gmf::printBeside(bar(), [&] {
                gmf::writeToConsole(consoleStream, s);
                std::fflush(consoleStream);
            });
        },
        &progress);
    progress.stop();
    if (!options.settings.strict) gmf::printWarningCount(outcome.warnings);
    // A failure is said on standard error, where >/dev/null does not hide it, unless a box there
    // said it all or standard error is the console window standard output is (where it would
    // be read twice).
    if (outcome.status != 0 && consoleStream != stderr && !gmf::outputAndErrorShareConsole() &&
        watched.firstWarning().empty())
        std::fprintf(stderr, "belmire: %s\n", outcome.reason.c_str());
    // What to change, under the message however it was shown.
    if (outcome.status != 0 && watched.firstWarning().empty() && !outcome.note.empty())
        gmf::writeToConsole(stderr, outcome.note + "\n");
    ui.ended(outcome.status, outcome.reason);
    return outcome.status;
}

int runBelmireBatch(const gmf::Options& options) {
    return gmf::runProgramBatch("belmire", options, convertFile);
}

}  // namespace belmire
