// How a run meets its user: the terminal, the system's dialogs, or a batch of files dropped onto
// the program. The choice and the dropped-files flow are plain logic over a Ui, the same on
// every platform; only Windows has the dialogs that make them reachable.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "front/batch.h"
#include "front/command_line.h"
#include "front/dialog_session.h"
#include "platform/ui/ui.h"

namespace gmf {

enum class Front {
    Terminal,      // paths from the command line, the rest asked on the terminal
    Dialogs,       // paths from the command line, the rest asked in the system's dialogs
    DroppedFiles,  // several inputs: a folder is asked, then all are converted into it
    TooManyPaths,  // several paths and no dialogs to make sense of them: a usage error
};

struct LaunchContext {
    // The system's dialogs can be shown: Windows, in a window session (--no-dialogs aside).
    bool dialogs = false;
    // The program has its console to itself: started from the desktop (a double-click or files
    // dropped onto it), not from a shell.
    bool ownConsole = false;
    // Whether a path names an existing file (two dropped files are two inputs, not input and
    // output).
    std::function<bool(const std::string&)> isFile;
    // Whether a path names an existing folder (a dropped folder is a batch of its files).
    std::function<bool(const std::string&)> isFolder;
};

Front chooseFront(const Options& options, const LaunchContext& context);

// The dropped-files flow: one folder dialog (folderTitle), then the batch of convert into the
// chosen folder (front/batch.h: a folder stands for its files of options.extension, the plan is
// checked whole before anything is written, the files are converted on the worker pool), its lines
// on the console as in any batch, and one box (caption): the counts and the first failures, or why
// the plan was refused. Questions are asked in ui, one at a time, unless options.answer gives
// them. Returns the exit status: 0 when every file converted, 1 otherwise (a cancelled folder
// dialog among them).
int convertDroppedFiles(Ui& ui, std::string_view caption, std::string_view folderTitle,
                        const std::vector<std::string>& inputs, BatchOptions options,
                        const ConvertFile& convert);

// The summary box's text; at most `listed` failures are named, the rest counted.
std::string batchSummary(const BatchResult& result, std::string_view outputDir, std::size_t listed = 5);

// A conversion of one file through the program's own driver, its Ui answering the file dialogs.
using RunProgram = std::function<int(Ui& ui, const Options& options)>;

// The program a dialogs' session runs (front/dialog_session.h): the form it reads, the program
// of the other form, and the save dialog's suggested name, the one its output takes beside the
// input (besideNaming).
SessionProgram sessionProgramOf(const ProgramInfo& info, const Options& options);
// The names of outputs written beside their inputs: ardune adds ".txt" before ".gmf", belmire
// drops it (and adds ".bin" where the name has none); NAME.glb with --gltf.
OutputNaming besideNaming(const ProgramInfo& info, const Options& options);

// One file's run in the dialogs (double-clicked, one file dropped): run through a
// DialogSession over dialogs, whose last box ends it. Returns the exit status; 1 when a file
// dialog was cancelled or the input is of the other form.
int runInDialogs(Ui& dialogs, const SessionProgram& program, const Options& options, const RunProgram& run);

// The program's run once its command line is read: the front chosen for this platform and
// session, then run (or, for dropped files, the folder dialog, the batch of convert and the
// summary box; an empty convert makes them a usage error). folderTitle is the folder dialog's
// title. Returns the exit status.
int runProgram(const Options& options, const ProgramInfo& info, std::string_view folderTitle,
               const RunProgram& run, const ConvertFile& convert);

}  // namespace gmf
