// A binary model file as plain structs: what each chunk holds, in the order the file holds it.
// Strings and the mesh's long lists are views into the input bytes (never copied), so a model
// lives no longer than the input it was read from. Codes are kept as stored; the words a
// writer shows for them are the writer's business.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/little_endian.h"
#include "model/bin_reader.h"

namespace model {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

// count entries of stride bytes each, little-endian 32-bit words.
struct ListView {
    const unsigned char* data = nullptr;
    std::size_t count = 0;
    std::size_t stride = 12;

    bool empty() const { return count == 0; }
    std::size_t size() const { return count; }
    // Where entry starts (entry count: where the list ends).
    const unsigned char* at(std::size_t entry) const { return data + entry * stride; }
    // One entry's words.
    struct Entry {
        const unsigned char* bytes;
        float floatAt(std::size_t word) const { return gmf::loadF32(bytes + 4 * word); }
        std::int32_t intAt(std::size_t word) const { return gmf::loadI32(bytes + 4 * word); }
    };
    Entry entry(std::size_t i) const { return {at(i)}; }
    float floatAt(std::size_t entry, std::size_t word) const {
        return gmf::loadF32(data + entry * stride + 4 * word);
    }
    std::int32_t intAt(std::size_t entry, std::size_t word) const {
        return gmf::loadI32(data + entry * stride + 4 * word);
    }
    Vec3 vec3(std::size_t entry, std::size_t firstWord = 0) const {
        return {floatAt(entry, firstWord), floatAt(entry, firstWord + 1), floatAt(entry, firstWord + 2)};
    }
};

// A name field that may be absent (a count of 0).
using OptName = std::optional<std::string_view>;

struct NodeTM {
    OptName name;
    float rows[4][3] = {};  // three axes, then the position
};

struct Scene {
    std::string_view fileName;
    std::int32_t firstFrame = 0, lastFrame = 0, frameSpeed = 0, ticksPerFrame = 0;
    Rgb background, ambient;
};

struct Texture {
    std::string_view mapName, mapClass, bitmap;
    float amount = 0;
    std::int32_t slot = 0;  // 5 self-illumination, 6 opacity, otherwise diffuse
    std::int32_t mapType = 0;
    float uOffset = 0, vOffset = 0, uTiling = 0, vTiling = 0, angle = 0, blur = 0, blurOffset = 0;
    float noiseAmount = 0, noiseSize = 0;
    std::int32_t noiseLevel = 0;
    float noisePhase = 0;
    std::int32_t filter = 0;
    std::int32_t mapChannel = 0;
};

struct Material {
    std::int32_t refNo = 0;
    std::string_view name, materialClass;
    Rgb ambient, diffuse, specular;
    float shine = 0, shineStrength = 0, transparency = 0, wireSize = 0;
    std::int32_t shading = 0;
    float xpFalloff = 0, selfIllum = 0;
    std::int32_t falloff = 0, xpType = 0;
    // The lists' counts as stored, when the lists are there (their slot above 0).
    std::optional<std::int32_t> textureCount, subMaterialCount;
    std::vector<Texture> textures;
    std::vector<Material> subMaterials;
};

struct MaterialList {
    std::int32_t count = 0;  // as stored
    std::vector<Material> materials;
};

struct MappingChannel {
    std::int32_t channel = 0;
    std::int32_t tvertCount = 0, tfaceCount = 0;  // as stored
    ListView tverts;                              // u, v, w
    ListView tfaces;                              // three texture-vertex indices
};

struct Mesh {
    std::int32_t timeValue = 0;
    // As stored: a count of 0 or less is an empty list.
    std::int32_t vertexCount = 0, faceCount = 0, tvertCount = 0, cvertCount = 0;
    std::int32_t materialRef = 0;
    std::int32_t backfaceCull = 0;
    ListView vertices;  // x, y, z
    ListView faces;     // a, b, c, material id (stride 16)
    ListView tverts;    // u, v, w
    ListView tfaces;    // one per face when there are texture vertices
    std::vector<MappingChannel> channels;
    ListView cverts;   // r, g, b
    ListView cfaces;   // one per face when there are colour vertices
    ListView normals;  // per face: the face normal, then the normals of corners a, b, c (stride 48)
};

struct GeomObject {
    OptName name, parent;
    std::int32_t shadeVerts = 0;
    NodeTM tm;
    Mesh mesh;
};

struct Light {
    OptName name;
    NodeTM tm;
    std::int32_t type = 0, shadows = 0, useLight = 0;
    Rgb colour;
    float intensity = 0, aspect = 0, attnStart = 0, attnEnd = 0, tdist = 0;
    std::int32_t useFarAttenuation = 0;
};

struct AttachmentPt {
    OptName name;
    NodeTM tm;
    std::string_view userData;
};

struct SimObject {
    OptName name;
    float gravity[3] = {};
    float worldScale = 0, simTolerance = 0;
    std::int32_t resolver = 0, includeDrag = 0;
    float linearDrag = 0, angularDrag = 0;
    std::int32_t includeDeactivator = 0;
    float shortFreq = 0, longFreq = 0;
    std::int32_t useFastSubspace = 0;
    float updatesPerTimestep = 0;
    std::int32_t numCollisionPairs = 0;
};

struct RigidBody {
    OptName name;
    float mass = 0, elasticity = 0, friction = 0, optimizationLevel = 0;
    std::int32_t unyielding = 0, simulationGeometry = 0;
    OptName geometryProxy;
    std::int32_t useDisplayProxy = 0, disableCollisions = 0, inactive = 0;
    OptName displayProxy;
    NodeTM tm;
    std::int32_t geoType = 0;  // 1 a plane, otherwise the standard geometry
    std::int32_t children = 0;
};

struct DisabledPair {
    std::string_view first, second;
};

struct RigidBodyList {
    std::int32_t count = 0;  // as stored
    std::vector<RigidBody> bodies;
};

struct DisabledPairList {
    std::int32_t count = 0;  // as stored
    std::vector<DisabledPair> pairs;
};

struct RBCollection {
    OptName name;
    std::int32_t numDisabledPairs = 0, solverType = 0;
    std::vector<std::variant<RigidBodyList, DisabledPairList>> lists;  // in file order
};

struct HingeConstraint {
    OptName name;
    NodeTM tm;
    std::string_view body1, body2;
    float point[3] = {}, spinAxis[3] = {};
    std::int32_t isLimited = 0;
    float friction = 0;
    float angleLimits[2] = {};
};

struct WheelConstraint {
    OptName name;
    NodeTM tm;
    std::string_view body1, body2;
    float point[3] = {}, spinAxis[3] = {}, suspensionAxis[3] = {}, suspensionLimits[2] = {};
    float suspensionFriction = 0, angularSpeed = 0, gain = 0;
};

struct PointToPoint {
    OptName name;
    NodeTM tm;
    std::string_view body1, body2;
    float points[2][3] = {};
};

// An entry of a kind the format does not know: skipped by its size.
struct UnknownConstraint {
    std::uint32_t type = 0, version = 0;
};

// Where an entry of the constraint list is: which kind's vector, and the index in it.
struct ConstraintRef {
    enum Kind : std::uint8_t { Hinge, Wheel, PointToPoint, Unknown };
    Kind kind;
    std::uint32_t index;
};

struct ConstraintSolver {
    OptName name;
    float threshold = 0;
    OptName collection;
    std::int32_t constraintCount = 0;
    // The constraint list's count as stored, when the list is there.
    std::optional<std::int32_t> listCount;
    // The entries by kind, each in a vector of its own so that the many small entries a list may
    // hold cost little each; order is the file's.
    std::vector<HingeConstraint> hinges;
    std::vector<WheelConstraint> wheels;
    std::vector<PointToPoint> pointToPoints;
    std::vector<UnknownConstraint> unknown;
    std::vector<ConstraintRef> order;

