#include "platform/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>
#include <string>

#include "gmf_revision.h"  // GMF_REVISION, written at build time (cmake/revision.cmake)
#include "platform/thread_pool.h"

#ifdef _WIN32
#include "platform/ui_win32.h"
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>
#endif

namespace gmf {

namespace {

// "ardune 1.0.0", with the commit it was built from when built from a git checkout.
std::string versionLine(const char* name) {
    std::string line = std::string(name) + " " + GMF_VERSION;
    if constexpr (sizeof(GMF_REVISION) > 1) line += " (git " GMF_REVISION ")";
    return line;
}

}  // namespace

std::variant<Options, int> parseCommandLine(int argc, const char* const* argv, const ProgramInfo& info) {
    CLI::App app{info.description, info.name};
    app.set_version_flag("--version", versionLine(info.name));

    Options options;
    std::string input, output;
    bool yes = false, no = false;
    app.add_flag("-q,--quiet", options.quiet, "Print no progress lines");
    if (info.takesAnswers) {
        auto* yesFlag = app.add_flag("-y,--yes", yes, "Answer Yes to every question (ignore and continue)");
        app.add_flag("-n,--no", no, "Answer No to every question (stop at the first one)")->excludes(yesFlag);
    }
    app.add_option("-j,--jobs", options.jobs,
                   "Worker threads (default: the cores the process may use; also set by " +
                       std::string(kJobsVariable) + ")")
        ->check(CLI::Range(1u, kMaxJobs));
    auto* infoFlag =
        app.add_flag("--info", options.info,
                     "Print a summary of the model (scene, materials and their textures, objects "
                     "and their counts, totals, bounding box) and write no file");
    app.add_flag("--json", options.json, "With --info: the summary as one JSON document")->needs(infoFlag);
    if (info.writesGltf) {
        auto* gltfFlag =
            app.add_flag("--gltf", options.gltf,
                         "Write OUTPUT as binary glTF 2.0 (.glb) instead of the text. Vertex positions are "
                         "taken as stored, in model space (the node transform already applied), and each "
                         "node's transform is kept in its extras; the format's Z-up becomes glTF's Y-up "
                         "through one rotation on the root node. Texture files are referenced by name, "
                         "not embedded")
                ->excludes(infoFlag);
        app.add_flag("--local-positions", options.localPositions,
                     "With --gltf: take vertex positions as local to their node, and give each node its "
                     "transform relative to its parent's")
            ->needs(gltfFlag);
    }
    if (info.writesFloats)
        app.add_flag("--exact-floats", options.exactFloats,
                     "Write each float that six decimals do not keep in the shortest form that reads back "
                     "exactly (\"1e-07\", \"0.33333334\"); the others as six decimals");
    app.add_option("INPUT", input, "Input file; asked for on the terminal when missing");
    app.add_option("OUTPUT", output, "Output file; asked for on the terminal when missing");
    app.footer(
        "Exit status: 0 on success, 1 when the conversion fails, 2 for a usage error.\n"
        "The output file is replaced only when the conversion succeeds.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::cout << app.version() << "\n";
        return 0;
    } catch (const CLI::ParseError& e) {
        std::cerr << info.name << ": " << e.what() << "\nRun with --help for more information.\n";
        return kExitUsage;
    }
    if (!app.count("--jobs")) {
        const char* variable = std::getenv(kJobsVariable);
        if (variable && *variable) {
            std::optional<unsigned> jobs = parseJobs(variable);
            if (!jobs) {
                std::cerr << info.name << ": " << kJobsVariable << " must be a whole number from 1 to "
                          << kMaxJobs << ", not \"" << variable << "\"\n";
                return kExitUsage;
            }
            options.jobs = *jobs;
        }
    }
    if (app.count("INPUT")) options.paths.push_back(input);
    if (app.count("OUTPUT")) options.paths.push_back(output);
    options.answer = yes ? Answer::Yes : no ? Answer::No : Answer::Ask;
    return options;
}

std::variant<Options, int> parseCommandLine(const std::vector<std::string>& args, const ProgramInfo& info) {
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return parseCommandLine(static_cast<int>(args.size()), argv.data(), info);
}

std::vector<std::string> commandLineArguments(int argc, const char* const* argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    int n = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n)) {
        for (int i = 0; i < n; ++i) args.push_back(toUtf8(wide[i]));
        LocalFree(wide);
        return args;
    }
#endif
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

}  // namespace gmf
