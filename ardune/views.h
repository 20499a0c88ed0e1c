// The other views of a binary model besides its text: a summary (--info) and binary glTF
// (--gltf). Both read the model with the model reader, and fail on the same inputs with the same
// console lines and boxes as the text conversion, writing nothing.
#pragma once

#include <string>
#include <string_view>

#include "ardune/text_writer.h"
#include "front/batch.h"
#include "front/command_line.h"
#include "gltf/gltf_writer.h"
#include "platform/ui/ui.h"

namespace ardune {

// The summary of a binary model, as text or JSON. Returns the exit status; reason, when given,
// gets why it failed in one line, and endsEarly the notice of an input that ends where a whole
// file goes on (empty: it does not).
int summarizeModel(std::string_view input, bool json, std::string& summary, TextWriter& console, gmf::Ui& ui,
                   std::string* reason = nullptr, std::string* endsEarly = nullptr);

// The .glb of a binary model. Returns the exit status; reason and endsEarly as above. What glTF
// could not hold as stored ("Warning: ..." lines) goes to warnings, or without it to the console.
int convertToGlb(std::string_view input, const gltf::GltfOptions& options, gltf::Glb& glb,
                 TextWriter& console, gmf::Ui& ui, std::string* reason = nullptr,
                 std::string* endsEarly = nullptr, std::string* warnings = nullptr);
// The same, the file's bytes in one string.
int convertToGlb(std::string_view input, const gltf::GltfOptions& options, std::string& glb,
                 TextWriter& console, gmf::Ui& ui);

// One file's summary (the outcome's output; job.output is not used) and one file's .glb (to
// job.output, a path or "-"), as a single run and each file of a batch runs them.
// leaveForExit (a single run, whose process ends next): the input's mapping and the .glb's
// buffers are left for the process's end to free, so that the run does not spend its time
// unmapping and freeing them first. A batch frees them file by file.
gmf::ConversionOutcome summarizeFile(const gmf::ConversionJob& job, bool json, gmf::Ui& ui,
                                     const gmf::ConsoleSink& console);
gmf::ConversionOutcome convertFileToGlb(const gmf::ConversionJob& job, const gltf::GltfOptions& options,
                                        gmf::Ui& ui, const gmf::ConsoleSink& console,
                                        bool leaveForExit = false);

// The program's main for --info and --gltf: dialogs, files and the outcome.
int runArduneInfo(gmf::Ui& ui, const gmf::Options& options);
int runArduneGltf(gmf::Ui& ui, const gmf::Options& options);
// One file's .glb as a batch's conversion, with the command line's --local-positions.
gmf::ConvertFile glbConversion(const gmf::Options& options);
// With -o DIR: every input's .glb in DIR (front/batch.h).
int runArduneGltfBatch(const gmf::Options& options);
// --info with several inputs or a folder: one summary after another (front/summary_reporter.h).
int runArduneInfoBatch(const gmf::Options& options);

}  // namespace ardune