    // f(entry) for each entry in file order, entry the struct of its kind.
    template <class F>
    void forEachConstraint(F&& f) const {
        for (const ConstraintRef& ref : order) {
            switch (ref.kind) {
                case ConstraintRef::Hinge:
                    f(hinges[ref.index]);
                    break;
                case ConstraintRef::Wheel:
                    f(wheels[ref.index]);
                    break;
                case ConstraintRef::PointToPoint:
                    f(pointToPoints[ref.index]);
                    break;
                case ConstraintRef::Unknown:
                    f(unknown[ref.index]);
                    break;
            }
        }
    }
};

struct AngularDashpot {
    OptName name;
    NodeTM tm;
    std::string_view body1, body2;
    float strength = 0, damping = 0;
    std::int32_t allowInterpenetrations = 0;
    float quaternion[4] = {};
};

using Object =
    std::variant<GeomObject, Light, AttachmentPt, SimObject, RBCollection, ConstraintSolver, AngularDashpot>;

struct Model {
    std::int32_t version = 0;
    std::vector<Scene> scenes;
    // The top-level material lists' materials in file order; a mesh's material reference is an
    // index into them.
    std::vector<Material> materials;
    std::vector<Object> objects;
    // The counts as stored, when the file has one material list (one object list); without
    // them a writer counts the materials (objects).
    std::optional<std::int32_t> materialCount, objectCount;
    // The bytes that the views point into when the model was made rather than read (an import):
    // each string stays where it is for as long as the model (or a copy of it) lives.
    std::vector<std::shared_ptr<const std::string>> storage;

