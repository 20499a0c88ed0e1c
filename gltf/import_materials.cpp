// Materials: the export's records in the root's or the materials' extras restore the material
// list; other glTF materials are made from their metallic-roughness fields, their base colour
// textures written beside the output or referenced.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "gltf/import_files.h"
#include "gltf/importer.h"

namespace gltf::importing {

std::uint8_t linearToSrgbByte(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    const double s = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(std::clamp(s, 0.0, 1.0) * 255));
}

model::Rgb rgbOf(const Json& a) {
    model::Rgb c;
    if (!a.is_array() || a.size() < 3) return c;
    auto byte = [](const Json& v) {
        return static_cast<std::uint8_t>(v.is_number() ? std::clamp(v.get<double>(), 0.0, 255.0) : 0);
    };
    c.r = byte(a[0]);
    c.g = byte(a[1]);
    c.b = byte(a[2]);
    return c;
}

model::Material Importer::materialFromRecord(const Json& j) {
    Record r{j};
    model::Material m;
    m.refNo = r.i("refNo");
    m.name = keep(r.at("name").is_string() ? r.at("name").get<std::string>() : std::string());
    m.materialClass = keep(r.at("class").is_string() ? r.at("class").get<std::string>() : std::string());
    m.ambient = rgbOf(r.at("ambient"));
    m.diffuse = rgbOf(r.at("diffuse"));
    m.specular = rgbOf(r.at("specular"));
    m.shine = r.f("shine");
    m.shineStrength = r.f("shineStrength");
    m.transparency = r.f("transparency");
    m.wireSize = r.f("wireSize");
    m.shading = r.i("shading");
    m.xpFalloff = r.f("xpFalloff");
    m.selfIllum = r.f("selfIllum");
    m.falloff = r.i("falloff");
    m.xpType = r.i("xpType");
    const Json& textures = r.at("textures");
    if (textures.is_array()) {
        for (const Json& tj : textures) {
            Record t{tj};
            model::Texture x;
            auto str = [&](const char* key) {
                return keep(t.at(key).is_string() ? t.at(key).get<std::string>() : std::string());
            };
            x.mapName = str("mapName");
            x.mapClass = str("mapClass");
            x.bitmap = str("bitmap");
            x.amount = t.f("amount");
            x.slot = t.i("slot");
            x.mapType = t.i("mapType");
            x.uOffset = t.f("uOffset");
            x.vOffset = t.f("vOffset");
            x.uTiling = t.f("uTiling");
            x.vTiling = t.f("vTiling");
            x.angle = t.f("angle");
            x.blur = t.f("blur");
            x.blurOffset = t.f("blurOffset");
            x.noiseAmount = t.f("noiseAmount");
            x.noiseSize = t.f("noiseSize");
            x.noiseLevel = t.i("noiseLevel");
            x.noisePhase = t.f("noisePhase");
            x.filter = t.i("filter");
            x.mapChannel = t.i("mapChannel");
            m.textures.push_back(x);
        }
        if (!m.textures.empty()) m.textureCount = static_cast<std::int32_t>(m.textures.size());
    }
    // A tree of sub-materials where the record holds them (the model's material list in the
    // root's extras); a count alone in a glTF material's own record.
    const Json& subs = r.at("subMaterials");
    if (subs.is_array()) {
        for (const Json& s : subs) m.subMaterials.push_back(materialFromRecord(s));
        if (!m.subMaterials.empty()) m.subMaterialCount = static_cast<std::int32_t>(m.subMaterials.size());
    }
    return m;
}

std::string Importer::textureName(std::size_t textureIndex) {
    const tinygltf::Texture& t = doc_.textures[textureIndex];
    if (t.source < 0 || static_cast<std::size_t>(t.source) >= doc_.images.size()) return {};
    const auto source = static_cast<std::size_t>(t.source);
    if (auto it = imageNames_.find(source); it != imageNames_.end()) return it->second;
    const tinygltf::Image& image = doc_.images[source];
    std::string name;
    if (!image.uri.empty() && image.image.empty()) {
        name = o_.texturePrefix + decodePercent(image.uri);
    } else if (o_.textures == TextureFiles::Extract && !image.image.empty()) {
        const std::string ext = image.mimeType == "image/jpeg"  ? ".jpg"
                                : image.mimeType == "image/png" ? ".png"
                                                                : ".bin";
        std::string file = o_.imageStem + "_" + std::to_string(source) + ext;
        out_.images.push_back({file, std::string(image.image.begin(), image.image.end())});
        name = o_.texturePrefix + file;
    } else {
        name = o_.texturePrefix + (image.name.empty() ? "image_" + std::to_string(source) : image.name);
    }
    imageNames_[source] = name;
    return name;
}

