// The compiler's entry points and its section encoders. Every encoder takes the Compiler
// context: the line reader over the text, the chunk writer, the Ui and the brace count.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "belmire/chunk_writer.h"
#include "belmire/line_reader.h"
#include "platform/batch.h"
#include "platform/command_line.h"
#include "platform/ui.h"

namespace belmire {

// Writes the finished binary in place; the reason when that fails.
using CommitOutput = std::function<std::optional<std::string>(const std::string& binary)>;
// The same with the binary as the writer holds it, block by block, never joined into one string
// (the blocks given to a sink while it was written are no longer there).
using CommitBlocks = std::function<std::optional<std::string>(ChunkWriter& binary)>;

// The whole compilation once the text is in memory: header, the three sections and the outcome
// box. console receives readHeader's messages. Returns the exit status.
// inputName is the name that messages give the text when they point into it.
int compileModel(std::string_view text, gmf::Ui& ui, std::string& console, const CommitOutput& commit,
                 std::string_view inputName = "<input>");
// failure, when given, receives the reason of a failure in one line, with its line in the text.
// stream, when given, takes the binary's blocks while the compilation goes on (ChunkWriter::streamTo).
// position, when given, how far the text is done as the compilation goes on.
int compileModelBlocks(std::string_view text, gmf::Ui& ui, std::string& console, const CommitBlocks& commit,
                       std::string_view inputName = "<input>", std::string* failure = nullptr,
                       BlockSink* stream = nullptr, gmf::InputPosition* position = nullptr);

// One file's compilation: the output checked and opened, the text read ("-": standard input),
// the binary written ("-": standard output). readHeader's messages go to console.
gmf::ConversionOutcome convertFile(const gmf::ConversionJob& job, gmf::Ui& ui,
                                   const gmf::ConsoleSink& console);

// Dialogs, files and the outcome: the program's main.
int runBelmire(gmf::Ui& ui, const gmf::Options& options);
// -o DIR INPUT...: every file compiled, one result line each; the exit status.
int runBelmireBatch(const gmf::Options& options);

int readHeader(Compiler& c);
// Section encoders. Each is called with the input at its block (the object kinds: just after
// the keyword that the object list dispatched on) and returns after the block's closing brace.
int readScene(Compiler& c);
int readMaterialList(Compiler& c);
int readMaterial(Compiler& c);
int readTextureList(Compiler& c);
int readTexture(Compiler& c);
int readObjectList(Compiler& c);
int readTM(Compiler& c);
// A geometry object's mesh, after its node transform; reads the object's closing brace too.
int readGeoMesh(Compiler& c);
// The kinds of the object list's dispatch table.
int readGeoObject(Compiler& c);
int readGMIDAttachmentPt(Compiler& c);
int readHavokSimobject(Compiler& c);
int readHavokRBCollection(Compiler& c);
// The blocks of a rigid body collection, each called after its keyword line.
int readHavokRBList(Compiler& c);
int readHavokRB(Compiler& c);
int readHavokDisabledPairs(Compiler& c);
int readHavokCSolver(Compiler& c);
int readHavokAngularDashpot(Compiler& c);
int readLight(Compiler& c);
// The solver's constraint list and its entries: readHavokCList after the list's keyword line,
// readHavokCItem at an entry's keyword, the others at the entry's opening brace.
int readHavokCList(Compiler& c);
int readHavokCItem(Compiler& c);
int readHavokHingeC(Compiler& c);
int readHavokWheelC(Compiler& c);
int readHavokPivotC(Compiler& c);
int readHavokPointToPoint(Compiler& c);

}  // namespace belmire
