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

// A list block's keyword, brace and count line: "*MATERIAL_LIST" and "*MATERIAL_COUNT",
// "*TEXTURE_LIST" and "*TEXTURE_COUNT".
void openCountedList(TextWriter& out, const gmf::ChunkKind& kind, std::string_view countKeyword,
                     std::int32_t count, int n) {
    out.line<"*%s\n">(n, kind.keyword);
    out.line<"{\n">(n);
    out.line<"*%s\t%i\n">(n + 1, countKeyword, count);
}

}  // namespace

void decompileMaterialList(Decompiler& d, std::int32_t count, const std::vector<model::Material>& materials,
                           int n, const std::shared_ptr<const std::vector<model::Material>>& kept) {
    openCountedList(d.out, gmf::ChunkType::MATERIAL_LIST, "MATERIAL_COUNT", count, n);
    if (kept) {
        d.materialsInParts(kept, n + 1);
        d.inOrder([n](TextWriter& out) { out.line<"}\n">(n); });
        return;
    }
    for (const model::Material& m : materials) decompileMaterial(d, m, n + 1);
    d.out.line<"}\n">(n);
}

// The lines and their tabs: a material's some 20 lines, a texture's some 21.
std::size_t textEstimate(const model::Material& m) {
    std::size_t n = 700 + m.name.size() + m.materialClass.size();
    for (const model::Texture& t : m.textures)
        n += 750 + t.mapName.size() + t.mapClass.size() + t.bitmap.size();
    for (const model::Material& s : m.subMaterials) n += textEstimate(s);
    return n;
}

namespace {

// The material's own lines, out of line: the recursion through nested material lists then holds
// only decompileMaterial's small frame at each level, not the stack slots of every field's line
// (which a sanitizer build keeps apart, thousands of bytes).
#if defined(__GNUC__) || defined(__clang__)
[[gnu::noinline]]
#endif
void decompileMaterialFields(TextWriter& out, const model::Material& m, int n) {
    out.line<"*MATERIAL_REF_NO\t%i\n">(n + 1, m.refNo);
    out.line<"*MATERIAL_NAME\t%s\n">(n + 1, m.name);
    out.line<"*MATERIAL_CLASS\t%s\n">(n + 1, m.materialClass);
    out.line<"*MATERIAL_AMBIENT\t%s\n">(n + 1, view(colourText(m.ambient)));
    out.line<"*MATERIAL_DIFFUSE\t%s\n">(n + 1, view(colourText(m.diffuse)));
    out.line<"*MATERIAL_SPECULAR\t%s\n">(n + 1, view(colourText(m.specular)));
    out.line<"*MATERIAL_SHINE\t%f\n">(n + 1, m.shine);
    out.line<"*MATERIAL_SHINESTRENGTH\t%f\n">(n + 1, m.shineStrength);
    out.line<"*MATERIAL_TRANSPARENCY\t%f\n">(n + 1, m.transparency);
    out.line<"*MATERIAL_WIRESIZE\t%f\n">(n + 1, m.wireSize);
    out.line<"*MATERIAL_SHADING\t%s\n">(n + 1, shadingWord(m.shading));
    out.line<"*MATERIAL_XP_FALLOFF\t%f\n">(n + 1, m.xpFalloff);
    out.line<"*MATERIAL_SELFILLUM\t%f\n">(n + 1, m.selfIllum);
    out.line<"*MATERIAL_FALLOFF\t%s\n">(n + 1, falloffWord(m.falloff));
    out.line<"*MATERIAL_XP_TYPE\t%s\n">(n + 1, xpTypeWord(m.xpType));
}

}  // namespace

void decompileMaterial(Decompiler& d, const model::Material& m, int n) {
    TextWriter& out = d.out;
    out.line<"*MATERIAL\n">(n);
    out.line<"{\n">(n);
    decompileMaterialFields(out, m, n);
    if (m.textureCount) decompileTextureList(d, *m.textureCount, m.textures, n + 1);
    if (m.subMaterialCount) decompileMaterialList(d, *m.subMaterialCount, m.subMaterials, n + 1);
    out.line<"}\n">(n);
}

void decompileTextureList(Decompiler& d, std::int32_t count, const std::vector<model::Texture>& textures,
                          int n) {
    openCountedList(d.out, gmf::ChunkType::TEXTURE_LIST, "TEXTURE_COUNT", count, n);
    for (const model::Texture& t : textures) decompileTexture(d, t, n + 1);
    d.out.line<"}\n">(n);
}

void decompileTexture(Decompiler& d, const model::Texture& t, int n) {
    TextWriter& out = d.out;
    out.line<"*TEXTURE\n">(n);
    out.line<"{\n">(n);
    out.line<"*MAP_NAME\t%s\n">(n + 1, t.mapName);
    out.line<"*MAP_CLASS\t%s\n">(n + 1, t.mapClass);
    out.line<"*BITMAP\t%s\n">(n + 1, t.bitmap);
    out.line<"*MAP_AMOUNT\t%f\n">(n + 1, t.amount);
    // The slot is a word of its own, with no value.
    out.line<"%s\n">(n + 1, mapSlotWord(t.slot));
    out.line<"*MAP_TYPE\t%s\n">(n + 1, mapTypeWord(t.mapType));
    out.line<"*UVW_U_OFFSET\t%f\n">(n + 1, t.uOffset);
    out.line<"*UVW_V_OFFSET\t%f\n">(n + 1, t.vOffset);
    out.line<"*UVW_U_TILING\t%f\n">(n + 1, t.uTiling);
    out.line<"*UVW_V_TILING\t%f\n">(n + 1, t.vTiling);
    out.line<"*UVW_ANGLE\t%f\n">(n + 1, t.angle);
    out.line<"*UVW_BLUR\t%f\n">(n + 1, t.blur);
    out.line<"*UVW_BLUR_OFFSET\t%f\n">(n + 1, t.blurOffset);
    out.line<"*UVW_NOISE_AMT\t%f\n">(n + 1, t.noiseAmount);
    out.line<"*UVW_NOISE_SIZE\t%f\n">(n + 1, t.noiseSize);
    out.line<"*UVW_NOISE_LEVEL\t%i\n">(n + 1, t.noiseLevel);
    out.line<"*UVW_NOISE_PHASE\t%f\n">(n + 1, t.noisePhase);
    out.line<"*BITMAP_FILTER\t%s\n">(n + 1, bitmapFilterWord(t.filter));
    out.line<"*BITMAP_MAP_CHANNEL\t%i\n">(n + 1, t.mapChannel);
    out.line<"}\n">(n);
}

}  // namespace ardune
