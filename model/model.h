// A binary model file as plain structs: what each chunk holds, in the order the file holds it.
// Strings and the mesh's long lists are views into the input bytes (never copied), so a model
// lives no longer than the input it was read from. Codes are kept as stored; the words a
// writer shows for them are the writer's business.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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
    std::vector<Texture> textures;
    std::vector<Material> subMaterials;
};

struct MappingChannel {
    std::int32_t channel = 0;
    ListView tverts;  // u, v, w
    ListView tfaces;  // three texture-vertex indices
};

struct Mesh {
    std::int32_t timeValue = 0;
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

struct RBCollection {
    OptName name;
    std::int32_t numDisabledPairs = 0, solverType = 0;
    std::vector<std::vector<RigidBody>> rigidBodyLists;
    std::vector<std::vector<DisabledPair>> disabledPairLists;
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

using Constraint = std::variant<HingeConstraint, WheelConstraint, PointToPoint, UnknownConstraint>;

struct ConstraintSolver {
    OptName name;
    float threshold = 0;
    OptName collection;
    std::int32_t constraintCount = 0;
    std::vector<Constraint> constraints;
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
};

// Reads a whole binary model file. Throws model::DecodeError with the console line and box
// text that the text conversion reports for the same input.
Model readModel(std::string_view input);

}  // namespace model
