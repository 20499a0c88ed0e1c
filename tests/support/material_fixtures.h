// Materials and textures built field by field, as binary chunks (with the byte builder) and as
// the text the decompiler writes for them. Codes and words are set separately, so a test states
// both sides of a code table itself.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/bytes.h"

namespace testing_support {

// "%f" of the float widened to double, as C prints it.
inline std::string sixDecimals(float v) {
    // The longest result is the most negative finite float: a sign, 39 integer digits, the point
    // and six decimals, which is 47 characters and the NUL, so 64 bytes hold every value.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(v));
    return buf;
}

// The fourth byte goes into the binary chunk but has no place in text(), so a test can set it and
// still expect the same text line.
struct Colour {
    std::uint8_t r = 0, g = 0, b = 0, unused = 0;
    std::string text() const {
        char buf[16];
        // Two upper-case digits per channel keep the leading zero: 0xB2, 0x80, 0x0A gives
        // "0xB2800A", which needs nine bytes with the NUL.
        std::snprintf(buf, sizeof buf, "0x%02X%02X%02X", r, g, b);
        return buf;
    }
};

inline std::string tabs(int n) {
    // A negative n counts as zero; converted to size_t unchecked it would ask for an enormous
    // string.
    return std::string(n > 0 ? static_cast<std::size_t>(n) : 0, '\t');
}

// Changing a code without its word makes body() and text() describe different textures. The
// default pairs are 1 with "*MAP_DIFFUSE", 4 with "Screen" and 0 with "Pyramidal".
struct TextureFixture {
    std::string mapName = "Paint";
    std::string mapClass = "Bitmap";
    std::string bitmap = "paint.tga";
    float amount = 1.0f;
    std::int32_t slot = 1;
    std::string slotWord = "*MAP_DIFFUSE";
    std::int32_t mapType = 4;
    std::string mapTypeWord = "Screen";
    // The order is that of kPlacement in text(), from U offset at index 0 to noise size at index
    // 8. The defaults are exact in binary, so six decimals show them without loss.
    std::array<float, 9> placement = {0.25f, -0.5f, 2.0f, 4.0f, 0.0f, 1.0f, 0.0f, 0.125f, 1.0f};
    std::int32_t noiseLevel = 1;
    float noisePhase = 0.75f;
    // Raw bytes between the noise phase and the filter, with no line in the text. A replacement of
    // another length would shift the fields behind it.
    std::string reserved8 = std::string(8, '\0');
    std::int32_t filter = 0;
    std::string filterWord = "Pyramidal";
    std::int32_t mapChannel = 1;
    std::string reserved4 = std::string(4, '\0');

    Bytes body() const {
        Bytes b;
        b.str(mapName).str(mapClass).str(bitmap).f32(amount).i32(slot).i32(mapType);
        for (float v : placement) b.f32(v);
        b.i32(noiseLevel).f32(noisePhase).raw(reserved8).i32(filter).i32(mapChannel).raw(reserved4);
        return b;
    }
    Bytes chunk() const { return Bytes().chunk(gmf::ChunkType::TEXTURE, body()); }

    std::string text(int n) const {
        static const char* const kPlacement[9] = {"*UVW_U_OFFSET",    "*UVW_V_OFFSET",  "*UVW_U_TILING",
                                                  "*UVW_V_TILING",    "*UVW_ANGLE",     "*UVW_BLUR",
                                                  "*UVW_BLUR_OFFSET", "*UVW_NOISE_AMT", "*UVW_NOISE_SIZE"};
        // n is the depth of the "*TEXTURE" line and its braces; the fields stand one tab deeper,
        // so text(2) puts them behind three tabs.
        const std::string in = tabs(n + 1);
        std::string t = tabs(n) + "*TEXTURE\n" + tabs(n) + "{\n";
        t += in + "*MAP_NAME\t" + mapName + "\n";
        t += in + "*MAP_CLASS\t" + mapClass + "\n";
        t += in + "*BITMAP\t" + bitmap + "\n";
        t += in + "*MAP_AMOUNT\t" + sixDecimals(amount) + "\n";
        // This word is the whole line: unlike its neighbours it has no tab and no value behind it.
        t += in + slotWord + "\n";
        t += in + "*MAP_TYPE\t" + mapTypeWord + "\n";
        for (int i = 0; i < 9; ++i) t += in + kPlacement[i] + "\t" + sixDecimals(placement[i]) + "\n";
        t += in + "*UVW_NOISE_LEVEL\t" + std::to_string(noiseLevel) + "\n";
        t += in + "*UVW_NOISE_PHASE\t" + sixDecimals(noisePhase) + "\n";
        t += in + "*BITMAP_FILTER\t" + filterWord + "\n";
        t += in + "*BITMAP_MAP_CHANNEL\t" + std::to_string(mapChannel) + "\n";
        return t + tabs(n) + "}\n";
    }
};

// A given count replaces only the number written in front, not the chunks that follow: one texture
// with a count of 3 gives a list that claims three and holds one.
inline Bytes textureListChunk(const std::vector<TextureFixture>& textures,
                              std::optional<std::int32_t> count = {}) {
    Bytes b;
    b.i32(count ? *count : static_cast<std::int32_t>(textures.size()));
    for (const TextureFixture& t : textures) b.append(t.chunk());
    return Bytes().chunk(gmf::ChunkType::TEXTURE_LIST, b);
}

// Takes the same override as textureListChunk, so a test passes one count to both to keep chunk
// and text in step. The textures are indented one level below the list.
inline std::string textureListText(int n, const std::vector<TextureFixture>& textures,
                                   std::optional<std::int32_t> count = {}) {
    std::string t = tabs(n) + "*TEXTURE_LIST\n" + tabs(n) + "{\n" + tabs(n + 1) + "*TEXTURE_COUNT\t" +
                    std::to_string(count ? *count : static_cast<std::int32_t>(textures.size())) + "\n";
    for (const TextureFixture& tex : textures) t += tex.text(n + 1);
    return t + tabs(n) + "}\n";
}

// The fixture nests through subMaterials. body() and text() are only declared here because they
// call the list functions below, which in turn need the complete type.
struct MaterialFixture {
    std::int32_t refNo = 0;
    std::string name = "Hull";
    std::string materialClass = "Standard";
    Colour ambient{0x19, 0x19, 0x19};
    Colour diffuse{0xB2, 0x80, 0x0A};
    Colour specular{0xE5, 0xE5, 0xE5};
    float shine = 0.25f, shineStrength = 0.5f, transparency = 0.0f, wireSize = 1.0f;
    std::int32_t shading = 12;
    std::string shadingWord = "Blinn";
    float xpFalloff = 0.0f, selfIllum = 0.125f;
    std::int32_t falloff = 1;
    std::string falloffWord = "In";
    std::int32_t xpType = 1;
    std::string xpTypeWord = "Filter";
    // A list is present when set; its slot is its count unless a slot is given.
    std::optional<std::vector<TextureFixture>> textures;
    std::optional<std::vector<MaterialFixture>> subMaterials;
    std::optional<std::int32_t> textureSlot, subSlot;

