// Compressed meshes decoded into plain accessors.
#include "gltf/compression.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "gltf/import_accessors.h"

#ifdef GMF_HAVE_DRACO
#include <draco/compression/decode.h>
#include <draco/core/decoder_buffer.h>
#endif

namespace gltf {
namespace {

constexpr const char* kDraco = "KHR_draco_mesh_compression";

#ifdef GMF_HAVE_DRACO

// bytes as a buffer of their own, with a view and an accessor of count elements of the kind
// of like (its component type, type and normalisation); the accessor's index.
int addDecoded(tinygltf::Model& doc, std::vector<unsigned char> bytes, const tinygltf::Accessor& like,
               std::size_t count) {
    tinygltf::Buffer buffer;
    buffer.data = std::move(bytes);
    doc.buffers.push_back(std::move(buffer));
    tinygltf::BufferView view;
    view.buffer = static_cast<int>(doc.buffers.size() - 1);
    view.byteLength = doc.buffers.back().data.size();
    doc.bufferViews.push_back(view);
    tinygltf::Accessor a;
    a.bufferView = static_cast<int>(doc.bufferViews.size() - 1);
    a.componentType = like.componentType;
    a.type = like.type;
    a.normalized = like.normalized;
    a.count = count;
    doc.accessors.push_back(a);
    return static_cast<int>(doc.accessors.size() - 1);
}

// Every point's value of the attribute as components of type T.
template <class T>
bool gather(const draco::PointAttribute& att, std::size_t points, int width,
            std::vector<unsigned char>& out) {
    out.resize(points * static_cast<std::size_t>(width) * sizeof(T));
    T values[4] = {};
    for (std::size_t i = 0; i < points; ++i) {
        const draco::AttributeValueIndex index =
            att.mapped_index(draco::PointIndex(static_cast<std::uint32_t>(i)));
        if (index.value() >= att.size()) return false;
        if (!att.ConvertValue<T>(index, static_cast<std::int8_t>(width), values)) return false;
        std::memcpy(out.data() + i * static_cast<std::size_t>(width) * sizeof(T), values,
                    static_cast<std::size_t>(width) * sizeof(T));
    }
    return true;
}

bool gatherAs(int componentType, const draco::PointAttribute& att, std::size_t points, int width,
              std::vector<unsigned char>& out) {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
            return gather<std::int8_t>(att, points, width, out);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return gather<std::uint8_t>(att, points, width, out);
        case TINYGLTF_COMPONENT_TYPE_SHORT:
            return gather<std::int16_t>(att, points, width, out);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return gather<std::uint16_t>(att, points, width, out);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
            return gather<std::uint32_t>(att, points, width, out);
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return gather<float>(att, points, width, out);
        default:
            return false;
    }
}

// The attribute's values lie inside its buffer, and every point maps to one of them.
bool intact(const draco::PointAttribute& att, std::size_t points) {
    const draco::DataBuffer* data = att.buffer();
    if (!data || att.num_components() == 0) return false;
    const auto offset = static_cast<std::uint64_t>(att.byte_offset());
    const auto stride = static_cast<std::uint64_t>(att.byte_stride());
    const std::uint64_t entries = att.size();
    if (att.byte_offset() < 0 || att.byte_stride() <= 0 || entries == 0) return false;
    if (offset + stride * entries > data->data_size()) return false;
    return att.is_mapping_identity() ? entries >= points : att.indices_map_size() >= points;
}

std::string decodeDraco(tinygltf::Model& doc, tinygltf::Primitive& p, const tinygltf::Value& ext,
                        const std::string& what) {
    if (!ext.IsObject() || !ext.Get("bufferView").IsInt() || !ext.Get("attributes").IsObject())
        return what + " has no buffer view and attributes";
    const int viewIndex = ext.Get("bufferView").Get<int>();
    if (viewIndex < 0 || static_cast<std::size_t>(viewIndex) >= doc.bufferViews.size())
        return what + " refers to a buffer view that does not exist";
    const tinygltf::BufferView& view = doc.bufferViews[static_cast<std::size_t>(viewIndex)];
    if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= doc.buffers.size())
        return what + ": its buffer view refers to a buffer that does not exist";
    const std::string_view data = importing::bufferBytes(doc, static_cast<std::size_t>(view.buffer));
    if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset)
        return what + ": its buffer view lies outside its buffer";

    draco::DecoderBuffer in;
    in.Init(data.data() + view.byteOffset, view.byteLength);
    auto kind = draco::Decoder::GetEncodedGeometryType(&in);
    if (!kind.ok() || kind.value() != draco::TRIANGULAR_MESH) return what + " is not a Draco triangle mesh";
    draco::Decoder decoder;
    auto decoded = decoder.DecodeMeshFromBuffer(&in);
    if (!decoded.ok()) return what + " cannot be decoded: " + decoded.status().error_msg_string();
    const std::unique_ptr<draco::Mesh> mesh = std::move(decoded).value();
    if (!mesh) return what + " cannot be decoded";
    const std::size_t points = mesh->num_points(), faces = mesh->num_faces();
    if (faces > std::numeric_limits<std::uint32_t>::max() / 3) return what + " has too many faces";

    // The indices, 32-bit.
    std::vector<unsigned char> indices(faces * 12);
    for (std::size_t f = 0; f < faces; ++f) {
        const draco::Mesh::Face& face = mesh->face(draco::FaceIndex(static_cast<std::uint32_t>(f)));
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t v = face[k].value();
            if (v >= points) return what + " has a face past its points";
            std::memcpy(indices.data() + 12 * f + 4 * k, &v, 4);
        }
    }
    tinygltf::Accessor indexKind;
    indexKind.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    indexKind.type = TINYGLTF_TYPE_SCALAR;
    std::map<std::string, int> attributes = p.attributes;
    for (const std::string& name : ext.Get("attributes").Keys()) {
        const tinygltf::Value& id = ext.Get("attributes").Get(name);
        auto used = attributes.find(name);
        if (!id.IsInt() || id.Get<int>() < 0 || used == attributes.end() || used->second < 0 ||
            static_cast<std::size_t>(used->second) >= doc.accessors.size())
            return what + ": its attribute " + name + " is not the primitive's";
        const tinygltf::Accessor like = doc.accessors[static_cast<std::size_t>(used->second)];
        const draco::PointAttribute* att =
            mesh->GetAttributeByUniqueId(static_cast<std::uint32_t>(id.Get<int>()));
        // A vertex attribute is a scalar or a vector of up to four components, never a matrix.
        const std::size_t components = importing::componentsOf(like.type);
        const int width = components <= 4 ? static_cast<int>(components) : 0;
        if (!att || width == 0 || att->num_components() != width || !intact(*att, points))
            return what + ": its attribute " + name + " is missing or of another width";
        std::vector<unsigned char> values;
        if (!gatherAs(like.componentType, *att, points, width, values))
            return what + ": its attribute " + name + " cannot be converted";
        used->second = addDecoded(doc, std::move(values), like, points);
    }
    p.attributes = std::move(attributes);
    p.indices = addDecoded(doc, std::move(indices), indexKind, faces * 3);
    p.mode = TINYGLTF_MODE_TRIANGLES;  // the faces, whatever the strips they were sent as
    return "";
}

