// What the export's extras restore beside the fields of each kind: a node transform exactly as
// stored, and a node's stored object (or the root's stored scenes and materials), taken only
// while the extras' fingerprint still matches and the bytes still read as a model.
#include "gltf/import_accessors.h"
#include "gltf/importer.h"

#include <functional>

namespace gltf::importing {

model::NodeTM Importer::tmFromExtras(const Json& j, model::OptName fallbackName,
                                     const model::NodeTM& fallback) {
    const Json& tm = Record{j}.at("tm");
    if (!tm.is_object()) {
        model::NodeTM t = fallback;
        t.name = fallbackName;
        return t;
    }
    model::NodeTM t;
    const Json& name = Record{tm}.at("name");
    if (name.is_string()) t.name = keep(name.get<std::string>());
    const Json& rows = Record{tm}.at("rows");
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 3; ++c)
            t.rows[r][c] = rows.is_array() && r < rows.size() && rows[r].is_array() && c < rows[r].size()
                               ? floatOf(rows[r][c])
                               : 0;
    return t;
}

const Json* Importer::wholeNodeExtras(std::size_t index, Json& holder) const {
    const Json* e = nodeExtras(index);
    if (!e || index >= extras_.nodeSlim.size() || !extras_.nodeSlim[index] || !extras_.nodeTexts) return e;
    // It was read once, as the same text.
    const std::string_view text = (*extras_.nodeTexts)[index];
    holder = Json::parse(text.begin(), text.end());
    toLibraryForm(holder);
    return &holder;
}

const Json* Importer::materialExtras(std::size_t index) {
    const std::vector<std::string_view>* texts = extras_.materialTexts;
    if (!o_.ignoreExtras && texts && index < texts->size() && !(*texts)[index].empty()) {
        if (materialRead_.empty()) materialRead_.assign(texts->size(), 0);
        if (!materialRead_[index]) {
            // Checked as JSON before.
            materialRead_[index] = 1;
            extras_.materials[index] = Json::parse((*texts)[index].begin(), (*texts)[index].end());
            toLibraryForm(extras_.materials[index]);
        }
    }
    return objectOrNone(extras_.materials, index);
}

std::string Importer::fingerprintOf(const Json& extras) const {
    const std::vector<Json>& nodes = extras_.nodes;
    const std::less<const Json*> before;
    if (!nodes.empty() && !before(&extras, nodes.data()) && before(&extras, nodes.data() + nodes.size())) {
        const auto i = static_cast<std::size_t>(&extras - nodes.data());
        if (i < extras_.nodeFingerprints.size() && !extras_.nodeFingerprints[i].empty())
            return extras_.nodeFingerprints[i];
    }
    return fieldsFingerprint(extras);
}

std::optional<model::Model> Importer::storedModel(const Json& extras) {
    if (!extras.is_object() || !extras.contains(kStoredKey)) return std::nullopt;
    const Json& ref = extras[kStoredKey];
    if (!ref.is_object() || !ref.contains("bufferView") || !ref["bufferView"].is_number_integer() ||
        !ref.contains("fields") || !ref["fields"].is_string())
        return std::nullopt;
    // The fields as the export wrote them, or they were edited since and speak for themselves.
    if (ref["fields"].get<std::string>() != fingerprintOf(extras)) return std::nullopt;
    const auto view = ref["bufferView"].get<std::int64_t>();
    if (view < 0 || static_cast<std::uint64_t>(view) >= doc_.bufferViews.size()) return std::nullopt;
    const tinygltf::BufferView& v = doc_.bufferViews[static_cast<std::size_t>(view)];
    if (v.buffer < 0 || static_cast<std::size_t>(v.buffer) >= doc_.buffers.size()) return std::nullopt;
    const std::string_view data = bufferBytes(doc_, static_cast<std::size_t>(v.buffer));
    if (v.byteOffset > data.size() || v.byteLength > data.size() - v.byteOffset) return std::nullopt;
    std::string_view bytes = keep(std::string(data.substr(v.byteOffset, v.byteLength)));
    try {
        return model::readModel(bytes);
    } catch (const model::DecodeError&) {
        return std::nullopt;
    }
}

std::optional<model::Object> Importer::storedObject(const Json& extras) {
    std::optional<model::Model> one = storedModel(extras);
    if (!one || one->objects.size() != 1) return std::nullopt;
    return std::move(one->objects[0]);
}

}  // namespace gltf::importing
