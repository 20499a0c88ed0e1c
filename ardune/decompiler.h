// The text conversion: model/reader.cpp walks the binary file and tells a Decompiler as it
// goes; the conversion prints the walk's progress lines where the reader's hooks stand, and writes
// each part of the model as its text lines as soon as the reader has it whole. The section
// writers below are the text form of each part; the binary layouts live in the reader alone.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ardune/text_parts.h"
#include "ardune/text_writer.h"
#include "front/batch.h"
#include "front/command_line.h"
#include "model/bin_reader.h"
#include "model/model.h"
#include "platform/ui/ui.h"

namespace ardune {

// The colour text "0x%02X%02X%02X".
using ColourText = std::array<char, 8>;
inline std::string_view view(const ColourText& c) {
    return {c.data(), c.size()};
}
ColourText colourText(const model::Rgb& c);

// A name field as its text: an absent name shows as "(null)".
inline std::string_view nameText(const model::OptName& name) {
    return name ? *name : std::string_view("(null)");
}

// What a text conversion tells beside the text, each on one line of standard error at the end:
// that the input ends where a whole file goes on (a file cut short; empty: it does not), why the
// text will not compile back into the binary it came from (empty: it will), and how many floats
// the six decimals of "%f" changed.
struct TextNotes {
    std::string endsEarly;
    std::string notCompilable;
    std::uint64_t roundedFloats = 0;
};

// The notes' lines on standard error ("ardune: " and file before each; file "" or "NAME: ").
std::string noteLines(const TextNotes& notes, const std::string& file);

// The conversion's context: the reader's walk (model/reader.cpp) told to it, as the text and the
// progress lines. The section procedures below write the text of one part of the model each.
class Decompiler : public model::ReadEvents {
public:
    Decompiler(TextWriter& text, TextWriter& consoleText, bool quietRun)
        : out(text), console(consoleText), quiet(quietRun) {}

    TextWriter& out;
    TextWriter& console;
    bool quiet;  // --quiet: no progress lines

    // How far the input is done, for a progress bar (null: nobody asks): the mesh's lists tell
    // it from their bytes in the input, which starts at inputStart, as their text is written.
    gmf::InputPosition* position = nullptr;
    const unsigned char* inputStart = nullptr;
    void reached(const unsigned char* at) const {
        if (position) position->reach(static_cast<std::uint64_t>(at - inputStart));
    }

    // The first reason why the text will not compile back (TextNotes).
    std::string notCompilable;
    void cannotCompileBack(std::string_view why) {
        if (notCompilable.empty()) notCompilable = why;
    }
    // The walk has read the whole file: a part that the text must hold and the file did not is a
    // reason why the text will not compile back.
    void finished();

    void magic() override;
    void named(const gmf::ChunkKind& kind, const model::OptName& name, int depth) override;
    void begins(const gmf::ChunkKind& kind) override;
    void counted(const gmf::ChunkKind& kind, std::int32_t count) override;
    void headerRead(std::string_view bytes) override;
    void ends(const gmf::ChunkKind& kind) override;
    void cutInMesh(const model::GeomObject& partial, const model::MeshCut& cut) override;

    void version(std::int32_t version) override;
    void modelType() override;
    void scene(model::Scene&& scene) override;
    void materialList(model::MaterialList&& list) override;
    void objectListBegins(std::int32_t count) override;
    void object(model::Object&& object) override;
    void objectListEnds() override;

    // The notice of an input that ends early (model::ReadEvents::endsEarly), or empty.
    std::string endsEarlyNotice;
    void endsEarly(std::string_view notice) override { endsEarlyNotice = notice; }

    // The objects (and materials) read so far and formatted beside the walk, handed to the output
    // in order: what the text holds before anything else is written after them, and where a
    // failure ends it.
    void flushParts();
    // The materials of a list, each at indent: many of them are formatted in parts on the pool,
    // which keep the list; the walk reads on meanwhile.
    void materialsInParts(std::shared_ptr<const std::vector<model::Material>> materials, int indent);
    // Lines of the walk's own: after the parts in work, as one more part, while there are any.
    void inOrder(const std::function<void(TextWriter&)>& write);

private:
    // A run of small objects (or materials) is formatted on the pool as one part of about this
    // much text (one text block); an object of more than kLargeText is written in order by the
    // walk itself, its long lists in parts of their own.
    static constexpr std::size_t kPartText = std::size_t(3) << 18;
    static constexpr std::size_t kLargeText = std::size_t(2) << 20;
    // The parts in work (null until the first one, and with one thread).
    std::unique_ptr<TextParts> parts_;
    bool oneThread_ = false;  // one thread for the parts: everything is written in order
    TextParts* parts();
    // The objects read and not yet in a part, and their text's estimate.
    std::vector<model::Object> batch_;
    std::size_t batchText_ = 0;
    void sendBatch();
    // A conversion's context for a part's text: the same input, no progress lines.
    Decompiler forPart(TextWriter& text) const;

