#include <cstdio>

#include "ardune/decompiler.h"
#include "ardune/views.h"
#include "platform/command_line.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/thread_pool.h"
#include "platform/ui_terminal.h"
#ifdef _WIN32
#include "platform/ui_win32.h"
#endif

namespace {

const gmf::ProgramInfo kInfo{"ardune",
                             "Decompiles a binary GMF model file into its ASCII (text) form.\n"
#ifdef _WIN32
                             "Without paths, both files are chosen in the system's file dialogs.",
#else
                             "Without paths, both files are asked for on the terminal.",
#endif
                             false, true, true};

int run(int argc, char** argv) {
    auto parsed = gmf::parseCommandLine(gmf::commandLineArguments(argc, argv), kInfo);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const gmf::Options& options = std::get<gmf::Options>(parsed);
    gmf::setWorkerCount(options.jobs);
    gmf::installSignalHandlers();
    if (options.batch()) {
        if (options.info || options.gltf) {
            std::fprintf(stderr, "%s: -o DIR does not take --info or --gltf yet\n", kInfo.name);
            return gmf::kExitUsage;
        }
        return ardune::runArduneBatch(options);
    }
    auto program = options.info   ? ardune::runArduneInfo
                   : options.gltf ? ardune::runArduneGltf
                                  : ardune::runArdune;
#ifdef _WIN32
    // Started without paths (double-clicked): the system's dialogs and message boxes.
    if (options.paths.empty()) {
        gmf::Win32Ui ui(options.answer);
        return program(ui, options);
    }
#endif
    if (std::optional<int> usage = gmf::missingPathWithoutTerminal(options, kInfo)) return *usage;
    gmf::TerminalUi ui(options.paths, options.answer);
    ui.setQuiet(options.quiet);
    return program(ui, options);
}

}  // namespace

// Whatever the run lets out ends as a message and status 1.
int main(int argc, char** argv) {
    return gmf::statusOf([&] { return run(argc, argv); });
}
