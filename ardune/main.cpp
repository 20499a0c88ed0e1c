#include "ardune/decompiler.h"
#include "platform/command_line.h"
#include "platform/ui_terminal.h"

int main(int argc, char** argv) {
    auto parsed = gmf::parseCommandLine(argc, argv,
                                        {"ardune",
                                         "Decompiles a binary GMF model file into its ASCII (text) form.\n"
                                         "Without paths, both files are asked for on the terminal.",
                                         false});
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const gmf::Options& options = std::get<gmf::Options>(parsed);
    gmf::TerminalUi ui(options.paths, options.answer);
    return ardune::runArdune(ui, options);
}
