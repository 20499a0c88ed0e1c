#include "belmire/gltf_import.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "front/summary_reporter.h"
#include "model/model.h"
#include "model/summary.h"
#include "model/writer.h"
#include "platform/io/atomic_output.h"
#include "platform/io/conversion_output.h"
#include "platform/io/input_file.h"
#include "platform/io/replacement_refusal.h"
#include "platform/ui/terminal_text.h"

namespace belmire {
namespace {

constexpr std::string_view kErrorCaption = "An error has occured!";

gmf::ConversionOutcome failed(gmf::Ui& ui, const gmf::ConsoleSink& console, const std::string& why) {
    console("Error: " + why + "\n");
    ui.showMessage(kErrorCaption, why + "\n", gmf::Icon::Warning);
    return {1, why, ""};
}

// The folder of a path, where its relative URIs are looked for.
std::string folderOf(const std::string& path) {
    if (path == "-") return ".";
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

std::string stemOf(const std::string& path) {
    if (path == "-") return "texture";
    std::string stem = std::filesystem::path(path).stem().string();
    return stem.empty() ? "texture" : stem;
}

// The import of one input, its warnings on standard error; false with the reason.
bool imported(const gmf::ConversionJob& job, gltf::ImportOptions options, gltf::Import& out,
              std::string& error) {
    gmf::InputFile input;
    if (!input.open(job.input, error)) return false;
    if (options.textures == gltf::TextureFiles::Extract) options.imageStem = stemOf(job.output);
    if (!gltf::readGltf(input.data(), folderOf(job.input), options, out, error)) return false;
    if (std::optional<std::string> changed = input.changedWhileRead()) {
        error = *changed;
        return false;
    }
    if (!out.warnings.empty()) gmf::writeToConsole(stderr, out.warnings);
    return true;
}

// What a single run leaves for the process's end to free (ImportOptions::leaveForExit): held
// here, so that it is not taken for a leak.
gltf::Import* leftForExit = nullptr;

}  // namespace

gltf::ImportOptions importOptionsOf(const gmf::Options& options) {
    gltf::ImportOptions o;
    o.scene = options.gltfScene;
    o.scale = options.gltfScale;
    o.lightScale = options.lightScale;
    o.textures =
        options.textures == "reference" ? gltf::TextureFiles::Reference : gltf::TextureFiles::Extract;
    o.texturePrefix = options.texturePrefix;
    o.ignoreExtras = options.ignoreExtras;
    return o;
}

gmf::ConversionOutcome importGltfFile(const gmf::ConversionJob& job, const gltf::ImportOptions& options,
                                      gmf::Ui& ui, const gmf::ConsoleSink& console) {
    // The output is checked before anything is read; a text model is not replaced without
    // --force.
    if (auto refused =
            gmf::refuseReplacement(job.input, job.output, "GMA", "belmire", "binary", job.settings.force))
        return failed(ui, console, *refused);
    std::string error;
    gmf::ConversionOutput output;
    if (!output.open(job.output, gmf::ConversionOutput::Form::Binary, job.followOutputLinks, error))
        return failed(ui, console, error);
    gltf::Import in;
    if (!imported(job, options, in, error)) return failed(ui, console, error);
    // The images beside the output, each through a temporary file of its own; all of them and
    // the model are kept, or none.
    std::vector<std::unique_ptr<gmf::AtomicOutputFile>> images;
    if (!output.toStandardOutput()) {
        const std::filesystem::path folder = std::filesystem::path(job.output).parent_path();
        for (const gltf::ImportedImage& image : in.images) {
            const std::filesystem::path path =
                folder / std::filesystem::path(options.texturePrefix).relative_path() / image.fileName;
            std::error_code ec;
            std::filesystem::create_directories(path.parent_path(), ec);
            auto out = std::make_unique<gmf::AtomicOutputFile>();
            if (!out->open(path.string(), false, error) || !out->write(image.bytes))
                return failed(ui, console, error.empty() ? "cannot write " + path.string() : error);
            images.push_back(std::move(out));
        }
    }
    output.write(model::writeBinary(in.model));
    if (options.leaveForExit) {
        delete leftForExit;
        leftForExit = new gltf::Import(std::move(in));
    }
    // The input was checked for a change as it was imported.
    if (std::optional<gmf::ConversionOutput::Failure> failure = output.commit(nullptr))
        return failed(ui, console, failure->why);
    for (auto& image : images)
        if (!image->commit(error)) return failed(ui, console, error);
    if (!job.settings.quiet) console("Imported successfully!\n");
    ui.showMessage("Import successful!", "The glTF file has been imported successfully!", gmf::Icon::None);
    return {};
}

gmf::ConversionOutcome summarizeGltfFile(const gmf::ConversionJob& job, const gltf::ImportOptions& options,
                                         bool json, gmf::Ui& ui, const gmf::ConsoleSink& console) {
    gltf::ImportOptions o = options;
    o.textures = gltf::TextureFiles::Reference;  // nothing is written
    gltf::Import in;
    std::string error;
    if (!imported(job, o, in, error)) return failed(ui, console, error);
    // The summary of the binary as written, read back by the one reader.
    const std::string binary = model::writeBinary(in.model);
    const auto doc = model::summaryOf(model::readModel(binary));
    return {0, "", json ? model::summaryJson(doc) : model::summaryText(doc)};
}

int runBelmireGltf(gmf::Ui& ui, const gmf::Options& options) {
    std::optional<std::string> inputPath =
        ui.chooseFile({false, "Select glTF File to import:", "glTF File (*.glb;*.gltf)", "*.glb;*.gltf"});
    std::optional<std::string> outputPath =
        ui.chooseFile({true, "Select Binary GMF File destination:", "Binary GMF File (*.gmf)", "*.gmf"});
    if (!inputPath || !outputPath) {
        std::fputs("belmire: no input or no output file was chosen\n", stderr);
        return 1;
    }
    // With the model on standard output, every message goes to standard error.
    std::FILE* consoleStream = *outputPath == "-" ? stderr : stdout;
    gmf::WatchingUi watched(ui);
    gltf::ImportOptions o = importOptionsOf(options);
    o.leaveForExit = true;
    gmf::ConversionOutcome outcome =
        importGltfFile({*inputPath, *outputPath, options.settings}, o, watched, [&](std::string_view s) {
            gmf::writeToConsole(consoleStream, s);
            std::fflush(consoleStream);
        });
    // A failure is said on standard error too, where >/dev/null does not hide it.
    if (outcome.status != 0 && consoleStream != stderr)
        std::fprintf(stderr, "belmire: %s\n", outcome.reason.c_str());
    return outcome.status;
}

int runBelmireGltfInfo(gmf::Ui& ui, const gmf::Options& options) {
    std::optional<std::string> inputPath =
        ui.chooseFile({false, "Select glTF File to import:", "glTF File (*.glb;*.gltf)", "*.glb;*.gltf"});
    if (!inputPath) {
        std::fputs("belmire: no input file was chosen\n", stderr);
        return 1;
    }
    const gltf::ImportOptions o = importOptionsOf(options);
    return gmf::printSummary(*inputPath, options, ui,
                             [o](const gmf::ConversionJob& job, bool json, gmf::Ui& u,
                                 const gmf::ConsoleSink& c) { return summarizeGltfFile(job, o, json, u, c); })
        .status;
}

int runBelmireGltfBatch(const gmf::Options& options) {
    const gltf::ImportOptions o = importOptionsOf(options);
    return gmf::runProgramBatch(
        "belmire", options, [o](const gmf::ConversionJob& job, gmf::Ui& ui, const gmf::ConsoleSink& console) {
            return importGltfFile(job, o, ui, console);
        });
}

int runBelmireGltfInfoBatch(const gmf::Options& options) {
    const gltf::ImportOptions o = importOptionsOf(options);
    return gmf::runSummaryBatch(
        "belmire", options,
        [o](const gmf::ConversionJob& job, bool json, gmf::Ui& ui, const gmf::ConsoleSink& c) {
            return summarizeGltfFile(job, o, json, ui, c);
        });
}

}  // namespace belmire
