#include "belmire/info.h"

#include <cstdio>

#include "belmire/compiler.h"
#include "model/model.h"
#include "model/summary.h"
#include "platform/input_file.h"

namespace belmire {
namespace {

constexpr std::string_view kCompiledCaption = "Compiling successful! :)";
constexpr std::string_view kErrorCaption = "An error has occured!";

// Passes every dialog, question and box on, except the report that a file was compiled: none
// is written.
class NothingWrittenUi : public gmf::Ui {
public:
    explicit NothingWrittenUi(gmf::Ui& ui) : ui_(ui) {}
    std::optional<std::string> chooseFile(const gmf::FileDialog& d) override { return ui_.chooseFile(d); }
    void showMessage(std::string_view caption, std::string_view text, gmf::Icon icon) override {
        if (caption != kCompiledCaption) ui_.showMessage(caption, text, icon);
    }
    bool askYesNo(std::string_view caption, std::string_view text) override {
        return ui_.askYesNo(caption, text);
    }

private:
    gmf::Ui& ui_;
};

}  // namespace

int summarizeText(std::string_view text, bool json, gmf::Ui& ui, std::string& console, std::string& summary) {
    NothingWrittenUi quietUi(ui);
    std::string binary;
    const int status =
        compileModel(text, quietUi, console, [&](const std::string& b) -> std::optional<std::string> {
            binary = b;
            return std::nullopt;
        });
    if (status != 0) return status;
    try {
        const auto doc = model::summaryOf(model::readModel(binary));
        summary = json ? model::summaryJson(doc) : model::summaryText(doc);
    } catch (const model::DecodeError& e) {
        // The compiled binary is always one the reader takes; this is the guard if it is not.
        console += "The compiled model cannot be read back: " + e.consoleLine + "\n";
        return 1;
    }
    return 0;
}

int runBelmireInfo(gmf::Ui& ui, const gmf::Options& options) {
    std::string console, summary;
    std::optional<std::string> inputPath =
        ui.chooseFile({false, "Select ASCII GMF File to compile:", "ASCII GMF File (*.gmf)", "*.gmf"});
    int status = 1;
    if (!inputPath) {
        ui.showMessage(kErrorCaption, "No input file selected!", gmf::Icon::Warning);
    } else {
        std::string error;
        gmf::InputFile input;
        if (!input.open(*inputPath, error)) {
            ui.showMessage(kErrorCaption, "Cannot read the input file: " + error + "\n", gmf::Icon::Warning);
        } else {
            status = summarizeText(input.data(), options.json, ui, console, summary);
            // What the compilation met may be a change of the file while it was read.
            if (std::optional<std::string> changed = input.changedWhileRead()) {
                ui.showMessage(kErrorCaption, "Cannot read the input file: " + *changed + "\n",
                               gmf::Icon::Warning);
                summary.clear();
                status = 1;
            }
        }
    }
    console += summary;
    std::fwrite(console.data(), 1, console.size(), stdout);
    std::fflush(stdout);
    return status;
}

}  // namespace belmire
