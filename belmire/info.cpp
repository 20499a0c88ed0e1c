#include "belmire/info.h"

#include <cstdio>

#include "belmire/compiler.h"
#include "front/summary_reporter.h"
#include "model/model.h"
#include "model/summary.h"
#include "platform/io/input_file.h"

namespace belmire {
namespace {

// Passes every dialog, question and box on, except the report that a file was compiled: none
// is written.
class NothingWrittenUi : public gmf::ForwardingUi {
public:
    using ForwardingUi::ForwardingUi;
    void showMessage(std::string_view caption, std::string_view text, gmf::Icon icon) override {
        if (caption != kCompiledCaption) ForwardingUi::showMessage(caption, text, icon);
    }
};

}  // namespace

int summarizeText(std::string_view text, bool json, gmf::Ui& ui, std::string& console, std::string& summary,
                  std::string_view inputName, std::string* failure, WarningSink* warnings) {
    NothingWrittenUi quietUi(ui);
    std::string binary;
    const int status = compileModelBlocks(
        text, quietUi, console,
        [&](const ChunkWriter& b) -> std::optional<std::string> {
            binary = b.bytes();
            return std::nullopt;
        },
        inputName, failure, nullptr, nullptr, warnings);
    if (status != 0) return status;
    try {
        const auto doc = model::summaryOf(model::readModel(binary));
        summary = json ? model::summaryJson(doc) : model::summaryText(doc);
    } catch (const model::DecodeError& e) {
        // The compiled binary is always one the reader takes; this is the guard if it is not.
        const std::string why = "The compiled model cannot be read back: " + e.consoleLine;
        console += why + "\n";
        if (failure) *failure = why;
        return 1;
    }
    return 0;
}

gmf::ConversionOutcome summarizeFile(const gmf::ConversionJob& job, bool json, gmf::Ui& ui,
                                     const gmf::ConsoleSink& sink) {
    auto fail = [&](const std::string& why) {
        ui.showMessage(kErrorCaption, "Cannot read the input file: " + why + "\n", gmf::Icon::Warning);
        return gmf::ConversionOutcome{1, "Cannot read the input file: " + why, ""};
    };
    std::string error;
    gmf::InputFile input;
    if (!input.open(job.input, error)) return fail(error);
    std::string console;
    gmf::ConversionOutcome outcome;
    WarningSink warnings{job.settings.strict, job.warnings};
    if (!warnings.show) warnings.show = [&](std::string_view lines) { outcome.warningLines.append(lines); };
    outcome.status =
        summarizeText(input.data(), json, ui, console, outcome.output,
                      job.input == "-" ? std::string_view("<stdin>") : std::string_view(job.input),
                      &outcome.reason, &warnings);
    outcome.warnings = warnings.count;
    if (!console.empty()) sink(console);
    // What the compilation met may be a change of the file while it was read.
    if (std::optional<std::string> changed = input.changedWhileRead()) return fail(*changed);
    return outcome;
}

int runBelmireInfo(gmf::Ui& ui, const gmf::Options& options) {
    std::optional<std::string> inputPath =
        ui.chooseFile({false, "Select ASCII GMF File to compile:", "ASCII GMF File (*.gmf)", "*.gmf"});
    if (!inputPath) {
        ui.showMessage(kErrorCaption, "No input file selected!", gmf::Icon::Warning);
        return 1;
    }
    // Remembers whether a warning box appeared, which decides below if the reason still has to be
    // printed.
    gmf::WatchingUi watched(ui);
    const gmf::ConversionOutcome outcome = gmf::printSummary(*inputPath, options, watched, summarizeFile);
    // A failure is said on standard error too, unless a box there said it all.
    if (outcome.status != 0 && watched.firstWarning().empty())
        std::fprintf(stderr, "belmire: %s\n", outcome.reason.c_str());
    return outcome.status;
}

int runBelmireInfoBatch(const gmf::Options& options) {
    return gmf::runSummaryBatch("belmire", options, summarizeFile);
}

}  // namespace belmire
