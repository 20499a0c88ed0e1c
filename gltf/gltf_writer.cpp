// The glTF writer: one node per object, one mesh per geometry object with one primitive per
// glTF material that its faces' material ids pick (the ids themselves in the primitives' extras), the
// materials as metallic-roughness materials, lights as KHR_lights_punctual, and everything glTF has no place
// for in extras. The document is built and written by tinygltf; the writer only decides what goes where,
// phase by phase: the nodes and their extras (object_extras.*), each mesh's corners made vertices
// (mesh_corners.*) and its attributes and index lists written into the binary chunk (mesh_attributes.*), the
// materials (materials.*), then the node tree and its transforms (transforms.*).
#include "gltf/gltf_writer.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <sstream>

#include "gltf/json_values.h"
#include "gltf/materials.h"
#include "gltf/mesh_attributes.h"
#include "gltf/mesh_corners.h"
#include "gltf/object_extras.h"
#include "gltf/parts.h"
#include "gltf/stored.h"
#include "gltf/transforms.h"
#include "gltf/warnings.h"
#include "model/writer.h"
#include "platform/threads/thread_pool.h"

namespace gltf {
namespace {

constexpr double kCandelaPerIntensity = 1000 * 683 / (4 * 3.14159265358979323846);

class Writer {
public:
    Writer(const model::Model& m, const GltfOptions& options)
        : m_(m), options_(options), materials_(doc_, warnings_) {}

    bool build(std::string& error);
    tinygltf::Model& document() { return doc_; }
    Buffer& binary() { return bin_; }
    std::vector<std::pair<std::size_t, std::string>>& aside() { return aside_; }
    std::string warnings() const { return warnings_.text(); }

private:
    // A view of count elements at offset in the binary buffer (already written there) and its
    // accessor.
    int addAccessor(std::size_t offset, std::size_t count, int componentType, int type, int target);
    // storedSize: the size of the object's stored bytes, which follow its mesh's data (asked once,
    // before the data is laid out, so that the buffer is made large enough for both at once).
    int buildMesh(const model::GeomObject& g, const std::function<std::size_t()>& storedSize);
    // The glTF material of the faces of a material id in a mesh of the material (null for none).
    int materialFor(const model::Material* meshMaterial, std::int32_t id, bool hasUv, bool doubleSided);
    // The light's glTF light, referred to by the node's KHR_lights_punctual extension.
    void addLight(tinygltf::Node& node, const model::Light& o);
    // stored: the bytes the import takes back while the extras' fields are unchanged.
    int addNode(tinygltf::Node node, const model::NodeTM* tm, Json extras, std::string stored);
    // Bytes in the binary chunk, in a buffer view of their own; long ones are kept aside.
    int storeBytes(std::string bytes);