#endif

}  // namespace

bool readableByParser(std::string_view bytes, std::string_view json, std::string& out) {
    if (!decodesCompression(kDraco) || json.find(kDraco) == std::string_view::npos) return false;
    nlohmann::json doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("meshes") || !doc["meshes"].is_array())
        return false;
    bool changed = false;
    for (nlohmann::json& mesh : doc["meshes"]) {
        if (!mesh.is_object() || !mesh.contains("primitives") || !mesh["primitives"].is_array()) continue;
        for (nlohmann::json& p : mesh["primitives"])
            if (p.is_object() && p.contains("extensions") && p["extensions"].is_object() &&
                p["extensions"].contains(kDraco) && p.contains("indices")) {
                p.erase("indices");
                changed = true;
            }
    }
    if (!changed) return false;
    std::string text = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (bytes.substr(0, 4) != "glTF") {
        out = std::move(text);
        return true;
    }
    // The .glb again: its header, the new JSON chunk (padded with spaces), the chunks after it.
    while (text.size() % 4) text += ' ';
    const std::string_view rest = bytes.substr(20 + json.size());
    out.clear();
    auto word = [&out](std::uint64_t v) {
        for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    out += "glTF";
    word(2);
    word(12 + 8 + text.size() + rest.size());
    word(text.size());
    out += "JSON";
    out += text;
    out += rest;
    return true;
}

bool decodesCompression(const std::string& extension) {
#ifdef GMF_HAVE_DRACO
    return extension == kDraco;
#else
    (void)extension;
    return false;
#endif
}

std::string decodeCompressedMeshes(tinygltf::Model& doc) {
    for (std::size_t m = 0; m < doc.meshes.size(); ++m) {
        std::vector<tinygltf::Primitive>& primitives = doc.meshes[m].primitives;
        for (std::size_t i = 0; i < primitives.size(); ++i) {
            tinygltf::Primitive& p = primitives[i];
            auto ext = p.extensions.find(kDraco);
            if (ext == p.extensions.end()) continue;
#ifdef GMF_HAVE_DRACO
            const std::string what =
                "mesh " + std::to_string(m) + " primitive " + std::to_string(i) + "'s Draco data";
            const std::string error = decodeDraco(doc, p, ext->second, what);
            if (!error.empty()) return error;
            p.extensions.erase(ext);
#endif
        }
    }
    return "";
}

}  // namespace gltf
