#include "ardune/decompiler.h"
#include "ardune/views.h"
#include "front/command_line.h"
#include "front/front_choice.h"
#include "front/run_guard.h"
#include "front/summary_reporter.h"
#include "platform/io/temporary_files.h"
#include "platform/threads/thread_pool.h"
#ifdef _WIN32
#include "platform/win32/ui_win32.h"
#endif

namespace {

const gmf::ProgramInfo kInfo{
    .name = "ardune",
    .description =
        "Decompiles a binary GMF model file into its ASCII (text) form.\n"
#ifdef _WIN32
        "Paths not given are chosen in the system's file dialogs (with --no-dialogs,\n"
        "asked for on the terminal); files and folders dropped onto the program are\n"
        "converted into a folder chosen in the folder dialog.",
#else
        "Without paths, both files are asked for on the terminal.",
#endif
    .takesAnswers = false,
    .writesGltf = true,
    .writesFloats = true};

int run(int argc, char** argv) {
    auto parsed = gmf::parseCommandLine(gmf::commandLineArguments(argc, argv), kInfo);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const gmf::Options& options = std::get<gmf::Options>(parsed);
    gmf::setWorkerCount(options.jobs);
    gmf::installSignalHandlers();
    if (options.batch())
        return options.gltf ? ardune::runArduneGltfBatch(options) : ardune::runArduneBatch(options);
    if (gmf::summarisesMany(options)) return ardune::runArduneInfoBatch(options);
    auto program = options.info   ? ardune::runArduneInfo
                   : options.gltf ? ardune::runArduneGltf
                                  : ardune::runArdune;
    // The terminal, the system's dialogs, or files dropped onto the program (front/front_choice):
    // their batch is the text conversion's or, with --gltf, the .glb's. --info with several
    // inputs never comes here.
    gmf::ConvertFile batch = options.info   ? gmf::ConvertFile{}
                             : options.gltf ? ardune::glbConversion(options)
                                            : ardune::convertFile;
    return gmf::runProgram(
        options, kInfo,
        options.gltf ? "Select the folder for the glTF files:" : "Select the folder for the ASCII GMF files:",
        program, batch);
}

}  // namespace

// Whatever the run lets out ends as a message and status 1.
int main(int argc, char** argv) {
    gmf::openStandardStreams();  // before anything opens a file
#ifdef _WIN32
    gmf::Utf8Console console;  // paths and names are UTF-8 on the console too
#endif
    return gmf::statusOf([&] { return run(argc, argv); });
}