    const model::Model& m_;
    const GltfOptions& options_;
    tinygltf::Model doc_;
    Buffer bin_;  // the binary chunk; the document's buffer holds no data
    std::vector<std::pair<std::size_t, std::string>> aside_;  // Glb::aside
    Warnings warnings_;
    MaterialForms materials_;
    std::vector<const model::NodeTM*> nodeTms_;  // by node index; null for nodes without one
    std::vector<bool> geometry_;                 // by node index
    // Set by buildMesh() on the calling thread, so it need not be atomic. It makes build() stop
    // and fail.
    bool tooLarge_ = false;
};

// Makes one buffer view for each accessor, starting exactly at offset, with the elements packed
// without gaps. Only the kinds used here are told apart: unsigned short is 2 bytes and everything
// else 4; scalar and VEC2 are recognised and everything else counts as VEC3. Another kind needs
// its size added here first.
int Writer::addAccessor(std::size_t offset, std::size_t count, int componentType, int type, int target) {
    const std::size_t component = componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ? 2 : 4;
    const std::size_t width = type == TINYGLTF_TYPE_SCALAR ? 1 : type == TINYGLTF_TYPE_VEC2 ? 2 : 3;
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = offset;
    // For 24 positions, VEC3 of floats, this is 24 * 4 * 3 = 288 bytes.
    view.byteLength = count * component * width;
    view.target = target;
    doc_.bufferViews.push_back(view);
    tinygltf::Accessor a;
    a.bufferView = static_cast<int>(doc_.bufferViews.size() - 1);
    a.componentType = componentType;
    a.type = type;
    a.count = count;
    doc_.accessors.push_back(a);
    return static_cast<int>(doc_.accessors.size() - 1);
}

int Writer::buildMesh(const model::GeomObject& g, const std::function<std::size_t()>& storedSize) {
    const model::Mesh& mesh = g.mesh;
    const std::size_t faces = mesh.faces.size();
    if (faces == 0) return -1;
    const std::size_t channels = mesh.channels.size();
    const std::size_t n = faces * 3;
    if (n >= 0xFFFFFFFFu) {  // corners are counted in 32 bits; the file could not hold them anyway
        tooLarge_ = true;
        return -1;
    }

    // The faces of each material id, in the order the ids first appear, and the primitives, one
    // for each glTF material that the ids pick. Where a primitive's faces have several ids, each
    // vertex carries its faces' id (_MATERIAL_ID), so that corners of different ids do not share
    // one; then which corners share a vertex.
    const FaceIds ids(mesh.faces);
    const bool hasUv = !mesh.tfaces.empty();
    const model::Material* meshMaterial =
        mesh.materialRef >= 0 && static_cast<std::size_t>(mesh.materialRef) < m_.materials.size()
            ? &m_.materials[static_cast<std::size_t>(mesh.materialRef)]
            : nullptr;
    const bool doubleSided = mesh.backfaceCull == 0;
    std::vector<int> groupMaterial;  // by primitive: its glTF material, -1 for none
    std::vector<std::uint32_t> groupOfSlot(ids.ids.size());
    for (std::size_t s = 0; s < ids.ids.size(); ++s) {
        const int material = materialFor(meshMaterial, ids.ids[s], hasUv, doubleSided);
        auto found = std::find(groupMaterial.begin(), groupMaterial.end(), material);
        if (found == groupMaterial.end()) found = groupMaterial.insert(groupMaterial.end(), material);
        groupOfSlot[s] = static_cast<std::uint32_t>(found - groupMaterial.begin());
    }
    const FaceGroups groups(ids, groupOfSlot);
    const bool withIds = std::find(groups.oneId.begin(), groups.oneId.end(), false) != groups.oneId.end();
    const Corners corners(mesh, withIds);
    const bool hasNormals = corners.hasNormals, hasColour = corners.hasColour;
    const Vertices vertices = numberVertices(corners);
    const std::size_t unique = vertices.count();
    const bool shortIndices = unique < 65535;

    const MeshViews views = layOutViews(bin_.size(), corners, unique, groups);
    if (views.end > (std::size_t(1) << 32) - (std::size_t(1) << 24)) {
        tooLarge_ = true;
        return -1;
    }
    bin_.reserve(views.end + 4 + (storedSize() + 3) / 4 * 4);
    bin_.grow(views.end);
    unsigned char* bin = bin_.data();
    for (const auto& [from, to] : views.padding) std::memset(bin + from, 0, to - from);
    const std::array<double, 6> bounds = writeAttributes(bin, views, corners, vertices, warnings_);
    writeIndices(bin, views, groups, vertices);

    tinygltf::Primitive base;
    base.mode = TINYGLTF_MODE_TRIANGLES;
    const int pos = addAccessor(views.position, unique, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3,
                                TINYGLTF_TARGET_ARRAY_BUFFER);
    {
        tinygltf::Accessor& a = doc_.accessors[static_cast<std::size_t>(pos)];
        a.minValues = {bounds[0], bounds[1], bounds[2]};
        a.maxValues = {bounds[3], bounds[4], bounds[5]};
    }
    base.attributes["POSITION"] = pos;
    if (hasNormals)
        base.attributes["NORMAL"] = addAccessor(views.normal, unique, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                                TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER);
    // TEXCOORD_0 is the texture vertices when there are any; the channels follow in order.
    int texcoord = 0;
    if (hasUv)
        base.attributes["TEXCOORD_" + std::to_string(texcoord++)] =
            addAccessor(views.uv, unique, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2,
                        TINYGLTF_TARGET_ARRAY_BUFFER);
    for (std::size_t c = 0; c < channels; ++c)
        base.attributes["TEXCOORD_" + std::to_string(texcoord++)] =
            addAccessor(views.channels[c], unique, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2,
                        TINYGLTF_TARGET_ARRAY_BUFFER);
    if (hasColour)
        base.attributes["COLOR_0"] = addAccessor(views.colour, unique, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                                 TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER);
    if (withIds)
        base.attributes[kMaterialIdAttribute] =
            addAccessor(views.materialId, unique, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC2,
                        TINYGLTF_TARGET_ARRAY_BUFFER);

    tinygltf::Mesh out;
    out.name = text(g.name);
    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
        tinygltf::Primitive p = base;
        p.indices = addAccessor(
            views.indices[gi], groups.faceCount[gi] * 3,
            shortIndices ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT : TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT,
            TINYGLTF_TYPE_SCALAR, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
        p.material = groupMaterial[gi];
        // The faces' material id, where they have one; otherwise their vertices' _MATERIAL_ID.
        if (groups.oneId[gi])
            p.extras = tinygltf::Value(
                tinygltf::Value::Object{{"materialId", tinygltf::Value(int(groups.firstId[gi]))}});
        out.primitives.push_back(std::move(p));
    }
    doc_.meshes.push_back(std::move(out));
    return static_cast<int>(doc_.meshes.size() - 1);
}

int Writer::materialFor(const model::Material* meshMaterial, std::int32_t id, bool hasUv, bool doubleSided) {
    if (!meshMaterial) return -1;
    // A face's material id picks a sub-material of the mesh's material (wrapping around, as the
    // ids of a multi-material do); without sub-materials every face has the material.
    const model::Material* mat = meshMaterial;
    if (!mat->subMaterials.empty()) {
        const auto count = static_cast<std::int64_t>(mat->subMaterials.size());
        mat = &mat->subMaterials[static_cast<std::size_t>(((std::int64_t(id) % count) + count) % count)];
    }
    return materials_.formFor(mat, hasUv, doubleSided);
}

void Writer::addLight(tinygltf::Node& node, const model::Light& o) {
    tinygltf::Light light;
    light.name = node.name;
    light.type = "point";
    light.color = {srgbToLinear(o.colour.r), srgbToLinear(o.colour.g), srgbToLinear(o.colour.b)};
    // A format intensity of 1 is 1000 * 683 / (4 pi) candela: Blender's glTF import shows it as
    // a point light of 1000 W, its own default; the import divides again.
    light.intensity = std::max(0.0f, warnings_.finite(o.intensity)) * kCandelaPerIntensity;
    doc_.lights.push_back(light);
    node.extensions["KHR_lights_punctual"] = tinygltf::Value(
        tinygltf::Value::Object{{"light", tinygltf::Value(static_cast<int>(doc_.lights.size() - 1))}});
}

int Writer::storeBytes(std::string bytes) {
    // A run this long goes to the file as it is, not copied into the buffer first (a large mesh's
    // stored bytes are about as many as its glTF data).
    constexpr std::size_t kAside = std::size_t(1) << 20;
    const std::size_t at = (bin_.size() + 3) / 4 * 4, size = bytes.size();
    const std::size_t from = bin_.size();
    bin_.grow(at + (size + 3) / 4 * 4);
    if (size >= kAside) {
        std::memset(bin_.data() + from, 0, at - from);
        std::memset(bin_.data() + at + size, 0, bin_.size() - at - size);
        aside_.emplace_back(at, std::move(bytes));
    } else {
        std::memset(bin_.data() + from, 0, bin_.size() - from);
        std::memcpy(bin_.data() + at, bytes.data(), size);
    }
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = at;
    view.byteLength = size;
    doc_.bufferViews.push_back(view);
    return static_cast<int>(doc_.bufferViews.size() - 1);
}

int Writer::addNode(tinygltf::Node node, const model::NodeTM* tm, Json extras, std::string stored) {
    if (tm) extras["tm"] = tmJson(*tm);
    node.extras = toValue(extras);
    // The fingerprint of the fields as the import will read them back, and the stored bytes.
    tinygltf::Value::Object fields = node.extras.Get<tinygltf::Value::Object>();
    fields[kStoredKey] = tinygltf::Value(
        tinygltf::Value::Object{{"bufferView", tinygltf::Value(storeBytes(std::move(stored)))},
                                {"fields", tinygltf::Value(fieldsFingerprint(jsonOf(node.extras)))}});
    node.extras = tinygltf::Value(std::move(fields));
    doc_.nodes.push_back(std::move(node));
    nodeTms_.push_back(tm);
    geometry_.push_back(extras.contains("kind") && extras["kind"] == "GEOMOBJECT");
    return static_cast<int>(doc_.nodes.size() - 1);
}

bool Writer::build(std::string& error) {
    doc_.asset.version = "2.0";
    doc_.asset.generator = std::string("ardune ") + GMF_VERSION;
    doc_.buffers.emplace_back();
    materials_.collect(m_.materials);

    // The root turns Z-up into Y-up; every object without a parent hangs from it.
    tinygltf::Node root;
    root.name = m_.scenes.empty() ? "model" : utf8(m_.scenes.front().fileName);
    root.rotation = {-kHalfSqrt2, 0, 0, kHalfSqrt2};
    // The root stores the version, the scenes and the material list; each object's node its object.
    model::Model head;
    head.version = m_.version;
    head.scenes = m_.scenes;
    head.materials = m_.materials;
    head.materialCount = m_.materialCount;
    Json rootFields = rootExtras(m_);
    // Where the meshes' positions are: "model" (as stored, the geometry nodes placed nowhere) or
    // "local" (to their nodes).
    rootFields["positions"] = options_.localPositions ? "local" : "model";
    rootFields["objectCount"] = m_.objectCount.value_or(static_cast<std::int32_t>(m_.objects.size()));
    addNode(root, nullptr, std::move(rootFields), model::writeBinary(head));
    head.materials.clear();
    head.scenes.clear();
    head.materialCount.reset();

    std::vector<std::string> parentOf(1);  // by node; "" for none
    std::map<std::string, int> byName;     // the first node of each name
    bool usesLights = false;
    for (const model::Object& object : m_.objects) {
        ObjectNode described = describeObject(object);
        tinygltf::Node node;
        node.name = std::move(described.name);
        head.objects.assign(1, object);
        std::string stored;
        {
            // A large mesh's stored bytes are written by a task of the pool while its parts are made.
            const auto* g = std::get_if<model::GeomObject>(&object);
            gmf::TaskGroup beside;
            if (g && g->mesh.faces.size() >= kGrain)
                beside.run([&] { stored = model::writeBinary(head); });
            else
                stored = model::writeBinary(head);
            if (g) {
                node.mesh = buildMesh(*g, [&] {
                    beside.wait();
                    return stored.size();
                });
            } else if (const auto* light = std::get_if<model::Light>(&object)) {
                addLight(node, *light);
                usesLights = true;
            }
            beside.wait();
        }
        if (tooLarge_) break;
        described.extras["objectIndex"] = doc_.nodes.size() - 1;
        const int index =
            addNode(std::move(node), described.tm, std::move(described.extras), std::move(stored));
        parentOf.push_back(std::move(described.parent));
        if (!doc_.nodes[static_cast<std::size_t>(index)].name.empty())
            byName.try_emplace(doc_.nodes[static_cast<std::size_t>(index)].name, index);
    }
    if (tooLarge_) {
        error = "the model is too large for a .glb file (its data must stay below 4 GiB)";
        return false;
    }

    const std::vector<int> parentIndex = linkParents(doc_.nodes, parentOf, byName);
    placeNodes(doc_.nodes, parentIndex, nodeTms_, geometry_, options_.localPositions);
    // Every material is in the file, in the form a mesh used it or else its plain one.
    materials_.addUnused();

    if (usesLights) doc_.extensionsUsed.push_back("KHR_lights_punctual");
    if (bin_.empty()) doc_.buffers.clear();
    tinygltf::Scene scene;
    scene.name = root.name;
    scene.nodes = {0};
    doc_.scenes.push_back(scene);
    doc_.defaultScene = 0;
    return true;
}

}  // namespace

void Buffer::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    // Not value-initialised: the bytes are the writer's to set.
    std::unique_ptr<unsigned char[]> larger(new unsigned char[capacity]);
    if (size_ > 0) std::memcpy(larger.get(), data_.get(), size_);
    data_ = std::move(larger);
    capacity_ = capacity;
}

