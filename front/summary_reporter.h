// Summaries of many files in one run (--info with several inputs or a folder): each file's
// summary on standard output, in the order of the plan and never mixed with another file's;
// failures on standard error as in any batch, and the counts there at the end.
//   As text: each summary after a line "File PATH", an empty line between two summaries.
//   As JSON: one array, one element for each file in the same order, either
//     {"file": PATH, "summary": the file's summary document} or {"file": PATH, "error": why}.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "front/batch.h"
#include "front/command_line.h"
#include "platform/ui/progress.h"

namespace gmf {

class SummaryReporter : public BarReporter {
public:
    SummaryReporter(std::string program, bool json, bool quiet)
        : BarReporter(std::move(program), quiet), json_(json) {}
    // outcome.output is the file's summary (the JSON document, pretty-printed, when json).
    void fileDone(const std::string& input, const std::string& output, const ConversionOutcome& outcome,
                  const std::string& details) override;
    void finished(const BatchResult& result) override;

private:
    void print(const std::string& text);

    bool json_;
    std::size_t printed_ = 0;  // summaries (JSON: elements) on standard output so far
};

// One file's summary: in the outcome's output, text or JSON as json says; job.output is not
// used.
using SummariseFile =
    std::function<ConversionOutcome(const ConversionJob& job, bool json, Ui& ui, const ConsoleSink& console)>;

// Whether --info is to summarise many files: more than one input, or a folder.
bool summarisesMany(const Options& options);

// --info over many files: the summaries through the SummaryReporter; the exit status.
int runSummaryBatch(const char* program, const Options& options, const SummariseFile& summarise);

// --info over one file: its console lines, then its summary, on standard output.
ConversionOutcome printSummary(const std::string& input, const Options& options, Ui& ui,
                               const SummariseFile& summarise);

}  // namespace gmf