    // Keeps bytes with the model and returns the view of them that a field may hold.
    std::string_view keep(std::string bytes) {
        storage.push_back(std::make_shared<const std::string>(std::move(bytes)));
        return *storage.back();
    }
};

// Where the input ended inside a mesh: the part being read, and for a list the words of its
// first entry that is not whole (the list's view holds the whole ones).
struct MeshCut {
    enum Part {
        Header,
        Vertices,
        Faces,
        TextureVertices,
        TextureFaces,
        Channels,  // the channel flag or count, or a channel's header: the channels before are whole
        ChannelVertices,
        ChannelFaces,  // of the last channel
        ColourVertices,
        ColourFaces,
        Normals,
        Cull,
    };
    Part part = Header;
    // The list's first entry that is not whole, as far as the input holds it: one entry, whose
    // stride is the bytes there are (none when the input ended between entries or outside a list).
    ListView partial{nullptr, 0, 0};
    std::size_t partialWords() const { return partial.count ? partial.stride / 4 : 0; }
};

// What the reader tells as it walks the file, each hook at the point of the walk it names, so
// that a writer may follow the walk (the text conversion prints its progress lines there and
// writes each part of the model as soon as it is read whole). Every hook does nothing unless
// overridden.
class ReadEvents {
public:
    virtual ~ReadEvents() = default;

    // The magic of the binary form has been read; nothing else is.
    virtual void magic() {}
    // The name field of a chunk has been read (a scene's file name, a texture's map name). depth:
    // how many chunks enclose it (a top-level chunk 0, an object of the object list 1, the node
    // transform of a rigid body 4), which is the indentation of its block in the text form.
    virtual void named(const gmf::ChunkKind& /*kind*/, const OptName& /*name*/, int /*depth*/) {}
    // A chunk is about to be read (a mesh).
    virtual void begins(const gmf::ChunkKind& /*kind*/) {}
    // A list's count has been read (a rigid-body list, a disabled-pair list).
    virtual void counted(const gmf::ChunkKind& /*kind*/, std::int32_t /*count*/) {}
    // The eight bytes of a constraint list's header or of a constraint's, read before they are
    // compared with a kind.
    virtual void headerRead(std::string_view /*bytes*/) {}
    // The input ended inside a geometry object's mesh: the object as far as it was read, just
    // before the error is thrown.
    virtual void cutInMesh(const GeomObject& /*partial*/, const MeshCut& /*cut*/) {}
    // A material list or an object of the object list has been read whole (an object: after
    // object() has had it).
    virtual void ends(const gmf::ChunkKind& /*kind*/) {}
    // The walk has ended at the end of the input where a whole file goes on: the file was cut at
    // a chunk's boundary (a download broken off), or it is a model that lacks its object list.
    // What was read is a valid model; notice says where the file ends and what was expected there,
    // in one line. Told last, once.
    virtual void endsEarly(std::string_view /*notice*/) {}

    // The parts of the model, each once read whole, in file order.
    virtual void version(std::int32_t /*version*/) {}
    virtual void modelType() {}
    virtual void scene(Scene&& /*scene*/) {}
    virtual void materialList(MaterialList&& /*list*/) {}
    virtual void objectListBegins(std::int32_t /*count*/) {}
    virtual void object(Object&& /*object*/) {}
    virtual void objectListEnds() {}
};

// Walks a whole binary model file, telling events as it goes. Throws model::DecodeError (the
// console line and box of the failure) where the file cannot be read on.
void readModel(std::string_view input, ReadEvents& events);

// Reads a whole binary model file into a Model; the same walk and the same errors. endsEarly,
// when given, receives the notice of ReadEvents::endsEarly (empty for a whole file).
Model readModel(std::string_view input, std::string* endsEarly = nullptr);

}  // namespace model