void Buffer::grow(std::size_t size) {
    if (size > capacity_) reserve(std::max(size, capacity_ + capacity_ / 2));
    size_ = std::max(size_, size);
}

std::vector<std::string_view> Glb::runs() const {
    std::vector<std::string_view> runs{head};
    const auto* data = reinterpret_cast<const char*>(bin.data());
    std::size_t at = 0;
    for (const auto& [offset, bytes] : aside) {
        if (offset > at) runs.emplace_back(data + at, offset - at);
        runs.emplace_back(bytes);
        at = offset + bytes.size();
    }
    if (bin.size() > at) runs.emplace_back(data + at, bin.size() - at);
    return runs;
}

std::string Glb::bytes() const {
    std::string all;
    for (std::string_view run : runs()) all += run;
    return all;
}

bool writeGlb(const model::Model& m, const GltfOptions& options, Glb& glb, std::string& error,
              std::string& warnings) {
    try {
        Writer w(m, options);
        if (!w.build(error)) return false;
        tinygltf::Model& doc = w.document();
        // tinygltf writes the document; the binary buffer, which it would copy three times on
        // its way into the container, is never handed to it and goes to the file from here.
        Buffer& bin = w.binary();
        tinygltf::TinyGLTF io;
        io.SetImageWriter(nullptr, nullptr);
        std::ostringstream stream;
        if (!io.WriteGltfSceneToStream(&doc, stream, false, false)) {
            error = "the glTF library could not write the file";
            return false;
        }
        // The buffer as tinygltf writes one without data becomes the container's: its length
        // alone. The text is searched for rather than parsed and written again (a mesh of many
        // material ids makes megabytes of it); a key and its bracket never stand inside a JSON
        // string, where the quotes would be escaped.
        std::string json = std::move(stream).str();
        while (!json.empty() && (json.back() == '\n' || json.back() == '\r')) json.pop_back();
        static constexpr std::string_view kDatalessBuffer =
            R"("buffers":[{"byteLength":0,"uri":"data:application/octet-stream;base64,"}])";
        const std::size_t at = bin.empty() ? std::string::npos : json.find(kDatalessBuffer);
        if (at != std::string::npos) {
            json.replace(at, kDatalessBuffer.size(),
                         "\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) + "}]");
        } else {
            Json document = Json::parse(json);
            if (!bin.empty()) document["buffers"][0] = Json{{"byteLength", bin.size()}};
            json = document.dump(-1, ' ', false, Json::error_handler_t::replace);
        }
        while (json.size() % 4) json += ' ';
        const std::size_t total = 12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size());
        auto word = [](std::string& out, std::size_t v) {
            for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
        };
        glb.head.clear();
        glb.head += "glTF";
        word(glb.head, 2);
        word(glb.head, total);
        word(glb.head, json.size());
        glb.head += "JSON";
        glb.head += json;
        if (!bin.empty()) {
            word(glb.head, bin.size());
            glb.head.append("BIN\0", 4);
        }
        glb.bin = std::move(bin);
        glb.aside = std::move(w.aside());
        warnings = w.warnings();
        return true;
    } catch (const std::bad_alloc&) {
        error = "the glTF file could not be made: not enough memory";
        return false;
    } catch (const std::exception& e) {
        error = std::string("the glTF file could not be made: ") + e.what();
        return false;
    }
}

}  // namespace gltf