    Bytes body() const;
    Bytes chunk() const { return Bytes().chunk(gmf::ChunkType::MATERIAL, body()); }
    std::string text(int n) const;
};

inline Bytes materialListChunk(const std::vector<MaterialFixture>& materials,
                               std::optional<std::int32_t> count = {}) {
    Bytes b;
    b.i32(count ? *count : static_cast<std::int32_t>(materials.size()));
    for (const MaterialFixture& m : materials) b.append(m.chunk());
    return Bytes().chunk(gmf::ChunkType::MATERIAL_LIST, b);
}

inline std::string materialListText(int n, const std::vector<MaterialFixture>& materials,
                                    std::optional<std::int32_t> count = {}) {
    std::string t = tabs(n) + "*MATERIAL_LIST\n" + tabs(n) + "{\n" + tabs(n + 1) + "*MATERIAL_COUNT\t" +
                    std::to_string(count ? *count : static_cast<std::int32_t>(materials.size())) + "\n";
    for (const MaterialFixture& m : materials) t += m.text(n + 1);
    return t + tabs(n) + "}\n";
}

inline Bytes MaterialFixture::body() const {
    Bytes b;
    b.i32(refNo).str(name).str(materialClass);
    for (const Colour& c : {ambient, diffuse, specular}) b.rgb(c.r, c.g, c.b, c.unused);
    b.f32(shine).f32(shineStrength).f32(transparency).f32(wireSize).i32(shading);
    b.f32(xpFalloff).f32(selfIllum).i32(falloff).i32(xpType);
    // A given slot wins, then the size of the list, then zero. Two textures give 2. A list that is
    // set but empty gives 0 and its chunk still follows; a slot of 3 without a list is a number
    // with nothing behind it.
    b.i32(textureSlot ? *textureSlot : textures ? static_cast<std::int32_t>(textures->size()) : 0);
    if (textures) b.append(textureListChunk(*textures));
    b.i32(subSlot ? *subSlot : subMaterials ? static_cast<std::int32_t>(subMaterials->size()) : 0);
    // This recurses through materialListChunk and chunk() back into body(), and ends at a material
    // whose subMaterials is unset or empty.
    if (subMaterials) b.append(materialListChunk(*subMaterials));
    return b;
}

inline std::string MaterialFixture::text(int n) const {
    const std::string in = tabs(n + 1);
    std::string t = tabs(n) + "*MATERIAL\n" + tabs(n) + "{\n";
    t += in + "*MATERIAL_REF_NO\t" + std::to_string(refNo) + "\n";
    t += in + "*MATERIAL_NAME\t" + name + "\n";
    t += in + "*MATERIAL_CLASS\t" + materialClass + "\n";
    t += in + "*MATERIAL_AMBIENT\t" + ambient.text() + "\n";
    t += in + "*MATERIAL_DIFFUSE\t" + diffuse.text() + "\n";
    t += in + "*MATERIAL_SPECULAR\t" + specular.text() + "\n";
    t += in + "*MATERIAL_SHINE\t" + sixDecimals(shine) + "\n";
    t += in + "*MATERIAL_SHINESTRENGTH\t" + sixDecimals(shineStrength) + "\n";
    t += in + "*MATERIAL_TRANSPARENCY\t" + sixDecimals(transparency) + "\n";
    t += in + "*MATERIAL_WIRESIZE\t" + sixDecimals(wireSize) + "\n";
    t += in + "*MATERIAL_SHADING\t" + shadingWord + "\n";
    t += in + "*MATERIAL_XP_FALLOFF\t" + sixDecimals(xpFalloff) + "\n";
    t += in + "*MATERIAL_SELFILLUM\t" + sixDecimals(selfIllum) + "\n";
    t += in + "*MATERIAL_FALLOFF\t" + falloffWord + "\n";
    t += in + "*MATERIAL_XP_TYPE\t" + xpTypeWord + "\n";
    // The slots never show in the text. A list appears whenever it is set, with its own size as
    // the count, even if textureSlot or subSlot was given a different number.
    if (textures) t += textureListText(n + 1, *textures);
    if (subMaterials) t += materialListText(n + 1, *subMaterials);
    return t + tabs(n) + "}\n";
}

}  // namespace testing_support
