#include <string>

#include "belmire/compiler.h"

namespace belmire {
namespace {

constexpr std::string_view kErrorCaption = "An error has occured!";

// Sub-material lists nest by recursion; a text may not nest them deeper than this. Real models
// use a level or two; the bound keeps a hostile text from exhausting the stack.
constexpr int kMaxMaterialDepth = 1000;

// Stands in a list's slot until the list's count is known.
constexpr std::uint32_t kSlotPlaceholder = 0xEFBEADDEu;  // the bytes DE AD BE EF

// The word tables: a value is compared over the word's own length, so a value that begins with
// the word matches; any other value is the table's default code.
std::int32_t shadingCode(std::string_view value) {
    return matchesPrefix(value, "Blinn") ? 12 : 0;
}
std::int32_t falloffCode(std::string_view value) {
    return matchesPrefix(value, "In") ? 1 : 0;
}
std::int32_t xpTypeCode(std::string_view value) {
    return matchesPrefix(value, "Filter") ? 1 : 0;
}
std::int32_t mapSlotCode(std::string_view word) {
    if (matchesPrefix(word, "*MAP_DIFFUSE")) return 1;
    if (matchesPrefix(word, "*MAP_SELFILLUM")) return 5;
    if (matchesPrefix(word, "*MAP_OPACITY")) return 6;
    return 1;
}
std::int32_t mapTypeCode(std::string_view value) {
    return matchesPrefix(value, "Screen") ? 4 : 0;
}
std::int32_t bitmapFilterCode(std::string_view value) {
    return matchesPrefix(value, "SAT") ? 1 : 0;
}

// A list's slot and the chunk its encoder writes. The slot holds the list's count; a list with
// no element leaves the slot 0 and no chunk, since a slot of 0 or less tells the reader that no
// chunk follows.
void readListWithSlot(Compiler& c, int (*encode)(Compiler&)) {
    std::size_t slot = c.out.position();
    c.out.writeUInt32(kSlotPlaceholder);
    std::int32_t count = encode(c);
    if (count > 0) {
        c.out.patch(slot, static_cast<std::uint32_t>(count));
    } else {
        c.out.truncate(slot);
        c.out.writeInt32(0);
    }
}

bool isTextureList(std::string_view word) {
    return word == "*TEXTURE_LIST";
}
bool isMaterialList(std::string_view word) {
    return matchesPrefix(word, "*MATERIAL_LIST");
}

// A questioned list's block, from its "{" to the brace that closes it, braces counted.
void passOverBlock(Compiler& c) {
    if (peekWord(c).substr(0, 1) != "{") return;
    int open = 0;
    do {
        std::string_view word = readKeyword(c, "}");
        c.in.skipWhiteSpace();
        if (word[0] == '{')
            ++open;
        else if (word[0] == '}')
            --open;
    } while (open > 0);
}

// What follows "*MATERIAL_XP_TYPE" up to the material's closing brace, read word by word: an
// optional texture list, then an optional sub-material list. Other words are passed over, a
// lone "{" among them, and the first word that begins with "}" is the material's own brace,
// which is left for closeBracket. A list that the binary order cannot hold (a texture list after
// the sub-material list, a second list of a kind) would be lost, so it is questioned; Yes passes
// over its block.
void readMaterialTail(Compiler& c) {
    bool textureSlotWritten = false;
    bool subSlotWritten = false;
    for (;;) {
        std::size_t mark = c.in.position();
        std::string_view word = readKeyword(c, "}");
        c.in.skipWhiteSpace();
        if (word[0] == '}') {
            c.in.seek(mark);
            break;
        }
        if (isTextureList(word) && !textureSlotWritten) {
            readListWithSlot(c, readTextureList);
            textureSlotWritten = true;
        } else if (isMaterialList(word) && !subSlotWritten) {
            if (!textureSlotWritten) c.out.writeInt32(0);
            textureSlotWritten = true;
            readListWithSlot(c, readMaterialList);
            subSlotWritten = true;
        } else if (isTextureList(word) || isMaterialList(word)) {
            promptMismatch(c, "readMaterial(): Expected %s, but found %s instead!\n Ignore and continue?",
                           subSlotWritten ? "}" : "*MATERIAL_LIST or }", word);
            passOverBlock(c);
        }
    }
    if (!textureSlotWritten) c.out.writeInt32(0);
    if (!subSlotWritten) c.out.writeInt32(0);
}

}  // namespace

int readMaterialList(Compiler& c) {
    if (c.materialDepth >= kMaxMaterialDepth) {
        abortCompilation(c,
                         "readMaterialList(): Material lists are nested deeper than " +
                             std::to_string(kMaxMaterialDepth) + " levels!\n",
                         kErrorCaption);
    }
    ++c.materialDepth;
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::MATERIAL_LIST);
    openBracket(c);
    std::int32_t count = readInt(c, "*MATERIAL_COUNT");
    c.out.writeInt32(count);
    for (std::int32_t i = 0; i < count; ++i) readMaterial(c);
    closeBracket(c, "readMaterialList");
    c.out.endChunk(chunk);
    --c.materialDepth;
    return count;
}

