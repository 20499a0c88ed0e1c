#include <string>

#include "belmire/compiler.h"

namespace belmire {
namespace {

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
void readListWithSlot(Compiler& c, std::int32_t (*encode)(Compiler&)) {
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

std::int32_t readMaterialList(Compiler& c) {
    if (c.materialDepth >= kMaxMaterialDepth) {
        abortCompilation(c,
                         "readMaterialList(): Material lists are nested deeper than " +
                             std::to_string(kMaxMaterialDepth) + " levels!\n",
                         kErrorCaption);
    }
    ++c.materialDepth;
    const std::int32_t count = readCountedList(c, gmf::ChunkType::MATERIAL_LIST, "*MATERIAL_COUNT",
                                               "readMaterialList", readMaterial);
    --c.materialDepth;
    return count;
}

void readMaterial(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::MATERIAL);
    readNothing(c, "*MATERIAL");
    openBracket(c);
    c.out.writeInt32(readInt(c, "*MATERIAL_REF_NO"));
    c.out.writeString(readString(c, "*MATERIAL_NAME"));
    c.out.writeString(readString(c, "*MATERIAL_CLASS"));
    c.out.writeRGB(readRGB(c, "*MATERIAL_AMBIENT"));
    c.out.writeRGB(readRGB(c, "*MATERIAL_DIFFUSE"));
    c.out.writeRGB(readRGB(c, "*MATERIAL_SPECULAR"));
    c.out.writeFloat32(readFloat(c, "*MATERIAL_SHINE"));
    c.out.writeFloat32(readFloat(c, "*MATERIAL_SHINESTRENGTH"));
    c.out.writeFloat32(readFloat(c, "*MATERIAL_TRANSPARENCY"));
    c.out.writeFloat32(readFloat(c, "*MATERIAL_WIRESIZE"));
    c.out.writeInt32(shadingCode(readString(c, "*MATERIAL_SHADING")));
    // Both falloff keywords are one letter short and match the text's lines as prefixes.
    c.out.writeFloat32(readFloat(c, "*MATERIAL_XP_FALLOF"));
    c.out.writeFloat32(readFloat(c, "*MATERIAL_SELFILLUM"));
    c.out.writeInt32(falloffCode(readString(c, "*MATERIAL_FALLOF")));
    c.out.writeInt32(xpTypeCode(readString(c, "*MATERIAL_XP_TYPE")));
    readMaterialTail(c);
    closeBracket(c, "readMaterial");
    c.out.endChunk(chunk);
}

std::int32_t readTextureList(Compiler& c) {
    return readCountedList(c, gmf::ChunkType::TEXTURE_LIST, "*TEXTURE_COUNT", "readTextureList", readTexture);
}

void readTexture(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::TEXTURE);
    readNothing(c, "*TEXTURE");
    openBracket(c);
    c.out.writeString(readString(c, "*MAP_NAME"));
    c.out.writeString(readString(c, "*MAP_CLASS"));
    c.out.writeString(readString(c, "*BITMAP"));
    c.out.writeFloat32(readFloat(c, "*MAP_AMOUNT"));
    // The slot line is a word alone; any word is taken, so none is questioned.
    c.out.writeInt32(mapSlotCode(readKeyword(c, "*MAP_DIFFUSE, *MAP_SELFILLUM or *MAP_OPACITY")));
    c.in.skipWhiteSpace();
    c.out.writeInt32(mapTypeCode(readString(c, "*MAP_TYPE")));
    c.out.writeFloat32(readFloat(c, "*UVW_U_OFFSET"));
    c.out.writeFloat32(readFloat(c, "*UVW_V_OFFSET"));
    c.out.writeFloat32(readFloat(c, "*UVW_U_TILING"));
    c.out.writeFloat32(readFloat(c, "*UVW_V_TILING"));
    c.out.writeFloat32(readFloat(c, "*UVW_ANGLE"));
    c.out.writeFloat32(readFloat(c, "*UVW_BLUR"));
    c.out.writeFloat32(readFloat(c, "*UVW_BLUR_OFFSET"));
    c.out.writeFloat32(readFloat(c, "*UVW_NOISE_AMT"));
    c.out.writeFloat32(readFloat(c, "*UVW_NOISE_SIZE"));
    c.out.writeInt32(readInt(c, "*UVW_NOISE_LEVEL"));
    c.out.writeFloat32(readFloat(c, "*UVW_NOISE_PHASE"));
    c.out.writeInt32(0);  // reserved
    c.out.writeInt32(0);
    c.out.writeInt32(bitmapFilterCode(readString(c, "*BITMAP_FILTER")));
    c.out.writeInt32(readInt(c, "*BITMAP_MAP_CHANNEL"));
    c.out.writeInt32(0);  // reserved
    closeBracket(c, "readTexture");
    c.out.endChunk(chunk);
}

}  // namespace belmire
