// Running the two programs in-process over memory, and as processes over files.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "belmire/compiler.h"
#include "tests/support/scripted_ui.h"

namespace testing_support {

struct DecompileRun {
    int status = -1;
    std::string text;
    std::string console;
    ScriptedUi ui;
    std::string endsEarly;  // the notice of an input that ends where a whole file goes on
};
// exactFloats: as with --exact-floats.
DecompileRun decompileBytes(std::string_view binary, bool exactFloats = false);
// The .glb that ardune --gltf (with --local-positions when asked) makes of a binary model; a failed
// conversion fails the test.
std::string glbOf(std::string_view binary, bool localPositions = false);

struct CompileRun {
    int status = -1;
    std::string binary;  // set on success only: the output is written once, at the end
    std::string console;
    ScriptedUi ui;
    std::string warnings;                  // every warning's lines, in order
    std::vector<std::string> warningList;  // the same, one warning each
    std::size_t warningCount = 0;
};
// answers: the replies to the questions in order; defaultAnswer once they run out.
CompileRun compileText(std::string_view text, std::deque<bool> answers = {}, bool defaultAnswer = false);

// An encoder run over a fragment of text: a Compiler ready to call one read* function on.
struct Fragment {
    explicit Fragment(std::string_view text, std::deque<bool> answers = {}, int indentDepth = 0);
    std::string text;
    ScriptedUi ui;
    belmire::Compiler c;
    std::string bytes() const { return c.out.bytes(); }
};

// The smallest text model: the header, an empty scene, no materials and no objects.
inline const std::string kMinimalText =
    "GMA\n*GABRIEL_ASCIIEXPORT\t1\n*MODEL_TYPE\tBasic Model\n"
    "*SCENE\n{\n\t*SCENE_FILENAME\tx\n\t*SCENE_FIRSTFRAME\t0\n\t*SCENE_LASTFRAME\t100\n"
    "\t*SCENE_FRAMESPEED\t30\n\t*SCENE_TICKSPERFRAME\t160\n\t*SCENE_BACKGROUND_STATIC\t0x000000\n"
    "\t*SCENE_AMBIENT_STATIC\t0x191919\n}\n"
    "*MATERIAL_LIST\n{\n\t*MATERIAL_COUNT\t0\n}\n*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t0\n}";

struct ProcessResult {
    int status = -1;
    std::string out;
    std::string err;
};
// Runs an executable with arguments (quoted for the platform: any UTF-8 path works) and the
// given standard input; captures both output streams, with their line ends as "\n".
ProcessResult runProcess(const std::string& exe, const std::vector<std::string>& args,
                         std::string_view stdinText = "");

// path with the platform's one kind of slash (backslashes on Windows), as the batches show paths.
std::string nativeSlashes(std::string path);

// A fresh directory, removed with its contents at the end of the scope.
class TempDir {
public:
    TempDir();
    // In folder (the system's temporary folder when empty).
    explicit TempDir(const std::string& folder);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // root/name, with the platform's slashes (backslashes on Windows, as the programs show paths).
    std::string path(std::string_view name) const;
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

// A folder on a memory file system (tmpfs) to make TempDirs in, or empty where there is none.
std::string memoryFileSystem();

std::string readFile(const std::string& path);
// A file written in text mode, with the platform's line end (CR LF on Windows) back to "\n".
std::string readTextFile(const std::string& path);
void writeFile(const std::string& path, std::string_view data);
bool fileExists(const std::string& path);
// Every file under root by its path relative to root ("/" between folders), with its bytes.
std::map<std::string, std::string> fileTree(const std::string& root);

}  // namespace testing_support
