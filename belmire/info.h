// belmire --info: the summary of what the compilation would write. The text is compiled in
// memory with every check and question of a compilation, and the binary read back with the
// model reader; nothing is written.
#pragma once

#include <string>
#include <string_view>

#include "belmire/warnings.h"
#include "front/batch.h"
#include "front/command_line.h"
#include "platform/ui/ui.h"

namespace belmire {

// The summary (text or JSON) of the compiled text. console receives the compilation's messages.
// Returns the exit status. inputName is the text's name in messages that point into it; failure,
// when given, gets the reason of a failure in one line.
int summarizeText(std::string_view text, bool json, gmf::Ui& ui, std::string& console, std::string& summary,
                  std::string_view inputName = "<input>", std::string* failure = nullptr,
                  WarningSink* warnings = nullptr);

// One file's summary (the outcome's output; job.output is not used), as a single run and each
// file of a batch runs it.
gmf::ConversionOutcome summarizeFile(const gmf::ConversionJob& job, bool json, gmf::Ui& ui,
                                     const gmf::ConsoleSink& console);

int runBelmireInfo(gmf::Ui& ui, const gmf::Options& options);
// --info with several inputs or a folder: one summary after another (front/summary_reporter.h).
int runBelmireInfoBatch(const gmf::Options& options);

}  // namespace belmire
