#include "front/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "gmf_revision.h"  // GMF_REVISION, written at build time (cmake/revision.cmake)
#include "platform/io/utf8_path.h"
#include "platform/threads/thread_pool.h"

#ifdef _WIN32
#include "platform/win32/ui_win32.h"
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace gmf {

namespace {

// "ardune 1.0.0", with the commit it was built from when built from a git checkout.
std::string versionLine(const char* name) {
    std::string line = std::string(name) + " " + GMF_VERSION;
    if constexpr (sizeof(GMF_REVISION) > 1) line += " (git " GMF_REVISION ")";
    return line;
}

std::string usageLine(const char* name) {
    return std::string("Usage: ") + name + " [options] [INPUT [OUTPUT]]\n       " + name +
           " [options] -o DIR INPUT...\n       " + name + " [options] --info INPUT...\n";
}

enum class SlashOption { None, Help, Version, Unknown };

// The options as Windows programs take them: "/?" everywhere; on Windows also "/h", "/help" and
// "/version" in any case, and any other "/word" (letters, digits and "-" only) is an option
// unless it names a file.
SlashOption slashOption(std::string_view arg) {
    if (arg == "/?") return SlashOption::Help;
#ifdef _WIN32
    if (arg.size() < 2 || arg[0] != '/') return SlashOption::None;
    std::string word;
    for (char c : arg.substr(1)) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!plain) return SlashOption::None;
        word += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (word == "h" || word == "help") return SlashOption::Help;
    if (word == "version") return SlashOption::Version;
    return SlashOption::Unknown;
#else
    return SlashOption::None;
#endif
}

// The options whose value is the next argument.
bool takesValue(std::string_view arg) {
    return arg == "-o" || arg == "--output-dir" || arg == "-j" || arg == "--jobs" || arg == "--suffix";
}

}  // namespace

namespace {

// One line of the help broken into lines of at most width where it has blanks to break at; the
// lines after the first begin at indent.
std::string wrapLine(std::string_view line, std::size_t width) {
    std::size_t indent = line.find_first_not_of(' ');
    if (line.size() <= width || indent == std::string_view::npos) return std::string(line);
    // An option's description goes on under its first words, after the names and their blanks.
    if (std::size_t gap = line.find("  ", indent); gap != std::string_view::npos) {
        std::size_t text = line.find_first_not_of(' ', gap);
        if (text != std::string_view::npos && text + 20 <= width) indent = text;
    }
    std::string out;
    std::string_view rest = line;
    std::size_t lead = 0;  // the blanks already written before rest on its line
    while (lead + rest.size() > width) {
        std::size_t cut = rest.rfind(' ', width - lead);
        if (cut == std::string_view::npos || cut == 0) cut = rest.find(' ', width - lead);  // a long word
        if (cut == std::string_view::npos) break;
        out.append(rest.substr(0, cut));
        out += '\n';
        rest.remove_prefix(cut);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        out.append(indent, ' ');
        lead = indent;
    }
    out.append(rest);
    return out;
}

void printHelp(const CLI::App& app) {
    std::cout << wrapHelp(app.help(), consoleWidth());
}

}  // namespace

