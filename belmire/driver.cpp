#include <cstdio>
#include <new>

#include "belmire/compiler.h"
#include "common/model_form.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "platform/terminal_text.h"

namespace belmire {
namespace {

constexpr std::string_view kErrorCaption = "An error has occured!";

int compileWhole(std::string_view text, gmf::Ui& ui, std::string& console, const CommitBlocks& commit,
                 std::string_view inputName);

}  // namespace

int readHeader(Compiler& c) {
    // A byte-order mark before the first word (Windows editors save one) is not part of it.
    if (c.in.position() == 0 && c.in.text().starts_with(gmf::kUtf8ByteOrderMark))
        c.in.advance(gmf::kUtf8ByteOrderMark.size());
    std::string_view magic = c.in.readWord();
    c.in.skipWhiteSpace();
    if (magic.substr(0, 3) != "GMA") {
        c.console += "readHeader(): GMA header not found!\n";
        if (gmf::isBinaryModel(c.in.text())) c.console += gmf::kBinaryGivenToCompiler;
        return 1;
    }
    c.out.writeBytes("GMI");
    std::int32_t version = readInt(c, "*GABRIEL_ASCIIEXPORT");
    std::string_view modelType = readString(c, "*MODEL_TYPE");
    c.out.writeInt32(version);
    if (modelType != "Basic Model") {
        c.console += "readHeader(): *MODEL_TYPE is not \"Basic Model\"!\n";
        return 1;
    }
    c.out.writeUInt32(gmf::ChunkType::MODEL_TYPE.type);
    c.out.writeUInt32(gmf::ChunkType::MODEL_TYPE.version);
    c.out.writeInt32(gmf::kBasicModel);
    return 0;
}

int compileModel(std::string_view text, gmf::Ui& ui, std::string& console, const CommitOutput& commit,
                 std::string_view inputName) {
    CommitBlocks joined;
    if (commit) joined = [&](const ChunkWriter& binary) { return commit(binary.bytes()); };
    return compileModelBlocks(text, ui, console, joined, inputName);
}

int compileModelBlocks(std::string_view text, gmf::Ui& ui, std::string& console, const CommitBlocks& commit,
                       std::string_view inputName) {
    // An allocation failure anywhere in the compilation ends it as an abort does; the output,
    // never committed, is left as it was.
    try {
        return compileWhole(text, ui, console, commit, inputName);
    } catch (const std::bad_alloc&) {
        ui.showMessage(kErrorCaption, "Not enough memory to compile the file!\n", gmf::Icon::Warning);
        return 1;
    }
}

namespace {

int compileWhole(std::string_view text, gmf::Ui& ui, std::string& console, const CommitBlocks& commit,
                 std::string_view inputName) {
    Compiler c{LineReader(text), ChunkWriter(), ui, {}, 0, true, 0};
    c.inputName = inputName;
    try {
        int status = readHeader(c);
        console += c.console;
        if (status != 0) return 1;
        readScene(c);
        readNothing(c, "*MATERIAL_LIST");
        readMaterialList(c);
        readObjectList(c);
        if (commit) {
            if (std::optional<std::string> error = commit(c.out)) {
                c.inputOpen = false;
                abortCompilation(c, "Cannot write the output file: " + *error + "\n", kErrorCaption);
            }
        }
    } catch (const CompileAborted&) {
        return 1;
    }
    // The binary is in place: a report that fails for want of memory does not make it a failure.
    try {
        ui.showMessage("Compiling successful! :)", "The file has been compiled successfully!",
                       gmf::Icon::Information);
    } catch (const std::bad_alloc&) {
    }
    return 0;
}

}  // namespace

int runBelmire(gmf::Ui& ui, const gmf::Options& options) {
    (void)options;
    std::string console;
    auto report = [&] {
        gmf::writeToConsole(stdout, console);
        std::fflush(stdout);
    };
    // With no input open there is nothing to dump: the box alone.
    auto fail = [&](std::string_view text) {
        ui.showMessage(kErrorCaption, text, gmf::Icon::Warning);
        return 1;
    };
    std::optional<std::string> inputPath =
        ui.chooseFile({false, "Select ASCII GMF File to compile:", "ASCII GMF File (*.gmf)", "*.gmf"});
    if (!inputPath) return fail("No input file selected!");
    std::optional<std::string> outputPath =
        ui.chooseFile({true, "Select Binary GMF File destination:", "Binary GMF File (*.gmf)", "*.gmf"});
    if (!outputPath) return fail("No output file selected!");

    std::string error;
    gmf::InputFile input;
    if (!input.open(*inputPath, error)) return fail("Cannot read the input file: " + error + "\n");
    // The output is kept only when the input stayed as it was while it was read.
    struct InputChanged {
        std::string why;
    };
    int status = 1;
    try {
        status = compileModelBlocks(
            input.data(), ui, console,
            [&](const ChunkWriter& binary) -> std::optional<std::string> {
                if (std::optional<std::string> changed = input.changedWhileRead())
                    throw InputChanged{*changed};
                gmf::AtomicOutputFile file;
                std::string why;
                if (!file.open(*outputPath, false, why)) return why;
                bool written = true;
                binary.forEachBlock([&](std::string_view block) { written = written && file.write(block); });
                if (!written) return "cannot write " + *outputPath;
                if (!file.commit(why)) return why;
                return std::nullopt;
            },
            *inputPath);
    } catch (const InputChanged& e) {
        report();
        return fail("Cannot read the input file: " + e.why + "\n");
    }
    report();
    // What the compilation met may be the change itself: the reason is the change.
    if (status != 0)
        if (std::optional<std::string> changed = input.changedWhileRead())
            return fail("Cannot read the input file: " + *changed + "\n");
    return status;
}

}  // namespace belmire
