// The decompiler's side of the reader's walk: its progress lines, at the points of the walk
// where the reader tells them, and the text of each part of the model once the part is read.
#include <algorithm>
#include <string>

#include "ardune/decompiler.h"

namespace ardune {
namespace {

namespace CT = gmf::ChunkType;

bool isOneOf(const gmf::ChunkKind& kind, std::initializer_list<const gmf::ChunkKind*> kinds) {
    for (const gmf::ChunkKind* k : kinds)
        if (k->type == kind.type && k->version == kind.version) return true;
    return false;
}

// The chunk of each top-level part, as the reasons name it.
constexpr std::string_view kPartNames[] = {"MODEL_TYPE", "SCENE", "MATERIAL_LIST", "OBJECT_LIST"};

}  // namespace

ColourText colourText(const model::Rgb& c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    ColourText text{'0', 'x'};
    const std::uint8_t bytes[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i) {
        text[2 + 2 * i] = kHex[bytes[i] >> 4];
        text[3 + 2 * i] = kHex[bytes[i] & 15];
    }
    return text;
}

void Decompiler::magic() {
    if (!quiet) console.put("Decompiling GMI...\n\n");
}

void Decompiler::named(const gmf::ChunkKind& kind, const model::OptName& name, int depth) {
    if (quiet) return;
    // The node transform's line is indented as its block.
    if (isOneOf(kind, {&CT::NODE_TM})) {
        nodeTmProgress(console, name, depth);
        return;
    }
    if (isOneOf(kind, {&CT::SCENE})) {
        console.format("Decompiling SCENE %s...\n\n", name.value_or(""));
        return;
    }
    // A rigid body's line has two tabs, a constraint's one; the light's line has two dots.
    std::string_view lead = isOneOf(kind, {&CT::GMID_HAVOK_RIGIDBODY}) ? "\t\t"
                            : isOneOf(kind, {&CT::GMID_HAVOK_HINGE_CONSTRAINT,
                                             &CT::GMID_HAVOK_WHEEL_CONSTRAINT, &CT::GMID_HAVOK_POINTTOPOINT})
                                ? "\t"
                                : "";
    console.format("Decompiling %s%s", lead, kind.keyword);
    if (name)
        console.format(isOneOf(kind, {&CT::LIGHT}) ? " %s..\n" : " %s...\n", *name);
    else
        console.put("...\n");
}

void Decompiler::begins(const gmf::ChunkKind&) {
    // Only the mesh is told before it is read.
    if (!quiet) console.put("Decompiling \tMESH...\n");
}

void Decompiler::counted(const gmf::ChunkKind& kind, std::int32_t count) {
    if (quiet) return;
    if (isOneOf(kind, {&CT::GMID_HAVOK_RIGIDBODY_LIST}))
        console.format("Decompiling \tGMID_HAVOK_RIGIDBODY_LIST %i...\n", count);
    else
        console.format("Decompiling GMID_HAVOK_DIS_COLLISION_PAIRS %i...\n", count);
}

// The header lines of the solver are a trace of the walk, shown like the progress lines.
void Decompiler::headerRead(std::string_view bytes) {
    if (!quiet) printHexBytes(console, bytes);
}

// Every material list and every object ends with an empty progress line.
void Decompiler::ends(const gmf::ChunkKind&) {
    if (!quiet) console.put("\n");
}

// The text of an object cut inside its mesh stops where the input did, as the lines before the
// error stood.
void Decompiler::cutInMesh(const model::GeomObject& partial, const model::MeshCut& cut) {
    decompileGeomObject(*this, partial, &cut);
}

void Decompiler::version(std::int32_t version) {
    out.line<"GMA\n*GABRIEL_ASCIIEXPORT\t%i\n">(0, version);
}

// The text form has one model type, scene, material list and object list, in this order; the
// binary may have any of them any number of times in any order, and the text shows them as they
// come. Only the first of any other layout is told.
void Decompiler::topLevel(Part part) {
    if (part == nextPart_) {
        nextPart_ = Part(part + 1);
        return;
    }
    const std::string name(kPartNames[part]);
    if (part < nextPart_)
        cannotCompileBack("the file has a second " + name + " chunk, and the text form holds one");
    else
        cannotCompileBack("the file has no " + std::string(kPartNames[nextPart_]) + " chunk before its " +
                          name + " chunk, and the text form must hold one there");
    nextPart_ = std::max(nextPart_, Part(part + 1));
}

void Decompiler::finished() {
    if (nextPart_ != Done)
        cannotCompileBack("the file has no " + std::string(kPartNames[nextPart_]) +
                          " chunk, and the text form must hold one");
}

void Decompiler::modelType() {
    topLevel(ModelType);
    out.put("*MODEL_TYPE\tBasic Model\n");
}

void Decompiler::scene(model::Scene&& scene) {
    topLevel(Scene);
    checkTextHolds(*this, scene);
    decompileScene(*this, scene);
}

// The top-level material list starts in column one.
void Decompiler::materialList(model::MaterialList&& list) {
    topLevel(MaterialList);
    checkTextHolds(*this, list.materials);
    decompileMaterialList(*this, list.count, list.materials, 0);
}

void Decompiler::objectListBegins(std::int32_t count) {
    topLevel(ObjectList);
    objectCount_ = count;
    objectsRead_ = 0;
    out.put("*OBJECT_LIST\n{\n");
    out.line<"*OBJECT_COUNT\t%i\n">(1, count);
}

void Decompiler::object(model::Object&& object) {
    ++objectsRead_;
    checkTextHolds(*this, object);
    decompileObject(*this, object);
}

// No line end: a text that ends with the object list ends with this brace.
void Decompiler::objectListEnds() {
    // The list ends early at a chunk of no object kind; the text's count still says how many
    // objects to read, and the brace stands where the next one should.
    if (objectsRead_ < objectCount_)
        cannotCompileBack("the file's OBJECT_LIST counts " + std::to_string(objectCount_) +
                          " objects and holds " + std::to_string(objectsRead_));
    out.put("}");
}

}  // namespace ardune
