#include <string>

#include "ardune/decompiler.h"

namespace ardune {
namespace {

// Sub-material lists nest by recursion; a file may not nest them deeper than this. Real models
// use a level or two; the bound keeps a hostile file from exhausting the stack.
constexpr int kMaxMaterialDepth = 1000;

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

void decompileMaterialList(Decompiler& d, int n) {
    if (d.materialDepth >= kMaxMaterialDepth) {
        throw DecodeError{"Material lists nested deeper than " + std::to_string(kMaxMaterialDepth) +
                              " levels at byte " + std::to_string(d.in.position()),
                          "Error! Material lists are nested too deeply!\n"};
    }
    ++d.materialDepth;
    d.in.skipChunkHeader("the MATERIAL_LIST chunk header");
    std::int32_t count = d.in.readInt32("*MATERIAL_COUNT");
    d.out.line(n, "*MATERIAL_LIST\n");
    d.out.line(n, "{\n");
    d.out.line(n + 1, "*MATERIAL_COUNT\t%i\n", count);
    for (std::int32_t i = 0; i < count; ++i) decompileMaterial(d, n + 1);
    d.out.line(n, "}\n");
    d.progress("\n");
    --d.materialDepth;
}

void decompileMaterial(Decompiler& d, int n) {
    d.in.skipChunkHeader("the MATERIAL chunk header");
    std::int32_t refNo = d.in.readInt32("*MATERIAL_REF_NO");
    std::string_view name = d.in.readBinString("*MATERIAL_NAME");
    d.progress("Decompiling MATERIAL %s...\n", name);
    std::string_view materialClass = d.in.readBinString("*MATERIAL_CLASS");
    ColourText ambient = d.in.readBinRGB("*MATERIAL_AMBIENT");
    ColourText diffuse = d.in.readBinRGB("*MATERIAL_DIFFUSE");
    ColourText specular = d.in.readBinRGB("*MATERIAL_SPECULAR");
    float shine = d.in.readFloat32("*MATERIAL_SHINE");
    float shineStrength = d.in.readFloat32("*MATERIAL_SHINESTRENGTH");
    float transparency = d.in.readFloat32("*MATERIAL_TRANSPARENCY");
    float wireSize = d.in.readFloat32("*MATERIAL_WIRESIZE");
    std::string_view shading = shadingWord(d.in.readInt32("*MATERIAL_SHADING"));
    float xpFalloff = d.in.readFloat32("*MATERIAL_XP_FALLOFF");
    float selfIllum = d.in.readFloat32("*MATERIAL_SELFILLUM");
    std::string_view falloff = falloffWord(d.in.readInt32("*MATERIAL_FALLOFF"));
    std::string_view xpType = xpTypeWord(d.in.readInt32("*MATERIAL_XP_TYPE"));

    d.out.line(n, "*MATERIAL\n");
    d.out.line(n, "{\n");
    d.out.line(n + 1, "*MATERIAL_REF_NO\t%i\n", refNo);
    d.out.line(n + 1, "*MATERIAL_NAME\t%s\n", name);
    d.out.line(n + 1, "*MATERIAL_CLASS\t%s\n", materialClass);
    d.out.line(n + 1, "*MATERIAL_AMBIENT\t%s\n", view(ambient));
    d.out.line(n + 1, "*MATERIAL_DIFFUSE\t%s\n", view(diffuse));
    d.out.line(n + 1, "*MATERIAL_SPECULAR\t%s\n", view(specular));
    d.out.line(n + 1, "*MATERIAL_SHINE\t%f\n", shine);
    d.out.line(n + 1, "*MATERIAL_SHINESTRENGTH\t%f\n", shineStrength);
    d.out.line(n + 1, "*MATERIAL_TRANSPARENCY\t%f\n", transparency);
    d.out.line(n + 1, "*MATERIAL_WIRESIZE\t%f\n", wireSize);
    d.out.line(n + 1, "*MATERIAL_SHADING\t%s\n", shading);
    d.out.line(n + 1, "*MATERIAL_XP_FALLOFF\t%f\n", xpFalloff);
    d.out.line(n + 1, "*MATERIAL_SELFILLUM\t%f\n", selfIllum);
    d.out.line(n + 1, "*MATERIAL_FALLOFF\t%s\n", falloff);
    d.out.line(n + 1, "*MATERIAL_XP_TYPE\t%s\n", xpType);

    // Each slot tells whether its list follows; 0 or less means it is absent.
    if (d.in.readInt32("the texture-list slot") > 0) decompileTextureList(d, n + 1);
    if (d.in.readInt32("the sub-material slot") > 0) decompileMaterialList(d, n + 1);
    d.out.line(n, "}\n");
}

void decompileTextureList(Decompiler& d, int n) {
    d.in.skipChunkHeader("the TEXTURE_LIST chunk header");
    std::int32_t count = d.in.readInt32("*TEXTURE_COUNT");
    d.out.line(n, "*TEXTURE_LIST\n");
    d.out.line(n, "{\n");
    d.out.line(n + 1, "*TEXTURE_COUNT\t%i\n", count);
    for (std::int32_t i = 0; i < count; ++i) decompileTexture(d, n + 1);
    d.out.line(n, "}\n");
}

void decompileTexture(Decompiler& d, int n) {
    d.in.skipChunkHeader("the TEXTURE chunk header");
    std::string_view mapName = d.in.readBinString("*MAP_NAME");
    d.progress("Decompiling TEXTURE %s...\n", mapName);
    std::string_view mapClass = d.in.readBinString("*MAP_CLASS");
    std::string_view bitmap = d.in.readBinString("*BITMAP");
    float amount = d.in.readFloat32("*MAP_AMOUNT");
    std::string_view slot = mapSlotWord(d.in.readInt32("the map slot"));
    std::string_view mapType = mapTypeWord(d.in.readInt32("*MAP_TYPE"));
    float uOffset = d.in.readFloat32("*UVW_U_OFFSET");
    float vOffset = d.in.readFloat32("*UVW_V_OFFSET");
    float uTiling = d.in.readFloat32("*UVW_U_TILING");
    float vTiling = d.in.readFloat32("*UVW_V_TILING");
    float angle = d.in.readFloat32("*UVW_ANGLE");
    float blur = d.in.readFloat32("*UVW_BLUR");
    float blurOffset = d.in.readFloat32("*UVW_BLUR_OFFSET");
    float noiseAmount = d.in.readFloat32("*UVW_NOISE_AMT");
    float noiseSize = d.in.readFloat32("*UVW_NOISE_SIZE");
    std::int32_t noiseLevel = d.in.readInt32("*UVW_NOISE_LEVEL");
    float noisePhase = d.in.readFloat32("*UVW_NOISE_PHASE");
    d.in.readBinBytes(8, "the TEXTURE reserved bytes");
    std::string_view filter = bitmapFilterWord(d.in.readInt32("*BITMAP_FILTER"));
    std::int32_t mapChannel = d.in.readInt32("*BITMAP_MAP_CHANNEL");
    d.in.readBinBytes(4, "the TEXTURE reserved bytes");

    d.out.line(n, "*TEXTURE\n");
    d.out.line(n, "{\n");
    d.out.line(n + 1, "*MAP_NAME\t%s\n", mapName);
    d.out.line(n + 1, "*MAP_CLASS\t%s\n", mapClass);
    d.out.line(n + 1, "*BITMAP\t%s\n", bitmap);
    d.out.line(n + 1, "*MAP_AMOUNT\t%f\n", amount);
    // The slot is a word of its own, with no value.
    d.out.line(n + 1, "%s\n", slot);
    d.out.line(n + 1, "*MAP_TYPE\t%s\n", mapType);
    d.out.line(n + 1, "*UVW_U_OFFSET\t%f\n", uOffset);
    d.out.line(n + 1, "*UVW_V_OFFSET\t%f\n", vOffset);
    d.out.line(n + 1, "*UVW_U_TILING\t%f\n", uTiling);
    d.out.line(n + 1, "*UVW_V_TILING\t%f\n", vTiling);
    d.out.line(n + 1, "*UVW_ANGLE\t%f\n", angle);
    d.out.line(n + 1, "*UVW_BLUR\t%f\n", blur);
    d.out.line(n + 1, "*UVW_BLUR_OFFSET\t%f\n", blurOffset);
    d.out.line(n + 1, "*UVW_NOISE_AMT\t%f\n", noiseAmount);
    d.out.line(n + 1, "*UVW_NOISE_SIZE\t%f\n", noiseSize);
    d.out.line(n + 1, "*UVW_NOISE_LEVEL\t%i\n", noiseLevel);
    d.out.line(n + 1, "*UVW_NOISE_PHASE\t%f\n", noisePhase);
    d.out.line(n + 1, "*BITMAP_FILTER\t%s\n", filter);
    d.out.line(n + 1, "*BITMAP_MAP_CHANNEL\t%i\n", mapChannel);
    d.out.line(n, "}\n");
}

}  // namespace ardune
