// The import's state and its steps, shared by the files that make the model from the glTF
// document: the nodes and the scene (import_nodes.cpp), meshes (import_meshes.cpp), materials
// (import_materials.cpp), lights (import_lights.cpp), physics objects (import_physics.cpp) and
// what the export's extras restore (import_extras.cpp); with the failure every step throws and
// the reading of extras records.
#pragma once

#include <tiny_gltf.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gltf/gltf_reader.h"
#include "gltf/import_extras_text.h"
#include "gltf/import_transforms.h"
#include "gltf/stored.h"
#include "model/model.h"

namespace gltf::importing {

using Json = nlohmann::json;

// Why the file cannot be imported, in one line; readGltf catches it.
struct Failure {
    std::string reason;
};

[[noreturn]] inline void fail(std::string reason) {
    throw Failure{std::move(reason)};
}

// Fields of an extras record, each with its default where it is missing or of another type.
struct Record {
    const Json& j;
    std::int32_t i(const char* key, std::int32_t otherwise = 0) const {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number()) return otherwise;
        const double d = it->get<double>();
        return d >= -2147483648.0 && d <= 2147483647.0 ? static_cast<std::int32_t>(d) : otherwise;
    }
    std::uint32_t u(const char* key) const {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number()) return 0;
        const double d = it->get<double>();
        return d >= 0 && d <= 4294967295.0 ? static_cast<std::uint32_t>(d) : 0;
    }
    // A float of the record (written as the shortest decimal that reads back as the float).
    float f(const char* key, float otherwise = 0) const {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number()) return otherwise;
        return static_cast<float>(it->get<double>());
    }
    bool has(const char* key) const { return j.is_object() && j.contains(key); }
    const Json& at(const char* key) const {
        static const Json kNull;
        auto it = j.find(key);
        return it == j.end() ? kNull : *it;
    }
    template <std::size_t N>
    void floats(const char* key, float (&v)[N]) const {
        const Json& a = at(key);
        for (std::size_t k = 0; k < N; ++k)
            v[k] =
                a.is_array() && k < a.size() && a[k].is_number() ? static_cast<float>(a[k].get<double>()) : 0;
    }
};

inline float floatOf(const Json& v) {
    return v.is_number() ? static_cast<float>(v.get<double>()) : 0;
}

// A light's intensity of 1 is glTF's 1000 * 683 / (4 pi) candela, which Blender's glTF import
// shows as a point light of 1000 W (its default); the export writes the same rule.
constexpr double kCandelaPerIntensity = 1000 * 683 / (4 * 3.14159265358979323846);

struct Counts {
    std::size_t omniLights = 0, cameras = 0, animations = 0, skins = 0, morphTargets = 0, pointsAndLines = 0;
    std::size_t badTriangles = 0, renamed = 0;
};

// What the format cannot hold of KHR_physics_rigid_bodies and KHR_implicit_shapes: each a warning
// line with its count (import_physics.cpp).
struct PhysicsLosses {
    std::size_t defaultMass = 0, inertia = 0, centreOfMass = 0, velocities = 0, gravityFactor = 0;
    std::size_t implicitShapes = 0, convexHulls = 0, meshNodesElsewhere = 0, compounds = 0;
    std::size_t staticFriction = 0, combineRules = 0, collisionFilters = 0, triggers = 0;
    std::size_t unfittingJoints = 0, jointLimits = 0, drives = 0, badReferences = 0;
    bool extrasWon = false;  // the extras' physics objects were kept instead
};

// A linear colour component as an sRGB byte; an extras record's [r, g, b] bytes.
std::uint8_t linearToSrgbByte(double linear);
model::Rgb rgbOf(const Json& a);

class Importer {
public:
    Importer(const tinygltf::Model& doc, const ImportOptions& options, Import& out)
        : doc_(doc), o_(options), out_(out), m_(out.model) {}