model::Material Importer::materialFromGltf(std::size_t index) {
    const tinygltf::Material& g = doc_.materials[index];
    model::Material m;
    m.name = keep(g.name.empty() ? "material_" + std::to_string(index) : g.name);
    m.materialClass = "Standard";
    const auto& f = g.pbrMetallicRoughness.baseColorFactor;
    model::Rgb diffuse;
    if (f.size() >= 3) diffuse = {linearToSrgbByte(f[0]), linearToSrgbByte(f[1]), linearToSrgbByte(f[2])};
    m.ambient = diffuse;
    m.diffuse = diffuse;
    m.specular = {229, 229, 229};
    m.shine = 0.25f;
    m.shineStrength = 0.05f;
    m.transparency = f.size() >= 4 ? static_cast<float>(std::clamp(1.0 - f[3], 0.0, 1.0)) : 0;
    m.wireSize = 1;
    m.shading = 12;
    double emissive = 0;
    for (double e : g.emissiveFactor) emissive = std::max(emissive, e);
    m.selfIllum = static_cast<float>(std::clamp(emissive, 0.0, 1.0));
    const int texture = g.pbrMetallicRoughness.baseColorTexture.index;
    if (texture >= 0 && static_cast<std::size_t>(texture) < doc_.textures.size()) {
        model::Texture t;
        const std::string bitmap = textureName(static_cast<std::size_t>(texture));
        t.mapName = keep(doc_.textures[static_cast<std::size_t>(texture)].name.empty()
                             ? bitmap
                             : doc_.textures[static_cast<std::size_t>(texture)].name);
        t.mapClass = "Bitmap";
        t.bitmap = keep(bitmap);
        t.amount = 1;
        t.slot = 1;
        t.uTiling = t.vTiling = 1;
        t.blur = 1;
        t.noiseSize = 1;
        t.noiseLevel = 1;
        t.mapChannel = 1;
        auto it = g.pbrMetallicRoughness.baseColorTexture.extensions.find("KHR_texture_transform");
        if (it != g.pbrMetallicRoughness.baseColorTexture.extensions.end()) {
            Json x = gltf::jsonOf(it->second);
            Record r{x};
            const Json& offset = r.at("offset");
            const Json& scale = r.at("scale");
            if (offset.is_array() && offset.size() == 2)
                t.uOffset = floatOf(offset[0]), t.vOffset = floatOf(offset[1]);
            if (scale.is_array() && scale.size() == 2)
                t.uTiling = floatOf(scale[0]), t.vTiling = floatOf(scale[1]);
            t.angle = r.f("rotation");
        }
        m.textures.push_back(t);
        m.textureCount = 1;
    }
    return m;
}

// The material list's tree from the export's records: each glTF material's place in the tree
// ("treeIndex", a material before its sub-materials) and its count of sub-materials. Every
// place must be there once or more (one glTF material for each form a mesh used); false
// otherwise, and nothing is made.
bool Importer::materialTree() {
    std::map<std::int64_t, std::size_t> byPlace;  // the first glTF material of each place
    std::vector<const Json*> records(doc_.materials.size());
    for (std::size_t i = 0; i < doc_.materials.size(); ++i) {
        const Json* e = records[i] = materialExtras(i);
        if (!e || !e->contains("treeIndex") || !(*e)["treeIndex"].is_number_integer() ||
            !e->contains("subMaterials") || !(*e)["subMaterials"].is_number_integer())
            return false;
        byPlace.try_emplace((*e)["treeIndex"].get<std::int64_t>(), i);
    }
    if (byPlace.empty() || byPlace.begin()->first != 0 ||
        byPlace.rbegin()->first != std::int64_t(byPlace.size()) - 1)
        return false;
    std::vector<std::size_t> place;  // glTF material by place
    for (const auto& [at, i] : byPlace) place.push_back(i);
    // A material and its sub-materials, from place at on; false when the counts overrun.
    std::size_t next = 0;
    std::vector<std::int32_t> topOf(place.size(), -1);
    std::function<bool(model::Material&, int)> subtree = [&](model::Material& into, int depth) {
        if (next >= place.size() || depth > 1000) return false;
        const std::size_t at = next++;
        const Json& record = *records[place[at]];
        into = materialFromGltfRecord(place[at], record);
        const std::int64_t subs = record["subMaterials"].get<std::int64_t>();
        if (subs < 0 || static_cast<std::size_t>(subs) > place.size()) return false;
        into.subMaterials.resize(static_cast<std::size_t>(subs));
        for (model::Material& sub : into.subMaterials)
            if (!subtree(sub, depth + 1)) return false;
        into.subMaterialCount =
            subs > 0 ? std::optional<std::int32_t>(static_cast<std::int32_t>(subs)) : std::nullopt;
        return true;
    };
    std::vector<model::Material> list;
    std::vector<std::size_t> firstPlace;
    while (next < place.size()) {
        firstPlace.push_back(next);
        list.emplace_back();
        if (!subtree(list.back(), 0)) return false;
    }
    // Each glTF material refers to the top-level material of its tree.
    for (std::size_t t = 0; t < firstPlace.size(); ++t) {
        const std::size_t end = t + 1 < firstPlace.size() ? firstPlace[t + 1] : place.size();
        for (std::size_t at = firstPlace[t]; at < end; ++at) topOf[at] = static_cast<std::int32_t>(t);
    }
    for (std::size_t i = 0; i < doc_.materials.size(); ++i)
        gltfMaterialRef_[i] = topOf[static_cast<std::size_t>((*records[i])["treeIndex"].get<std::int64_t>())];
    m_.materials = std::move(list);
    return true;
}

