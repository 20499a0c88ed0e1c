// The other views of a binary model besides its text: a summary (--info) and binary glTF
// (--gltf). Both read the model with the model reader, and fail on the same inputs with the same
// console lines and boxes as the text conversion, writing nothing.
#pragma once

#include <string>
#include <string_view>

#include "ardune/text_writer.h"
#include "gltf/gltf_writer.h"
#include "platform/command_line.h"
#include "platform/ui.h"

namespace ardune {

// The summary of a binary model, as text or JSON. Returns the exit status.
int summarizeModel(std::string_view input, bool json, std::string& summary, TextWriter& console, gmf::Ui& ui);

// The .glb of a binary model. Returns the exit status.
int convertToGlb(std::string_view input, const gltf::GltfOptions& options, gltf::Glb& glb,
                 TextWriter& console, gmf::Ui& ui);
// The same, the file's bytes in one string.
int convertToGlb(std::string_view input, const gltf::GltfOptions& options, std::string& glb,
                 TextWriter& console, gmf::Ui& ui);

// The program's main for --info and --gltf: dialogs, files and the outcome.
int runArduneInfo(gmf::Ui& ui, const gmf::Options& options);
int runArduneGltf(gmf::Ui& ui, const gmf::Options& options);

}  // namespace ardune