int readMaterial(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::MATERIAL);
    readNothing(c, "*MATERIAL");
    openBracket(c);
    std::int32_t refNo = readInt(c, "*MATERIAL_REF_NO");
    std::string_view name = readString(c, "*MATERIAL_NAME");
    std::string_view materialClass = readString(c, "*MATERIAL_CLASS");
    Rgb ambient = readRGB(c, "*MATERIAL_AMBIENT");
    Rgb diffuse = readRGB(c, "*MATERIAL_DIFFUSE");
    Rgb specular = readRGB(c, "*MATERIAL_SPECULAR");
    float shine = readFloat(c, "*MATERIAL_SHINE");
    float shineStrength = readFloat(c, "*MATERIAL_SHINESTRENGTH");
    float transparency = readFloat(c, "*MATERIAL_TRANSPARENCY");
    float wireSize = readFloat(c, "*MATERIAL_WIRESIZE");
    std::int32_t shading = shadingCode(readString(c, "*MATERIAL_SHADING"));
    // Both falloff keywords are one letter short and match the text's lines as prefixes.
    float xpFalloff = readFloat(c, "*MATERIAL_XP_FALLOF");
    float selfIllum = readFloat(c, "*MATERIAL_SELFILLUM");
    std::int32_t falloff = falloffCode(readString(c, "*MATERIAL_FALLOF"));
    std::int32_t xpType = xpTypeCode(readString(c, "*MATERIAL_XP_TYPE"));

    c.out.writeInt32(refNo);
    c.out.writeString(name);
    c.out.writeString(materialClass);
    c.out.writeRGB(ambient);
    c.out.writeRGB(diffuse);
    c.out.writeRGB(specular);
    c.out.writeFloat32(shine);
    c.out.writeFloat32(shineStrength);
    c.out.writeFloat32(transparency);
    c.out.writeFloat32(wireSize);
    c.out.writeInt32(shading);
    c.out.writeFloat32(xpFalloff);
    c.out.writeFloat32(selfIllum);
    c.out.writeInt32(falloff);
    c.out.writeInt32(xpType);

    readMaterialTail(c);
    closeBracket(c, "readMaterial");
    c.out.endChunk(chunk);
    return 0;
}

int readTextureList(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::TEXTURE_LIST);
    openBracket(c);
    std::int32_t count = readInt(c, "*TEXTURE_COUNT");
    c.out.writeInt32(count);
    for (std::int32_t i = 0; i < count; ++i) readTexture(c);
    closeBracket(c, "readTextureList");
    c.out.endChunk(chunk);
    return count;
}

int readTexture(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::TEXTURE);
    readNothing(c, "*TEXTURE");
    openBracket(c);
    std::string_view mapName = readString(c, "*MAP_NAME");
    std::string_view mapClass = readString(c, "*MAP_CLASS");
    std::string_view bitmap = readString(c, "*BITMAP");
    float amount = readFloat(c, "*MAP_AMOUNT");
    // The slot line is a word alone; any word is taken, so none is questioned.
    std::int32_t slot = mapSlotCode(readKeyword(c, "*MAP_DIFFUSE, *MAP_SELFILLUM or *MAP_OPACITY"));
    c.in.skipWhiteSpace();
    std::int32_t mapType = mapTypeCode(readString(c, "*MAP_TYPE"));
    float uOffset = readFloat(c, "*UVW_U_OFFSET");
    float vOffset = readFloat(c, "*UVW_V_OFFSET");
    float uTiling = readFloat(c, "*UVW_U_TILING");
    float vTiling = readFloat(c, "*UVW_V_TILING");
    float angle = readFloat(c, "*UVW_ANGLE");
    float blur = readFloat(c, "*UVW_BLUR");
    float blurOffset = readFloat(c, "*UVW_BLUR_OFFSET");
    float noiseAmount = readFloat(c, "*UVW_NOISE_AMT");
    float noiseSize = readFloat(c, "*UVW_NOISE_SIZE");
    std::int32_t noiseLevel = readInt(c, "*UVW_NOISE_LEVEL");
    float noisePhase = readFloat(c, "*UVW_NOISE_PHASE");
    std::int32_t filter = bitmapFilterCode(readString(c, "*BITMAP_FILTER"));
    std::int32_t mapChannel = readInt(c, "*BITMAP_MAP_CHANNEL");

    c.out.writeString(mapName);
    c.out.writeString(mapClass);
    c.out.writeString(bitmap);
    c.out.writeFloat32(amount);
    c.out.writeInt32(slot);
    c.out.writeInt32(mapType);
    c.out.writeFloat32(uOffset);
    c.out.writeFloat32(vOffset);
    c.out.writeFloat32(uTiling);
    c.out.writeFloat32(vTiling);
    c.out.writeFloat32(angle);
    c.out.writeFloat32(blur);
    c.out.writeFloat32(blurOffset);
    c.out.writeFloat32(noiseAmount);
    c.out.writeFloat32(noiseSize);
    c.out.writeInt32(noiseLevel);
    c.out.writeFloat32(noisePhase);
    c.out.writeInt32(0);  // reserved
    c.out.writeInt32(0);
    c.out.writeInt32(filter);
    c.out.writeInt32(mapChannel);
    c.out.writeInt32(0);  // reserved
    closeBracket(c, "readTexture");
    c.out.endChunk(chunk);
    return 0;
}

}  // namespace belmire
