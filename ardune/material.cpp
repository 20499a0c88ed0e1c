#include "ardune/decompiler.h"

namespace ardune {
namespace {

// The code tables: a value outside a table shows as the table's default word.
std::string_view shadingWord(std::int32_t code) {
    return code == 12 ? "Blinn" : "Other";
}
std::string_view falloffWord(std::int32_t code) {
    return code == 1 ? "In" : "Other";
}
std::string_view xpTypeWord(std::int32_t code) {
    return code == 1 ? "Filter" : "Other";
}
std::string_view mapSlotWord(std::int32_t code) {
    if (code == 5) return "*MAP_SELFILLUM";
    if (code == 6) return "*MAP_OPACITY";
    return "*MAP_DIFFUSE";
}
std::string_view mapTypeWord(std::int32_t code) {
    return code == 4 ? "Screen" : "Other";
}
std::string_view bitmapFilterWord(std::int32_t code) {
    return code == 0 ? "Pyramidal" : "SAT";
}

}  // namespace

namespace {

// A list block with its count line: "*MATERIAL_LIST" and "*MATERIAL_COUNT", "*TEXTURE_LIST" and
// "*TEXTURE_COUNT".
template <class Item, class Each>
void decompileCountedList(Decompiler& d, const gmf::ChunkKind& kind, std::string_view countKeyword,
                          std::int32_t count, const std::vector<Item>& items, int n, Each each) {
    TextWriter& out = d.out;
    out.line(n, "*%s\n", kind.keyword);
    out.line(n, "{\n");
    out.line(n + 1, "*%s\t%i\n", countKeyword, count);
    for (const Item& item : items) each(item);
    out.line(n, "}\n");
}

}  // namespace

void decompileMaterialList(Decompiler& d, std::int32_t count, const std::vector<model::Material>& materials,
                           int n) {
    decompileCountedList(d, gmf::ChunkType::MATERIAL_LIST, "MATERIAL_COUNT", count, materials, n,
                         [&](const model::Material& m) { decompileMaterial(d, m, n + 1); });
}

void decompileMaterial(Decompiler& d, const model::Material& m, int n) {
    TextWriter& out = d.out;
    out.line(n, "*MATERIAL\n");
    out.line(n, "{\n");
    out.line(n + 1, "*MATERIAL_REF_NO\t%i\n", m.refNo);
    out.line(n + 1, "*MATERIAL_NAME\t%s\n", m.name);
    out.line(n + 1, "*MATERIAL_CLASS\t%s\n", m.materialClass);
    out.line(n + 1, "*MATERIAL_AMBIENT\t%s\n", view(colourText(m.ambient)));
    out.line(n + 1, "*MATERIAL_DIFFUSE\t%s\n", view(colourText(m.diffuse)));
    out.line(n + 1, "*MATERIAL_SPECULAR\t%s\n", view(colourText(m.specular)));
    out.line(n + 1, "*MATERIAL_SHINE\t%f\n", m.shine);
    out.line(n + 1, "*MATERIAL_SHINESTRENGTH\t%f\n", m.shineStrength);
    out.line(n + 1, "*MATERIAL_TRANSPARENCY\t%f\n", m.transparency);
    out.line(n + 1, "*MATERIAL_WIRESIZE\t%f\n", m.wireSize);
    out.line(n + 1, "*MATERIAL_SHADING\t%s\n", shadingWord(m.shading));
    out.line(n + 1, "*MATERIAL_XP_FALLOFF\t%f\n", m.xpFalloff);
    out.line(n + 1, "*MATERIAL_SELFILLUM\t%f\n", m.selfIllum);
    out.line(n + 1, "*MATERIAL_FALLOFF\t%s\n", falloffWord(m.falloff));
    out.line(n + 1, "*MATERIAL_XP_TYPE\t%s\n", xpTypeWord(m.xpType));
    if (m.textureCount) decompileTextureList(d, *m.textureCount, m.textures, n + 1);
    if (m.subMaterialCount) decompileMaterialList(d, *m.subMaterialCount, m.subMaterials, n + 1);
    out.line(n, "}\n");
}

void decompileTextureList(Decompiler& d, std::int32_t count, const std::vector<model::Texture>& textures,
                          int n) {
    decompileCountedList(d, gmf::ChunkType::TEXTURE_LIST, "TEXTURE_COUNT", count, textures, n,
                         [&](const model::Texture& t) { decompileTexture(d, t, n + 1); });
}

void decompileTexture(Decompiler& d, const model::Texture& t, int n) {
    TextWriter& out = d.out;
    out.line(n, "*TEXTURE\n");
    out.line(n, "{\n");
    out.line(n + 1, "*MAP_NAME\t%s\n", t.mapName);
    out.line(n + 1, "*MAP_CLASS\t%s\n", t.mapClass);
    out.line(n + 1, "*BITMAP\t%s\n", t.bitmap);
    out.line(n + 1, "*MAP_AMOUNT\t%f\n", t.amount);
    // The slot is a word of its own, with no value.
    out.line(n + 1, "%s\n", mapSlotWord(t.slot));
    out.line(n + 1, "*MAP_TYPE\t%s\n", mapTypeWord(t.mapType));
    out.line(n + 1, "*UVW_U_OFFSET\t%f\n", t.uOffset);
    out.line(n + 1, "*UVW_V_OFFSET\t%f\n", t.vOffset);
    out.line(n + 1, "*UVW_U_TILING\t%f\n", t.uTiling);
    out.line(n + 1, "*UVW_V_TILING\t%f\n", t.vTiling);
    out.line(n + 1, "*UVW_ANGLE\t%f\n", t.angle);
    out.line(n + 1, "*UVW_BLUR\t%f\n", t.blur);
    out.line(n + 1, "*UVW_BLUR_OFFSET\t%f\n", t.blurOffset);
    out.line(n + 1, "*UVW_NOISE_AMT\t%f\n", t.noiseAmount);
    out.line(n + 1, "*UVW_NOISE_SIZE\t%f\n", t.noiseSize);
    out.line(n + 1, "*UVW_NOISE_LEVEL\t%i\n", t.noiseLevel);
    out.line(n + 1, "*UVW_NOISE_PHASE\t%f\n", t.noisePhase);
    out.line(n + 1, "*BITMAP_FILTER\t%s\n", bitmapFilterWord(t.filter));
    out.line(n + 1, "*BITMAP_MAP_CHANNEL\t%i\n", t.mapChannel);
    out.line(n, "}\n");
}

}  // namespace ardune
