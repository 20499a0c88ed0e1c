/*
 * Starts belmire from the command line: parses the arguments, builds a terminal interface from the
 * options and returns runBelmire's result as the exit status.
 */
#include "belmire/compiler.h"
#include "platform/command_line.h"
#include "platform/ui_terminal.h"

int main(int argc, char** argv) {
    auto parsed = gmf::parseCommandLine(argc, argv,
                                        {"belmire",
                                         "Compiles an ASCII (text) GMF model file into its binary form.\n"
                                         "Without paths, both files are asked for on the terminal.",
                                         true});
    // An int in place of options is already the exit status, so nothing is compiled.
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const gmf::Options& options = std::get<gmf::Options>(parsed);
    gmf::TerminalUi ui(options.paths, options.answer);
    return belmire::runBelmire(ui, options);
}
