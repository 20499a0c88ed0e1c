// The materials of the glTF document.
#include "gltf/materials.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace gltf {

double srgbToLinear(std::uint8_t c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

std::string fileUri(std::string_view path) {
    // The folders stay (a relative URI, "/" between its parts); a drive, a root and parent
    // folders do not, so that the URI names a file beside the .glb or below it.
    if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
        const std::string_view part = path.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == "." || part == "..") continue;
        if (!uri.empty()) uri += '/';
        for (char ch : part) {
            const auto b = static_cast<unsigned char>(ch);
            if (std::isalnum(b) || b == '-' || b == '_' || b == '.' || b == '~') {
                uri += ch;
            } else {
                uri += '%';
                uri += kHex[b >> 4];
                uri += kHex[b & 15];
            }
        }
    }
    return uri;
}

Json materialRecord(const model::Material& m) {
    Json textures = Json::array();
    for (const model::Texture& t : m.textures)
        textures.push_back({{"mapName", t.mapName},
                            {"mapClass", t.mapClass},
                            {"bitmap", t.bitmap},
                            {"amount", num(t.amount)},
                            {"slot", t.slot},
                            {"mapType", t.mapType},
                            {"uOffset", num(t.uOffset)},
                            {"vOffset", num(t.vOffset)},
                            {"uTiling", num(t.uTiling)},
                            {"vTiling", num(t.vTiling)},
                            {"angle", num(t.angle)},
                            {"blur", num(t.blur)},
                            {"blurOffset", num(t.blurOffset)},
                            {"noiseAmount", num(t.noiseAmount)},
                            {"noiseSize", num(t.noiseSize)},
                            {"noiseLevel", t.noiseLevel},
                            {"noisePhase", num(t.noisePhase)},
                            {"filter", t.filter},
                            {"mapChannel", t.mapChannel}});
    return {{"refNo", m.refNo},
            {"name", m.name},
            {"class", m.materialClass},
            {"ambient", rgbJson(m.ambient)},
            {"diffuse", rgbJson(m.diffuse)},
            {"specular", rgbJson(m.specular)},
            {"shine", num(m.shine)},
            {"shineStrength", num(m.shineStrength)},
            {"transparency", num(m.transparency)},
            {"wireSize", num(m.wireSize)},
            {"shading", m.shading},
            {"xpFalloff", num(m.xpFalloff)},
            {"selfIllum", num(m.selfIllum)},
            {"falloff", m.falloff},
            {"xpType", m.xpType},
            {"textures", textures},
            {"subMaterials", m.subMaterials.size()}};
}

void MaterialForms::collect(const std::vector<model::Material>& list) {
    for (const model::Material& mat : list) {
        treeIndex_.try_emplace(&mat, order_.size());
        order_.push_back(&mat);
        collect(mat.subMaterials);
    }
}

int MaterialForms::formFor(const model::Material* mat, bool hasUv, bool doubleSided) {
    auto key = std::make_tuple(mat, hasUv, doubleSided);
    if (auto it = forms_.find(key); it != forms_.end()) return it->second;
    tinygltf::Material g;
    g.name = utf8(mat->name);
    const double alpha = std::clamp(1.0 - static_cast<double>(warnings_.finite(mat->transparency)), 0.0, 1.0);
    g.pbrMetallicRoughness.baseColorFactor = {srgbToLinear(mat->diffuse.r), srgbToLinear(mat->diffuse.g),
                                              srgbToLinear(mat->diffuse.b), alpha};
    g.pbrMetallicRoughness.metallicFactor = 0;
    g.pbrMetallicRoughness.roughnessFactor = 1;
    if (alpha < 1) g.alphaMode = "BLEND";
    g.doubleSided = doubleSided;
    if (hasUv) {
        for (const model::Texture& t : mat->textures) {
            if (t.slot == 5 || t.slot == 6 || t.bitmap.empty()) continue;
            tinygltf::Image image;
            image.uri = fileUri(t.bitmap);
            image.name = utf8(t.mapName);
            doc_.images.push_back(image);
            tinygltf::Texture texture;
            texture.source = static_cast<int>(doc_.images.size() - 1);
            doc_.textures.push_back(texture);
            g.pbrMetallicRoughness.baseColorTexture.index = static_cast<int>(doc_.textures.size() - 1);
            g.pbrMetallicRoughness.baseColorTexture.texCoord = 0;
            break;
        }
    }
    // The material's place in the tree, a material before its sub-materials: with the records'
    // counts of sub-materials it gives the tree back.
    Json record = materialRecord(*mat);
    const auto place = treeIndex_.find(mat);
    record["treeIndex"] = place != treeIndex_.end() ? place->second : order_.size();
    g.extras = toValue(record);
    doc_.materials.push_back(std::move(g));
    const int index = static_cast<int>(doc_.materials.size() - 1);
    forms_[key] = index;
    return index;
}

void MaterialForms::addUnused() {
    // The forms are ordered by their material first: a material's forms, if any, begin at the
    // first key of it.
    for (const model::Material* mat : order_) {
        const auto first = forms_.lower_bound(std::make_tuple(mat, false, false));
        if (first == forms_.end() || std::get<0>(first->first) != mat) formFor(mat, true, false);
    }
}

}  // namespace gltf
