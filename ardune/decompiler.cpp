// The decompiler's side of the reader's walk: its progress lines, at the points of the walk
// where the reader tells them, and the text of each part of the model once the part is read.
#include <algorithm>
#include <memory>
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
    flushParts();
    decompileGeomObject(*this, partial, &cut);
}

void Decompiler::version(std::int32_t version) {
    flushParts();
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
    flushParts();
    topLevel(ModelType);
    out.put("*MODEL_TYPE\tBasic Model\n");
}

void Decompiler::scene(model::Scene&& scene) {
    flushParts();
    topLevel(Scene);
    checkTextHolds(*this, scene);
    decompileScene(*this, scene);
}

// The top-level material list starts in column one.
void Decompiler::materialList(model::MaterialList&& list) {
    flushParts();
    topLevel(MaterialList);
    checkTextHolds(*this, list.materials);
    auto materials = std::make_shared<const std::vector<model::Material>>(std::move(list.materials));
    decompileMaterialList(*this, list.count, *materials, 0, materials);
}

void Decompiler::objectListBegins(std::int32_t count) {
    topLevel(ObjectList);
    objectCount_ = count;
    objectsRead_ = 0;
    // After the material list's parts, which may still be in work.
    inOrder([count](TextWriter& text) {
        text.put("*OBJECT_LIST\n{\n");
        text.line<"*OBJECT_COUNT\t%i\n">(1, count);
    });
}

// Each object's text depends on the object alone: runs of small ones are formatted on the pool
// while the walk reads on, and go out in the list's order.
void Decompiler::object(model::Object&& object) {
    if (parts_) parts_->pump();
    ++objectsRead_;
    if (oneThread_) {
        checkTextHolds(*this, object);
        decompileObject(*this, object);
        return;
    }
    const std::size_t text = textEstimate(object);
    if (text > kLargeText) {
        flushParts();
        checkTextHolds(*this, object);
        decompileObject(*this, object);
        return;
    }
    batch_.push_back(std::move(object));
    batchText_ += text;
    if (batchText_ >= kPartText) sendBatch();
}

// No line end: a text that ends with the object list ends with this brace.
void Decompiler::objectListEnds() {
    // The list ends early at a chunk of no object kind; the text's count still says how many
    // objects to read, and the brace stands where the next one should.
    flushParts();  // with the reasons of the objects' parts, which come first
    if (objectsRead_ < objectCount_)
        cannotCompileBack("the file's OBJECT_LIST counts " + std::to_string(objectCount_) +
                          " objects and holds " + std::to_string(objectsRead_));
    out.put("}");
}

Decompiler Decompiler::forPart(TextWriter& text) const {
    Decompiler d(text, console, true);
    d.position = position;
    d.inputStart = inputStart;
    d.oneThread_ = true;
    return d;
}

// The pool is asked for only once there is a part's worth of text: a small model makes none. The
// worker count bounds the parts' threads even where the pool was made with more.
TextParts* Decompiler::parts() {
    if (!parts_ && !oneThread_) {
        const unsigned threads = std::min(gmf::workerCount(), gmf::ThreadPool::instance().concurrency());
        if (threads < 2)
            oneThread_ = true;
        else
            parts_ = std::make_unique<TextParts>(out, threads,
                                                 [this](std::string_view why) { cannotCompileBack(why); });
    }
    return parts_.get();
}

void Decompiler::sendBatch() {
    if (batch_.empty()) return;
    auto objects = std::make_shared<std::vector<model::Object>>(std::move(batch_));
    batch_ = {};
    batch_.reserve(objects->size());  // runs of a model's objects are alike
    batchText_ = 0;
    TextParts* inParts = parts();
    if (!inParts) {
        for (const model::Object& o : *objects) {
            checkTextHolds(*this, o);
            decompileObject(*this, o);
        }
        return;
    }
    // The part checks what its objects' text cannot hold too: its first reason is told as it is
    // handed over, after those of the parts before it.
    inParts->add([this, objects](TextWriter& text) {
        Decompiler d = forPart(text);
        for (const model::Object& o : *objects) {
            checkTextHolds(d, o);
            decompileObject(d, o);
        }
        return std::move(d.notCompilable);
    });
}

void Decompiler::flushParts() {
    if (parts_) {
        sendBatch();
        parts_->handOverAll();
        return;
    }
    // A model too small for parts: its objects in order, here.
    for (const model::Object& o : batch_) {
        checkTextHolds(*this, o);
        decompileObject(*this, o);
    }
    batch_.clear();
    batchText_ = 0;
}

void Decompiler::inOrder(const std::function<void(TextWriter&)>& write) {
    if (parts_ && parts_->inWork())
        parts_->add([write](TextWriter& text) {
            write(text);
            return std::string();
        });
    else
        write(out);
}

void Decompiler::materialsInParts(std::shared_ptr<const std::vector<model::Material>> kept, int indent) {
    const std::vector<model::Material>& materials = *kept;
    std::size_t total = 0;
    for (const model::Material& m : materials) total += textEstimate(m);
    TextParts* inParts = total >= 2 * kPartText ? parts() : nullptr;
    if (!inParts) {
        for (const model::Material& m : materials) decompileMaterial(*this, m, indent);
        return;
    }
    // The parts keep the list: the walk reads the objects while they are formatted.
    std::size_t first = 0, text = 0;
    auto send = [&](std::size_t end) {
        if (end > first)
            inParts->add([this, kept, first, end, indent](TextWriter& part) {
                Decompiler d = forPart(part);
                for (std::size_t i = first; i < end; ++i) decompileMaterial(d, (*kept)[i], indent);
                return std::string();  // the list was checked whole
            });
        first = end;
        text = 0;
    };
    for (std::size_t i = 0; i < materials.size(); ++i) {
        const std::size_t estimate = textEstimate(materials[i]);
        if (estimate > kLargeText) {
            send(i);
            inParts->handOverAll();
            decompileMaterial(*this, materials[i], indent);
            first = i + 1;
            continue;
        }
        text += estimate;
        if (text >= kPartText) send(i + 1);
    }
    send(materials.size());
}

}  // namespace ardune