std::string wrapHelp(std::string_view help, std::size_t width) {
    if (width < 20) return std::string(help);
    std::string out;
    for (std::size_t start = 0;;) {
        const std::size_t end = help.find('\n', start);
        out += wrapLine(
            help.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start), width);
        if (end == std::string_view::npos) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

std::size_t consoleWidth() {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
    // A line that fills the window to its last column moves the cursor on by itself: one less.
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left);
#else
    winsize size{};
    if (!isatty(STDOUT_FILENO) || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
#endif
}

int usageError(const ProgramInfo& info, std::string_view message) {
    std::cerr << info.name << ": " << message << "\n"
              << usageLine(info.name) << "Run with --help for more information.\n";
    return kExitUsage;
}

std::optional<int> missingPathWithoutTerminal(const Options& options, const ProgramInfo& info) {
    // --info reads one file and writes none.
    if (options.batch() || options.paths.size() >= (options.info ? 1u : 2u)) return std::nullopt;
    bool stdinIsModel = !options.paths.empty() && options.paths.front() == "-";
    if (!stdinIsModel && isTerminal(stdin)) return std::nullopt;
    return usageError(
        info, std::string(options.paths.empty() ? "no INPUT and no OUTPUT given" : "no OUTPUT given") +
                  (stdinIsModel ? " (standard input is the model)" : " and no terminal to ask on"));
}

std::variant<Options, int> parseCommandLine(int argc, const char* const* argv, const ProgramInfo& info) {
    CLI::App app{info.description, info.name};
    app.set_version_flag("--version", versionLine(info.name));

    Options options;
    std::vector<std::string> paths;
    bool yes = false, no = false;
    app.add_flag("-q,--quiet", options.settings.quiet, "Print only failures (and questions)");
    if (info.takesAnswers) {
        auto* yesFlag = app.add_flag("-y,--yes", yes, "Answer Yes to every question (ignore and continue)");
        app.add_flag("-n,--no", no, "Answer No to every question (stop at the first one)")->excludes(yesFlag);
    }
    app.add_option("-j,--jobs", options.jobs,
                   "Worker threads (default: the cores the process may use; also set by " +
                       std::string(kJobsVariable) + ")")
        ->check(CLI::Range(1u, kMaxJobs))
        ->option_text("N");
    auto* infoFlag =
        app.add_flag("--info", options.info,
                     "Print a summary of the model (scene, materials and their textures, objects "
                     "and their counts, totals, bounding box) and write no file. With several INPUTs "
                     "or a folder (its *.gmf files), one summary after another, each after a line "
                     "\"File INPUT\"");
    app.add_flag("--json", options.json,
                 "With --info: the summary as one JSON document; with several INPUTs or a folder, one "
                 "array with an element {\"file\", \"summary\"} (or {\"file\", \"error\"}) for each")
        ->needs(infoFlag);
    if (info.writesGltf) {
        auto* gltfFlag =
            app.add_flag("--gltf", options.gltf,
                         "Write OUTPUT as binary glTF 2.0 (.glb) instead of the text. Vertex positions are "
                         "taken as stored, in model space (the node transform already applied), and each "
                         "node's transform is kept in its extras; the format's Z-up becomes glTF's Y-up "
                         "through one rotation on the root node. Texture files are referenced by name, "
                         "not embedded. With -o DIR, each INPUT becomes DIR/NAME.glb")
                ->excludes(infoFlag);
        app.add_flag("--local-positions", options.localPositions,
                     "With --gltf: take vertex positions as local to their node, and give each node its "
                     "transform relative to its parent's")
            ->needs(gltfFlag);
    }
    if (info.readsGltf) {
        auto* gltfFlag =
            app.add_flag("--gltf", options.gltfInput,
                         "Read INPUT as glTF 2.0 (.glb, or .gltf with its files beside it or data URIs) and "
                         "write the binary model: glTF's Y-up becomes the format's Z-up, node world matrices "
                         "the node transforms, meshes are welded into the format's lists, and the fields "
                         "that ardune --gltf keeps in extras come back. With -o DIR, each INPUT becomes "
                         "DIR/NAME.gmf, and a folder means its *.glb and *.gltf files; with --info, the "
                         "summary of the model it would write");
        app.add_option("--scene", options.gltfScene, "With --gltf: import scene N (default: the file's own)")
            ->check(CLI::NonNegativeNumber)
            ->option_text("N")
            ->needs(gltfFlag);
        app.add_option("--scale", options.gltfScale, "With --gltf: multiply positions by S (default 1)")
            ->check(CLI::PositiveNumber)
            ->option_text("S")
            ->needs(gltfFlag);
        app.add_option("--light-scale", options.lightScale,
                       "With --gltf: multiply light intensities by K where no extras hold them (default 1)")
            ->check(CLI::NonNegativeNumber)
            ->option_text("K")
            ->needs(gltfFlag);
        app.add_option("--textures", options.textures,
                       "With --gltf: write embedded images beside the output as OUTPUT-NAME_N.png (extract, "
                       "the default) or only name them (reference)")
            ->check(CLI::IsMember({"extract", "reference"}))
            ->option_text("extract|reference")
            ->needs(gltfFlag);
        app.add_option("--texture-prefix", options.texturePrefix,
                       "With --gltf: put P before every texture file name written into the model (and "
                       "extract the images into that folder beside the output)")
            ->option_text("P")
            ->needs(gltfFlag);
        app.add_flag("--ignore-extras", options.ignoreExtras,
                     "With --gltf: do not read the fields that ardune --gltf keeps in extras")
            ->needs(gltfFlag);
    }
    if (info.writesFloats)
        app.add_flag("--exact-floats", options.settings.exactFloats,
                     "Write each float that six decimals do not keep in the shortest form that reads back "
                     "exactly (\"1e-07\", \"0.33333334\"); the others as six decimals");
    if (info.warns)
        app.add_flag("--strict", options.settings.strict,
                     "Take every warning (a value read other than the line says: a default, a zero for a "
                     "missing number, a wrapped integer, a keyword matched by its leading characters) as a "
                     "failure: the file fails with the first one and its output is left as it was");
    app.add_flag("-f,--force", options.settings.force,
                 std::string("Replace an output file that is itself a ") +
                     (info.takesAnswers ? "text (GMA)" : "binary (GMI)") + " model");
    auto* outputDir =
        app.add_option(
               "-o,--output-dir", options.outputDir,
               std::string("Convert every INPUT into DIR under its own name") +
                   (info.readsText ? " (a .txt before .gmf dropped: ship.txt.gmf becomes ship.gmf)" : "") +
                   "; a folder INPUT means its *.gmf files")
            ->option_text("DIR");
    app.add_option("--suffix", options.suffix,
                   std::string("With -o DIR: add S to each output's name before its extension (") +
                       (info.readsText ? "--suffix .bin: ship.txt.gmf becomes ship.bin.gmf"
                                       : "--suffix .txt: ship.gmf becomes ship.txt.gmf") +
                       "), so that DIR may be the inputs' own folder")
        ->option_text("S")
        ->needs(outputDir);
    app.add_flag("-v,--verbose", options.verbose,
                 "In a batch (-o, or --info with several INPUTs): each file's progress lines and messages");
    app.add_option("PATHS", paths,
#ifdef _WIN32
                   "INPUT OUTPUT (when missing, chosen in the system's dialogs, or asked for on the "
                   "terminal without a window session or with --no-dialogs; - is standard input or "
                   "output), or with -o or --info the inputs"
#else
                   "INPUT OUTPUT (asked for on a terminal when missing; - is standard input or output), "
                   "or with -o or --info the inputs"
#endif
    );
    app.footer(usageLine(info.name) +
               "\nExit status: 0 on success, 1 when a conversion fails, 2 for a usage error.\n"
               "The output file is replaced only when the conversion succeeds, keeping its permissions.");
    app.add_flag("--no-dialogs", options.noDialogs,
                 "Never show the system's dialogs (Windows): ask for missing paths on the terminal");
    // A path may begin with "/" (an absolute path, not a Windows-style option); "/?" is the help.
    app.allow_windows_style_options(false);

    // The help or the version alone, the usual way to ask for them, is answered without the parse,
    // which answers them by throwing (a run's first exception costs more than a small conversion).
    if (argc == 2) {
        const std::string_view arg(argv[1]);
        if (arg == "-h" || arg == "--help") {
            printHelp(app);
            return 0;
        }
        if (arg == "--version") {
            // The line itself: app.version() asks the flag, which throws it.
            std::cout << versionLine(info.name) << "\n";
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--") break;
        switch (slashOption(arg)) {
            case SlashOption::Help:
                printHelp(app);
                return 0;
            case SlashOption::Version:
                std::cout << versionLine(info.name) << "\n";
                return 0;
            case SlashOption::Unknown:
                // The value of an option ("-o /out") is a path whatever it looks like.
                if (i > 1 && takesValue(argv[i - 1])) break;
                if (std::error_code ec; std::filesystem::exists(pathOf(std::string(arg)), ec)) break;
                return usageError(info, "unknown option " + std::string(arg) +
                                            " (a path beginning with / "
                                            "names no file here)");
            case SlashOption::None:
                break;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        printHelp(app);
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::cout << app.version() << "\n";
        return 0;
    } catch (const CLI::ParseError& e) {
        return usageError(info, e.what());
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
    if (!options.outputDir.empty()) {
        // A summary is printed, never written: several INPUTs need no folder.
        if (options.info) return usageError(info, "--info writes no file: give its INPUTs without -o DIR");
        if (paths.empty()) return usageError(info, "-o DIR needs at least one INPUT");
        options.inputs = paths;
#ifndef _WIN32
    } else if (paths.size() > 2 && !options.info) {
        return usageError(info, kSeveralPathsWithoutFolder);
#endif
    } else {
        // On Windows more than two paths are files dropped onto the program: the front decides
        // (front/front_choice).
        options.paths.assign(paths.begin(), paths.end());
    }
    options.answer = yes ? Answer::Yes : no ? Answer::No : Answer::Ask;
    options.dropTextSuffix = info.readsText;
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
