// The decompiler's context and the section decoders it is threaded through. One context per
// conversion: the input, the text output and the console; nothing is global.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ardune/bin_reader.h"
#include "ardune/text_writer.h"
#include "platform/batch.h"
#include "platform/command_line.h"
#include "platform/ui.h"

namespace ardune {

struct Decompiler {
    BinReader in;
    TextWriter& out;
    TextWriter& console;
    gmf::Ui& ui;
    bool quiet = false;
    int materialDepth = 0;  // open material lists, bounded against hostile nesting

    // A progress line ("Decompiling SCENE %s...\n\n"); --quiet drops them.
    template <class... Args>
    void progress(std::string_view fmt, const Args&... args) {
        if (!quiet) console.format(fmt, args...);
    }
};

// The eight bytes as "%02X " each, then a line end.
void printHexBytes(TextWriter& console, std::string_view bytes);

// Puts the finished text in place; the reason when that fails.
using CommitOutput = std::function<std::optional<std::string>()>;

// The whole conversion once the input is in memory: magic, version, the top-level walk and the
// outcome (console lines and boxes). commit runs after the walk and before the success report.
// Returns the exit status.
// failure, when given, receives the reason of a failure in one line.
int decompileModel(std::string_view input, TextWriter& out, TextWriter& console, gmf::Ui& ui, bool quiet,
                   const CommitOutput& commit = {}, std::string* failure = nullptr);

// One file's conversion: the output checked and opened, the input read ("-": standard input),
// the text written ("-": standard output). Console lines go to console.
gmf::ConversionOutcome convertFile(const gmf::ConversionJob& job, gmf::Ui& ui,
                                   const gmf::ConsoleSink& console);

// Dialogs, files and the outcome: the program's main.
int runArdune(gmf::Ui& ui, const gmf::Options& options);
// -o DIR INPUT...: every file converted, one result line each; the exit status.
int runArduneBatch(const gmf::Options& options);

// Section decoders, each called with the input at its chunk header (the node transform: at the
// zero bytes that may stand before it). indent is the number of tabs of the block's keyword line.
void decompileScene(Decompiler& d);
void decompileMaterialList(Decompiler& d, int indent);
void decompileMaterial(Decompiler& d, int indent);
void decompileTextureList(Decompiler& d, int indent);
void decompileTexture(Decompiler& d, int indent);
void decompileObjectList(Decompiler& d);
void decompileNodeTM(Decompiler& d, int indent);
// A geometry object's mesh, called right after its node transform.
void decompileMesh(Decompiler& d);
// The kinds of the object list's dispatch table.
void decompileGeomObject(Decompiler& d);
void decompileLight(Decompiler& d);
void decompileAttachmentPt(Decompiler& d);
void decompileHavokSimobject(Decompiler& d);
void decompileHavokRBCollection(Decompiler& d);
void decompileHavokCSolver(Decompiler& d);
void decompileHavokAngularDashpot(Decompiler& d);
// The children of a rigid body collection, called with the input at their chunk header.
void decompileHavokRBList(Decompiler& d);
void decompileHavokDisabledPairs(Decompiler& d);
// The constraint list's entries, called with the input at the entry's size field (the solver
// has consumed the type and version).
void decompileHavokHingeC(Decompiler& d);
void decompileHavokWheelC(Decompiler& d);
void decompileHavokPointToPoint(Decompiler& d);

}  // namespace ardune
