// belmire --gltf: a glTF 2.0 file (.glb, or .gltf with its files) imported into the binary form
// (gltf/gltf_reader.*, model/writer.*), alone, as a batch (-o DIR), or as a summary (--info).
#pragma once

#include <string>
#include <string_view>

#include "front/batch.h"
#include "front/command_line.h"
#include "gltf/gltf_reader.h"
#include "platform/ui/ui.h"

namespace belmire {

// The import's options from the command line's; imageStem is set per file.
gltf::ImportOptions importOptionsOf(const gmf::Options& options);

// One file imported: the binary (and the extracted images beside it) written only when all of
// it succeeded. Warnings of the import go to standard error.
gmf::ConversionOutcome importGltfFile(const gmf::ConversionJob& job, const gltf::ImportOptions& options,
                                      gmf::Ui& ui, const gmf::ConsoleSink& console);
// The summary of the model the import would write (the outcome's output).
gmf::ConversionOutcome summarizeGltfFile(const gmf::ConversionJob& job, const gltf::ImportOptions& options,
                                         bool json, gmf::Ui& ui, const gmf::ConsoleSink& console);

int runBelmireGltf(gmf::Ui& ui, const gmf::Options& options);
int runBelmireGltfInfo(gmf::Ui& ui, const gmf::Options& options);
int runBelmireGltfBatch(const gmf::Options& options);
int runBelmireGltfInfoBatch(const gmf::Options& options);

}  // namespace belmire
