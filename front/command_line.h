// The command line both programs share: [options] [INPUT [OUTPUT]].
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/ui/ui_terminal.h"

namespace gmf {

// What every conversion of a run is told, one file or many: carried from the command line to a
// batch and to each file's job as one.
struct ConversionSettings {
    bool quiet = false;        // no progress lines
    bool force = false;        // replace a model file of the form the program reads
    bool exactFloats = false;  // --exact-floats (ardune)
    bool strict = false;       // --strict: belmire's warnings fail the file
};

struct Options {
    std::deque<std::string> paths;  // INPUT, OUTPUT: the answers to the two file dialogs (or
                                    // several files dropped onto the program, on Windows)
    ConversionSettings settings;    // -q / --quiet, -f / --force, --exact-floats, --strict
    Answer answer = Answer::Ask;    // --yes / --no
    unsigned jobs = 0;              // -j / GMF_JOBS: worker threads; 0 for the default
    bool info = false;              // --info: a summary on standard output, no output file
    bool json = false;              // --json: the summary as JSON
    bool gltf = false;              // --gltf: binary glTF instead of the other form (ardune)
    bool localPositions = false;    // --local-positions: with --gltf
    // belmire --gltf: INPUT is glTF 2.0, imported into the binary form.
    bool gltfInput = false;
    int gltfScene = -1;                // --scene N
    double gltfScale = 1;              // --scale S
    double lightScale = 1;             // --light-scale K
    std::string textures = "extract";  // --textures extract|reference
    std::string texturePrefix;         // --texture-prefix P
    bool ignoreExtras = false;         // --ignore-extras

    // Files and folders (see front/batch.h).
    std::vector<std::string> inputs;  // with -o: every path given
    std::string outputDir;            // -o / --output-dir; empty: the INPUT OUTPUT form
    bool verbose = false;             // a batch's progress lines and messages
    std::string suffix;               // --suffix: added to each batch output's name before its extension
    bool dropTextSuffix = false;      // a batch output's name loses a ".txt" before ".gmf" (belmire)
    bool batch() const { return !outputDir.empty(); }
    bool noDialogs = false;  // --no-dialogs: the terminal stand-in even on Windows
};

struct ProgramInfo {
    const char* name;
    const char* description;
    bool takesAnswers;          // --yes and --no
    bool writesGltf = false;    // --gltf and --local-positions
    bool writesFloats = false;  // --exact-floats
    bool warns = false;         // --strict
    bool readsGltf = false;     // --gltf as the input's form, and the import's options
    bool readsText = false;     // the program reads the text form (belmire), not the binary
};

inline constexpr int kExitUsage = 2;

// Options to run with (jobs from -j, else from the GMF_JOBS environment variable), or the exit status to end
// with at once (0 after --help or --version, 2 for a usage error, with the message already printed).
std::variant<Options, int> parseCommandLine(int argc, const char* const* argv, const ProgramInfo& info);
std::variant<Options, int> parseCommandLine(const std::vector<std::string>& args, const ProgramInfo& info);

// Without a terminal to ask on, a path the command line does not give is a usage error: the
// message and the usage line on standard error, and the exit status to end with. Also when
// standard input is the model ("-"). nullopt: the paths are given, or can be asked for. Called
// where no dialog will ask (the terminal front).
std::optional<int> missingPathWithoutTerminal(const Options& options, const ProgramInfo& info);
// More than two paths and no -o DIR (and, on Windows, no dialogs to take them as dropped files).
inline constexpr std::string_view kSeveralPathsWithoutFolder =
    "more than two paths: to convert several files, give the output folder with -o DIR";

// The help text with each line longer than width broken between words, the rest of an option's
// description under its first line (at the column where it begins); width 0 leaves it as it is.
std::string wrapHelp(std::string_view help, std::size_t width);
// The width of the console or terminal standard output is, in characters (a Windows console's
// less one); 0 when it is neither.
std::size_t consoleWidth();

// Prints "<program>: <what>" and the pointer to --help on standard error; returns kExitUsage.
int usageError(const ProgramInfo& info, std::string_view what);

// The program's arguments in UTF-8, the program name first. On Windows they come from the wide
// command line: argv holds them in the ANSI code page, where a name outside it is lost.
std::vector<std::string> commandLineArguments(int argc, const char* const* argv);

}  // namespace gmf
