#include <initializer_list>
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
// the word matches; any other value is the table's default code. A value that is not one of the
// words ardune writes for the table is a warning, with the word it was read as.
std::int32_t tableCode(Compiler& c, std::string_view keyword, std::string_view value,
                       std::initializer_list<std::string_view> words, std::string_view matched,
                       std::int32_t code, std::string_view otherWord, std::int32_t otherCode) {
    const bool isMatched = matchesPrefix(value, matched);
    for (std::string_view w : words)
        if (value == w) return isMatched ? code : otherCode;
    std::string list;
    for (std::string_view w : words) {
        if (!list.empty()) list.append(" or ");
        list.append(w);
    }
    const std::size_t at = offsetOf(c, value);
    std::string found = "nothing";
    if (!value.empty()) {
        found.assign(1, '"');
        found.append(value);
        found.push_back('"');
    }
    const std::string key(keyword);
    warn(c, {at, (value.empty() ? key + " has no word" : "unknown word " + found + " for " + key),
             key + " takes " + list + "; found " + found + ", read as " +
                 std::string(isMatched ? matched : otherWord),
             ""});
    return isMatched ? code : otherCode;
}
std::int32_t shadingCode(Compiler& c, std::string_view value) {
    return tableCode(c, "*MATERIAL_SHADING", value, {"Blinn", "Other"}, "Blinn", 12, "Other", 0);
}
std::int32_t falloffCode(Compiler& c, std::string_view value) {
    return tableCode(c, "*MATERIAL_FALLOFF", value, {"In", "Other"}, "In", 1, "Other", 0);
}
std::int32_t xpTypeCode(Compiler& c, std::string_view value) {
    return tableCode(c, "*MATERIAL_XP_TYPE", value, {"Filter", "Other"}, "Filter", 1, "Other", 0);
}
std::int32_t mapSlotCode(Compiler& c, std::string_view word) {
    if (matchesPrefix(word, "*MAP_DIFFUSE")) {
        warnPrefixMatch(c, word, "*MAP_DIFFUSE", "");
        return 1;
    }
    if (matchesPrefix(word, "*MAP_SELFILLUM")) {
        warnPrefixMatch(c, word, "*MAP_SELFILLUM", "");
        return 5;
    }
    if (matchesPrefix(word, "*MAP_OPACITY")) {
        warnPrefixMatch(c, word, "*MAP_OPACITY", "");
        return 6;
    }
    const std::string_view close = closeKeyword(word, {"*MAP_DIFFUSE", "*MAP_SELFILLUM", "*MAP_OPACITY"});
    warn(c, {offsetOf(c, word), "unknown map slot " + std::string(word),
             "the slot line takes *MAP_DIFFUSE, *MAP_SELFILLUM or *MAP_OPACITY; found " + std::string(word) +
                 ", read as *MAP_DIFFUSE",
             close.empty() ? std::string() : "did you mean " + std::string(close) + "?"});
    return 1;
}
std::int32_t mapTypeCode(Compiler& c, std::string_view value) {
    return tableCode(c, "*MAP_TYPE", value, {"Screen", "Other"}, "Screen", 4, "Other", 0);
}
std::int32_t bitmapFilterCode(Compiler& c, std::string_view value) {
    return tableCode(c, "*BITMAP_FILTER", value, {"Pyramidal", "SAT"}, "SAT", 1, "Pyramidal", 0);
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
    // The top-level list's materials are read in parts; a nested list is one material's.
    static const BlockEntries kMaterials = {[](std::string_view word) { return word == "*MATERIAL"; },
                                            readMaterial};
    const std::int32_t count =
        readCountedList(c, gmf::ChunkType::MATERIAL_LIST, "*MATERIAL_COUNT", "*MATERIAL", "materials",
                        "readMaterialList", readMaterial, c.materialDepth == 1 ? &kMaterials : nullptr);
    --c.materialDepth;
    // A top-level material's sub-materials, which its meshes' faces pick from by their ids.
    if (c.materialDepth == 1 && !c.subMaterials.empty()) c.subMaterials.back() = count;
    return count;
}

void readMaterial(Compiler& c) {
    if (c.materialDepth == 1) c.subMaterials.push_back(0);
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
    c.out.writeInt32(shadingCode(c, readString(c, "*MATERIAL_SHADING")));
    // Both falloff keywords are one letter short and match the text's lines as prefixes.
    c.out.writeFloat32(readFloat(c, "*MATERIAL_XP_FALLOF"));
    c.out.writeFloat32(readFloat(c, "*MATERIAL_SELFILLUM"));
    c.out.writeInt32(falloffCode(c, readString(c, "*MATERIAL_FALLOF")));
    c.out.writeInt32(xpTypeCode(c, readString(c, "*MATERIAL_XP_TYPE")));
    readMaterialTail(c);
    closeBracket(c, "readMaterial");
    c.out.endChunk(chunk);
}

std::int32_t readTextureList(Compiler& c) {
    return readCountedList(c, gmf::ChunkType::TEXTURE_LIST, "*TEXTURE_COUNT", "*TEXTURE", "textures",
                           "readTextureList", readTexture);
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
    c.out.writeInt32(mapSlotCode(c, readKeyword(c, "*MAP_DIFFUSE, *MAP_SELFILLUM or *MAP_OPACITY")));
    c.in.skipWhiteSpace();
    c.out.writeInt32(mapTypeCode(c, readString(c, "*MAP_TYPE")));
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
    c.out.writeInt32(bitmapFilterCode(c, readString(c, "*BITMAP_FILTER")));
    c.out.writeInt32(readInt(c, "*BITMAP_MAP_CHANNEL"));
    c.out.writeInt32(0);  // reserved
    closeBracket(c, "readTexture");
    c.out.endChunk(chunk);
}

}  // namespace belmire
