#include "ardune/views.h"

#include <cstdio>
#include <optional>

#include "model/model.h"
#include "model/summary.h"
#include "platform/files.h"
#include "platform/input_file.h"

namespace ardune {
namespace {

constexpr std::string_view kFailedCaption = "Decompilation unsuccessfull!";

// Reads the model; on failure reports it as the text conversion does.
std::optional<model::Model> readReported(std::string_view input, TextWriter& console, gmf::Ui& ui) {
    try {
        return model::readModel(input);
    } catch (const model::DecodeError& e) {
        console.put(e.consoleLine);
        console.put("\n");
        console.flush();
        if (!e.boxText.empty()) ui.showMessage(kFailedCaption, e.boxText, gmf::Icon::Warning);
        return std::nullopt;
    }
}

TextWriter standardOutput() {
    return TextWriter([](std::string_view s) {
        std::fwrite(s.data(), 1, s.size(), stdout);
        std::fflush(stdout);
    });
}

int failWith(TextWriter& console, gmf::Ui& ui, const std::string& why) {
    console.format("Error: %s\n", why);
    console.flush();
    ui.showMessage(kFailedCaption, "Error! " + why + "\n", gmf::Icon::Warning);
    return 1;
}

const gmf::FileDialog kInputDialog{false, "Select Binary GMF File to decompile:", "Binary GMF File (*.gmf)",
                                   "*.gmf"};

}  // namespace

int summarizeModel(std::string_view input, bool json, std::string& summary, TextWriter& console,
                   gmf::Ui& ui) {
    std::optional<model::Model> m = readReported(input, console, ui);
    if (!m) return 1;
    const auto doc = model::summaryOf(*m);
    summary = json ? model::summaryJson(doc) : model::summaryText(doc);
    return 0;
}

int convertToGlb(std::string_view input, const gltf::GltfOptions& options, std::string& glb,
                 TextWriter& console, gmf::Ui& ui) {
    gltf::Glb parts;
    const int status = convertToGlb(input, options, parts, console, ui);
    if (status == 0) glb = parts.bytes();
    return status;
}

int convertToGlb(std::string_view input, const gltf::GltfOptions& options, gltf::Glb& glb,
                 TextWriter& console, gmf::Ui& ui) {
    std::optional<model::Model> m = readReported(input, console, ui);
    if (!m) return 1;
    std::string error, warnings;
    if (!gltf::writeGlb(*m, options, glb, error, warnings)) return failWith(console, ui, error);
    console.put(warnings);
    console.flush();
    return 0;
}

int runArduneInfo(gmf::Ui& ui, const gmf::Options& options) {
    TextWriter console = standardOutput();
    std::optional<std::string> inputPath = ui.chooseFile(kInputDialog);
    if (!inputPath) {
        console.put("Error file choosen doesn't exist or no file was chosen\n");
        return 1;
    }
    std::string error, summary;
    gmf::InputFile input;
    if (!input.open(*inputPath, error)) return failWith(console, ui, error);
    const int status = summarizeModel(input.data(), options.json, summary, console, ui);
    // What the reader met may be a change of the file while it was read: the reason is the change.
    if (std::optional<std::string> changed = input.changedWhileRead()) return failWith(console, ui, *changed);
    console.put(summary);
    console.flush();
    return status;
}

int runArduneGltf(gmf::Ui& ui, const gmf::Options& options) {
    TextWriter console = standardOutput();
    std::optional<std::string> inputPath = ui.chooseFile(kInputDialog);
    std::optional<std::string> outputPath =
        ui.chooseFile({true, "Select glTF File destination:", "Binary glTF File (*.glb)", "*.glb"});
    if (!inputPath || !outputPath) {
        console.put("Error file choosen doesn't exist or no file was chosen\n");
        return 1;
    }
    std::string error;
    gltf::Glb glb;
    gmf::InputFile input;
    if (!input.open(*inputPath, error)) return failWith(console, ui, error);
    gltf::GltfOptions gltfOptions;
    gltfOptions.localPositions = options.localPositions;
    const int status = convertToGlb(input.data(), gltfOptions, glb, console, ui);
    if (std::optional<std::string> changed = input.changedWhileRead()) return failWith(console, ui, *changed);
    if (status != 0) return 1;
    gmf::AtomicOutputFile file;
    if (!file.open(*outputPath, false, error)) return failWith(console, ui, error);
    const std::string_view bin(reinterpret_cast<const char*>(glb.bin.data()), glb.bin.size());
    if (!file.write(glb.head) || !file.write(bin))
        return failWith(console, ui, "cannot write " + *outputPath);
    if (!file.commit(error)) return failWith(console, ui, error);
    if (!options.quiet) console.put("Decompiled sucessfully!\n");
    console.flush();
    ui.showMessage("Decompilation successfull!", "Binary GMF decompiled sucessfully!", gmf::Icon::None);
    return 0;
}

}  // namespace ardune
