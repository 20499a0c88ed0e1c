// What the export stores beside a node's extras so that the import gives back the very bytes:
// the node's object (or, on the root, the model's scenes and materials) as a binary model file of
// its own in a buffer view, and a fingerprint of the extras' fields as they were written. The
// import takes the stored bytes only while the fields still have that fingerprint (nobody edited
// them, in Blender for instance) and the buffer view still holds such a file; otherwise it reads
// the fields.
#pragma once

#include <tiny_gltf.h>

#include <nlohmann/json.hpp>
#include <string>

namespace gltf {

// The extras' key: {"bufferView": N, "fields": "<16 hex digits>"}.
inline constexpr const char* kStoredKey = "stored";

// The vertex attribute that carries each vertex's faces' material id (the 32 bits of the id as
// two unsigned shorts, the low half first) in a mesh where the faces of one glTF material have several ids; a
// primitive whose faces have one id names it in its extras ("materialId") instead.
inline constexpr const char* kMaterialIdAttribute = "_MATERIAL_ID";

// An extras value as JSON (objects with their keys sorted).
inline nlohmann::json jsonOf(const tinygltf::Value& v) {
    switch (v.Type()) {
        case tinygltf::OBJECT_TYPE: {
            nlohmann::json o = nlohmann::json::object();
            for (const std::string& key : v.Keys()) o[key] = jsonOf(v.Get(key));
            return o;
        }
        case tinygltf::ARRAY_TYPE: {
            nlohmann::json a = nlohmann::json::array();
            for (std::size_t i = 0; i < v.ArrayLen(); ++i) a.push_back(jsonOf(v.Get(static_cast<int>(i))));
            return a;
        }
        case tinygltf::STRING_TYPE:
            return v.Get<std::string>();
        case tinygltf::BOOL_TYPE:
            return v.Get<bool>();
        case tinygltf::INT_TYPE:
            return v.Get<int>();
        case tinygltf::REAL_TYPE:
            return v.Get<double>();
        default:
            return nullptr;
    }
}

// The fields in the one form that both sides see: tinygltf writes an empty array or object as
// null, a member whose value is null not at all, and reads no null into an array.
inline nlohmann::json canonicalFields(const nlohmann::json& j) {
    auto empty = [](const nlohmann::json& v) {
        return v.is_null() || ((v.is_array() || v.is_object()) && v.empty());
    };
    if (j.is_object()) {
        nlohmann::json o = nlohmann::json::object();
        for (auto it = j.begin(); it != j.end(); ++it) {
            nlohmann::json v = canonicalFields(it.value());
            if (!empty(v)) o[it.key()] = std::move(v);
        }
        return o;
    }
    if (j.is_array()) {
        nlohmann::json a = nlohmann::json::array();
        for (const nlohmann::json& e : j) {
            nlohmann::json v = canonicalFields(e);
            if (!empty(v)) a.push_back(std::move(v));
        }
        return a;
    }
    return j;
}

// Whether canonicalFields leaves a value as it is: nothing null and no empty array or object in
// it.
inline bool isCanonical(const nlohmann::json& j) {
    if (j.is_object() || j.is_array())
        for (const nlohmann::json& v : j)
            if (v.is_null() || ((v.is_array() || v.is_object()) && v.empty()) || !isCanonical(v))
                return false;
    return true;
}

// The fingerprint of an extras object's fields, the stored entry left out: FNV-1a over their
// JSON text with sorted keys, in their canonical form. Fields in that form already (as the
// import reads them) are written member by member as the whole object's dump would write them,
// without a copy.
inline std::string fieldsFingerprint(const nlohmann::json& fields) {
    auto dump = [](const nlohmann::json& j) {
        return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    bool canonical = fields.is_object();
    for (auto it = fields.begin(); canonical && it != fields.end(); ++it)
        if (it.key() != kStoredKey) {
            const nlohmann::json& v = it.value();
            canonical = !v.is_null() && !((v.is_array() || v.is_object()) && v.empty()) && isCanonical(v);
        }
    std::string text;
    if (canonical) {
        text.push_back('{');
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            if (it.key() == kStoredKey) continue;
            if (text.size() > 1) text += ',';
            text += dump(nlohmann::json(it.key()));
            text += ':';
            text += dump(it.value());
        }
        text += '}';
    } else {
        nlohmann::json f = fields;
        if (f.is_object()) f.erase(kStoredKey);
        text = dump(canonicalFields(f));
    }
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4) hex[static_cast<std::size_t>(i)] = kHex[h & 15];
    return hex;
}

}  // namespace gltf
