#include "belmire/compiler.h"
#include "belmire/gltf_import.h"
#include "belmire/info.h"
#include "front/command_line.h"
#include "front/front_choice.h"
#include "front/run_guard.h"
#include "front/summary_reporter.h"
#include "platform/io/temporary_files.h"
#include "platform/threads/thread_pool.h"
#ifdef _WIN32
#include "platform/win32/ui_win32.h"
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

const gmf::ProgramInfo kInfo{
    .name = "belmire",
    .description =
        "Compiles an ASCII (text) GMF model file into its binary form.\n"
#ifdef _WIN32
        "Paths not given are chosen in the system's file dialogs (with --no-dialogs,\n"
        "asked for on the terminal); files and folders dropped onto the program are\n"
        "converted into a folder chosen in the folder dialog.",
#else
        "Without paths, both files are asked for on the terminal.",
#endif
    .takesAnswers = true,
    .warns = true,
    .readsGltf = true,
    .readsText = true};

int run(int argc, char** argv) {
    auto parsed = gmf::parseCommandLine(gmf::commandLineArguments(argc, argv), kInfo);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const gmf::Options& options = std::get<gmf::Options>(parsed);
    gmf::setWorkerCount(options.jobs);
    gmf::installSignalHandlers();
    if (options.gltfInput) {
        if (options.batch()) return belmire::runBelmireGltfBatch(options);
        if (gmf::summarisesMany(options)) return belmire::runBelmireGltfInfoBatch(options);
        return gmf::runProgram(options, kInfo, "Select the folder for the Binary GMF files:",
                               options.info ? belmire::runBelmireGltfInfo : belmire::runBelmireGltf,
                               gmf::ConvertFile{});
    }
    if (options.batch()) return belmire::runBelmireBatch(options);
    if (gmf::summarisesMany(options)) return belmire::runBelmireInfoBatch(options);
    auto program = options.info ? belmire::runBelmireInfo : belmire::runBelmire;
    // The terminal, the system's dialogs, or files dropped onto the program (front/front_choice).
    // The batch of dropped files is the compilation's; --info with several inputs never comes
    // here.
    gmf::ConvertFile batch = options.info ? gmf::ConvertFile{} : belmire::convertFile;
    return gmf::runProgram(options, kInfo, "Select the folder for the Binary GMF files:", program, batch);
}

}  // namespace

// Whatever the run lets out ends as a message and status 1.
int main(int argc, char** argv) {
    gmf::openStandardStreams();  // before anything opens a file
#ifdef __GLIBC__
    // Blocks of 128 KiB and more (the binary's blocks, the parts' writers, the mesh lists) are
    // mapped each and unmapped when freed. glibc otherwise raises that bound to the largest block
    // freed so far, and the blocks after it stay in the threads' heaps once freed: with many
    // threads the written binary would stay resident beside the mapped output read back.
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
#endif
#ifdef _WIN32
    gmf::Utf8Console console;  // paths and names are UTF-8 on the console too
#endif
    return gmf::statusOf([&] { return run(argc, argv); });
}