// A material from the export's record, with the colour and the transparency of the glTF
// material where they were changed since (in an editor).
model::Material Importer::materialFromGltfRecord(std::size_t index, const Json& record) {
    model::Material m = materialFromRecord(record);
    m.subMaterials.clear();
    m.subMaterialCount.reset();
    const auto& f = doc_.materials[index].pbrMetallicRoughness.baseColorFactor;
    if (f.size() >= 4) {
        auto linear = [](std::uint8_t c) {
            const double v = c / 255.0;
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        if (std::fabs(linear(m.diffuse.r) - f[0]) > 1e-3 || std::fabs(linear(m.diffuse.g) - f[1]) > 1e-3 ||
            std::fabs(linear(m.diffuse.b) - f[2]) > 1e-3)
            m.diffuse = {linearToSrgbByte(f[0]), linearToSrgbByte(f[1]), linearToSrgbByte(f[2])};
        const double alpha = std::clamp(1.0 - static_cast<double>(m.transparency), 0.0, 1.0);
        if (std::fabs(alpha - f[3]) > 1e-3)
            m.transparency = static_cast<float>(std::clamp(1.0 - f[3], 0.0, 1.0));
    }
    return m;
}

void Importer::materials() {
    gltfMaterialRef_.assign(doc_.materials.size(), -1);
    if (materialsFromExtras_) return;
    // The material list as ardune's export keeps it in the root's extras, tree and all: then each
    // glTF material is the model material its own record names.
    const Json* root = rootExtras_;
    if (root && root->is_object() && root->contains("materials") && (*root)["materials"].is_array()) {
        for (const Json& j : (*root)["materials"]) m_.materials.push_back(materialFromRecord(j));
        materialsFromExtras_ = true;
        return;
    }
    if (materialTree()) return;
    // The earlier materials whose records have each name: a record equal to another has its name.
    std::unordered_map<std::string, std::vector<std::size_t>> byName;
    for (std::size_t i = 0; i < doc_.materials.size(); ++i) {
        const Json* e = materialExtras(i);
        // Forms of one model material that differ only in glTF's terms (with or without a
        // texture, one- or double-sided) are one material again.
        if (e && e->contains("name")) {
            const Json& name = (*e)["name"];
            auto sameAs = [&](std::size_t k) {
                const Json* o = materialExtras(k);
                if (!o || !(*o == *e)) return false;
                gltfMaterialRef_[i] = gltfMaterialRef_[k];
                return true;
            };
            if (name.is_string()) {
                std::vector<std::size_t>& named = byName[name.get<std::string>()];
                for (std::size_t k : named)
                    if (sameAs(k)) break;
                named.push_back(i);
            } else {
                for (std::size_t k = 0; k < i; ++k)
                    if (sameAs(k)) break;
            }
            if (gltfMaterialRef_[i] >= 0) continue;
            gltfMaterialRef_[i] = static_cast<std::int32_t>(m_.materials.size());
            m_.materials.push_back(materialFromRecord(*e));
            m_.materials.back().subMaterials.clear();
            m_.materials.back().subMaterialCount.reset();
        } else {
            gltfMaterialRef_[i] = static_cast<std::int32_t>(m_.materials.size());
            m_.materials.push_back(materialFromGltf(i));
        }
    }
}

}  // namespace gltf::importing