    // The top-level parts as the text must give them, one each in this order; the next one due.
    enum Part { ModelType, Scene, MaterialList, ObjectList, Done };
    Part nextPart_ = ModelType;
    void topLevel(Part part);
    // The object list's count as stored, and the objects read of it so far.
    std::int32_t objectCount_ = 0, objectsRead_ = 0;
};

// Where the text of a part cannot hold its strings (ardune/text_limits.cpp), the first reason
// as the conversion's cannotCompileBack.
void checkTextHolds(Decompiler& d, const model::Scene& scene);
void checkTextHolds(Decompiler& d, const std::vector<model::Material>& materials);
void checkTextHolds(Decompiler& d, const model::Object& object);

// About how many bytes of text an object or a material takes, for cutting the text into parts.
std::size_t textEstimate(const model::Object& object);
std::size_t textEstimate(const model::Material& material);

// The eight bytes as "%02X " each, then a line end.
void printHexBytes(TextWriter& console, std::string_view bytes);

// Puts the finished text in place; the reason when that fails.
using CommitOutput = std::function<std::optional<std::string>()>;

// The whole conversion once the input is in memory: magic, version, the top-level walk and the
// outcome (console lines and boxes). commit runs after the walk and before the success report.
// Returns the exit status.
// failure, when given, receives the reason of a failure in one line; position, when given, how far
// the input is done as the walk goes on; notes, when given, what the text cannot say (set on
// success only).
int decompileModel(std::string_view input, TextWriter& out, TextWriter& console, gmf::Ui& ui, bool quiet,
                   const CommitOutput& commit = {}, std::string* failure = nullptr,
                   gmf::InputPosition* position = nullptr, TextNotes* notes = nullptr);

// One file's conversion: the output checked and opened, the input read ("-": standard input),
// the text written ("-": standard output). Console lines go to console.
gmf::ConversionOutcome convertFile(const gmf::ConversionJob& job, gmf::Ui& ui,
                                   const gmf::ConsoleSink& console);

// Dialogs, files and the outcome: the program's main.
int runArdune(gmf::Ui& ui, const gmf::Options& options);
// -o DIR INPUT...: every file converted, one result line each; the exit status.
int runArduneBatch(const gmf::Options& options);

// Section procedures: the text lines of one part of the model, as read. indent is the number of
// tabs of the block's keyword line.
void decompileScene(Decompiler& d, const model::Scene& scene);
// kept, when given, holds the materials (the top-level list's), which may then be formatted in
// parts on the pool.
void decompileMaterialList(Decompiler& d, std::int32_t count, const std::vector<model::Material>& materials,
                           int indent,
                           const std::shared_ptr<const std::vector<model::Material>>& kept = nullptr);
void decompileMaterial(Decompiler& d, const model::Material& material, int indent);
void decompileTextureList(Decompiler& d, std::int32_t count, const std::vector<model::Texture>& textures,
                          int indent);
void decompileTexture(Decompiler& d, const model::Texture& texture, int indent);
void decompileNodeTM(Decompiler& d, const model::NodeTM& tm, int indent);
// cut, when given: the input ended inside the mesh there, and the text stops where it did.
void decompileMesh(Decompiler& d, const model::Mesh& mesh, const model::MeshCut* cut = nullptr);
// The object list's children, by kind.
void decompileObject(Decompiler& d, const model::Object& object);
void decompileGeomObject(Decompiler& d, const model::GeomObject& object, const model::MeshCut* cut = nullptr);
void decompileLight(Decompiler& d, const model::Light& light);
void decompileAttachmentPt(Decompiler& d, const model::AttachmentPt& point);
void decompileHavokSimobject(Decompiler& d, const model::SimObject& object);
void decompileHavokRBCollection(Decompiler& d, const model::RBCollection& collection);
void decompileHavokRBList(Decompiler& d, const model::RigidBodyList& list);
void decompileHavokDisabledPairs(Decompiler& d, const model::DisabledPairList& list);
void decompileHavokCSolver(Decompiler& d, const model::ConstraintSolver& solver);
void decompileHavokHingeC(Decompiler& d, const model::HingeConstraint& hinge);
void decompileHavokWheelC(Decompiler& d, const model::WheelConstraint& wheel);
void decompileHavokPointToPoint(Decompiler& d, const model::PointToPoint& constraint);
void decompileHavokAngularDashpot(Decompiler& d, const model::AngularDashpot& dashpot);

// A block's keyword line ("*" and the kind's keyword) and brace at indent, and its name line.
void openNamedBlock(TextWriter& out, int indent, const gmf::ChunkKind& kind, const model::OptName& name);

// The progress line of a node transform named name, in a block at indent.
void nodeTmProgress(TextWriter& console, const model::OptName& name, int indent);

}  // namespace ardune
