#include "front/summary_reporter.h"

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/io/utf8_path.h"
#include "platform/ui/terminal_text.h"

namespace gmf {
namespace {

std::string jsonString(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A pretty-printed document moved in by indent spaces, without its final line end. A line end
// in JSON text is always between tokens (strings hold theirs escaped).
std::string indented(const std::string& document, std::size_t indent) {
    std::string out;
    out.reserve(document.size() + document.size() / 8);
    std::size_t end = document.size();
    while (end > 0 && document[end - 1] == '\n') --end;
    for (std::size_t i = 0; i < end; ++i) {
        out += document[i];
        if (document[i] == '\n') out.append(indent, ' ');
    }
    return out;
}

}  // namespace

void SummaryReporter::print(const std::string& text) {
    writeToConsole(stdout, text);
    std::fflush(stdout);
    ++printed_;
}

void SummaryReporter::fileDone(const std::string& input, const std::string&, const ConversionOutcome& outcome,
                               const std::string& details) {
    // With the bar's line cleared, and after a question being asked at the terminal is answered.
    printBeside(progress(), [&] {
        // The file's own lines first, on standard error: standard output is the summaries.
        std::string said = details;
        if (!quiet_) said += outcome.warningLines;
        if (outcome.status != 0) said += failureLine(program_, input, outcome);
        if (!said.empty()) {
            std::fflush(stdout);
            writeToConsole(stderr, said);
            std::fflush(stderr);
        }
        if (json_) {
            std::string element = printed_ == 0 ? "[\n" : ",\n";
            element += "  {\n    \"file\": " + jsonString(input) + ",\n";
            if (outcome.status == 0)
                element += "    \"summary\": " + indented(outcome.output, 4) + "\n  }";
            else
                element += "    \"error\": " + jsonString(outcome.reason) + "\n  }";
            print(element);
        } else if (outcome.status == 0) {
            print((printed_ == 0 ? "File " : "\nFile ") + input + "\n" + outcome.output);
        }
    });
    counted(input);
}

void SummaryReporter::finished(const BatchResult& result) {
    endBar();
    if (result.planFailed) return;
    if (json_) {
        std::fputs(printed_ == 0 ? "[]\n" : "\n]\n", stdout);
        std::fflush(stdout);
    }
    if (quiet_ && result.failures.empty()) return;
    const std::string counts = std::to_string(result.converted) + " summarised, " +
                               std::to_string(result.failures.size()) + " failed\n";
    std::fputs(counts.c_str(), stderr);
    std::fflush(stderr);
}

bool summarisesMany(const Options& options) {
    if (!options.info || options.batch()) return false;
    if (options.paths.size() > 1) return true;
    std::error_code ec;
    return options.paths.size() == 1 && options.paths.front() != "-" &&
           std::filesystem::is_directory(pathOf(options.paths.front()), ec);
}

int runSummaryBatch(const char* program, const Options& options, const SummariseFile& summarise) {
    Options many = options;
    many.inputs.assign(options.paths.begin(), options.paths.end());
    SummaryReporter reporter(program, options.json, options.settings.quiet);
    return runProgramBatch(
        program, many,
        [&](const ConversionJob& job, Ui& ui, const ConsoleSink& console) {
            return summarise(job, options.json, ui, console);
        },
        &reporter);
}

ConversionOutcome printSummary(const std::string& input, const Options& options, Ui& ui,
                               const SummariseFile& summarise) {
    auto print = [](std::string_view s) {
        writeToConsole(stdout, s);
        std::fflush(stdout);
    };
    ConversionJob job{input, "", options.settings};
    job.warnings = [&options](std::string_view lines) {
        if (options.settings.quiet) return;
        std::fflush(stdout);
        writeToConsole(stderr, lines);
        std::fflush(stderr);
    };
    ConversionOutcome outcome = summarise(job, options.json, ui, print);
    print(outcome.output);
    if (!options.settings.strict) printWarningCount(outcome.warnings);
    return outcome;
}

}  // namespace gmf