    // document: the file's JSON where it names KHR_physics_rigid_bodies (the glTF library drops
    // the extension's empty objects, such as a motion of defaults), otherwise null. extras: the
    // nodes' and the materials' extras where the library did not read them (taken from it
    // otherwise).
    void run(const Json& document = Json(), ExtrasTable* extras = nullptr);
    // The extras as the import read them.
    ExtrasTable& extras() { return extras_; }

private:
    std::string_view keep(std::string s) { return m_.keep(std::move(s)); }
    // A node's or a material's extras where they are an object (and are read at all).
    const Json* nodeExtras(std::size_t index) const { return objectOrNone(extras_.nodes, index); }
    const Json* materialExtras(std::size_t index);
    // A node's extras whole (see ExtrasTable::nodeSlim), in holder where they are parsed again.
    const Json* wholeNodeExtras(std::size_t index, Json& holder) const;
    const Json* objectOrNone(const std::vector<Json>& list, std::size_t index) const {
        return !o_.ignoreExtras && index < list.size() && list[index].is_object() ? &list[index] : nullptr;
    }
    model::NodeTM tmFromExtras(const Json& j, model::OptName fallbackName, const model::NodeTM& fallback);
    model::Material materialFromRecord(const Json& j);
    model::Material materialFromGltf(std::size_t index);
    void materials();
    bool materialTree();
    model::Material materialFromGltfRecord(std::size_t index, const Json& record);
    void node(std::size_t index);
    void mesh(std::size_t nodeIndex, const Json* extras);
    std::optional<model::Model> storedModel(const Json& extras);
    // The fingerprint of the extras' fields, taken as they were parsed where it was.
    std::string fingerprintOf(const Json& extras) const;
    std::uint64_t positionSumOf(const tinygltf::Mesh& mesh, std::size_t nodeIndex, const Matrix& place,
                                bool raw);
    std::unordered_map<int, std::vector<float>> positionCache_;
    std::optional<model::Object> storedObject(const Json& extras);
    std::string uniqueName(std::string name, bool keepAsIs);
    bool nearIdentity(const Matrix& place, std::size_t node) const;
    std::string textureName(std::size_t textureIndex);

    // The node's name, kept as it is where its extras restore an object (restored) and made
    // unique otherwise; optional: none for an empty name.
    model::OptName nodeName(const tinygltf::Node& n, bool restored, bool optional);
    // A node transform with its position times the scale.
    model::NodeTM scaled(model::NodeTM tm) const;
    // A string of an extras record ("" or none where it is missing or not a string).
    std::string_view textOf(const Record& r, const char* key);
    model::OptName optionalTextOf(const Record& r, const char* key);
    // Each kind of object a node can be (kind: the one its extras name, or ""); placed is its
    // node transform from the hierarchy.
    void light(const tinygltf::Node& n, const Json* extras, const Record& r, const std::string& kind,
               const model::NodeTM& placed);
    void simObject(const tinygltf::Node& n, const Record& r);
    void collection(const tinygltf::Node& n, const Record& r);
    void solver(const tinygltf::Node& n, const Record& r);
    void dashpot(const tinygltf::Node& n, const Json& extras, const Record& r, const model::NodeTM& placed);
    void attachmentPoint(const tinygltf::Node& n, const Json* extras, const Record& r, bool restored,
                         const model::NodeTM& placed);
    // KHR_physics_rigid_bodies (with KHR_implicit_shapes) where the extras hold no physics
    // objects: a collection of the bodies, a solver of the joints that fit a constraint kind.
    void physicsExtension(const Json& document);

    const tinygltf::Model& doc_;
    const ImportOptions& o_;
    Import& out_;
    model::Model& m_;
    Counts counts_;
    std::vector<Matrix> placement_;  // by node: node-local glTF coordinates to the model's space
    std::vector<Matrix> frame_;      // by node: what turns that placement into the node's transform
    std::vector<int> parent_;
    std::vector<bool> inScene_;
    std::vector<model::OptName> objectName_;  // by node: the name of the object it became
    std::vector<bool> geometryNode_;          // by node: whether that object is a geometry object
    PhysicsLosses physicsLosses_;
    int frameRoot_ = -1;                         // the export's root turn, when the file has one
    std::vector<std::int32_t> gltfMaterialRef_;  // by glTF material: the model's material
    std::set<std::string> names_;
    std::map<std::size_t, std::string> imageNames_;
    bool materialsFromExtras_ = false;
    bool modelSpaceGeometry_ = false;  // the root's extras say the export wrote model space
    ExtrasTable extras_;
    Json rootWhole_;                    // the root's extras, where they were parsed again
    const Json* rootExtras_ = nullptr;  // the export's root's extras, when it has them
    std::vector<char> materialRead_;    // by material: whether its extras were parsed from its text
};

}  // namespace gltf::importing
