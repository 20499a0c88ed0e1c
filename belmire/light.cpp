#include <optional>
#include <string>

#include "belmire/compiler.h"
#include "belmire/number_parse.h"

namespace belmire {
namespace {

// The use-far-attenuation line. Its own form is "*USE FAR ATTENUATION = 1.000000", a float;
// ardune writes the field as "*USE FAR ATTENUATION\t%i", and that integer is taken back as the
// field's 32 bits, so a decompiled light compiles to the bytes it came from.
void readUseFarAttenuation(Compiler& c) {
    scan(c, "*USE FAR ATTENUATION ");
    std::string_view word = peekWord(c);
    std::int32_t bits = 0;
    if (!word.empty() && word[0] != '=' && parseInt(word, bits) == word.size()) {
        scan(c, "%i\n", &bits);
        c.out.writeInt32(bits);
        return;
    }
    c.out.writeFloat32(readFloat(c, "="));
}

// The characters from the input position up to the next "}", not counting it, with each CR LF
// read as the LF alone, as a text-mode read gives them. Nullopt when no "}" follows.
std::optional<std::string> textUpToBrace(const LineReader& in, std::size_t& length) {
    std::string_view rest = in.rest();
    std::size_t brace = rest.find('}');
    if (brace == std::string_view::npos) return std::nullopt;
    length = brace;
    std::string text;
    for (std::size_t i = 0; i < brace; ++i) {
        if (rest[i] == '\r' && i + 1 < brace && rest[i + 1] == '\n') continue;
        text.push_back(rest[i]);
    }
    return text;
}

}  // namespace

void readLight(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::LIGHT);
    openBracket(c);
    // "(null)" is stored as a name like any other.
    const std::string_view name = readNodeName(c);
    c.out.writeString(name);
    readTM(c, name);
    // The reserved word, then the light type, which is always 0 whatever the word says.
    c.out.writeInt32(0);
    c.out.writeInt32(0);
    readString(c, "*LIGHT_TYPE");
    std::string_view shadows = readString(c, "*LIGHT_SHADOWS");
    c.out.writeInt32(shadows.substr(0, 9) == "Raytraced" ? 2 : 0);
    c.out.writeInt32(readInt(c, "*LIGHT_USELIGHT"));
    readString(c, "*LIGHT_SPOTSHAPE");
    c.out.writeRGB(readRGB(c, "*LIGHT_COLOR"));
    c.out.writeFloat32(readFloat(c, "*LIGHT_INTENS"));
    c.out.writeFloat32(readFloat(c, "*LIGHT_ASPECT"));
    c.out.writeInt32(0);
    c.out.writeInt32(0);
    c.out.writeFloat32(readFloat(c, "*LIGHT_ATTNSTART"));
    c.out.writeFloat32(readFloat(c, "*LIGHT_ATTNEND"));
    c.out.writeFloat32(readFloat(c, "*LIGHT_TDIST"));
    readUseFarAttenuation(c);
    closeBracket(c, "readLight");
    c.out.endChunk(chunk);
}

void readGMIDAttachmentPt(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::GMID_ATTACHMENTPT);
    openBracket(c);
    const std::string_view name = readNodeName(c);
    c.out.writeString(name);
    readTM(c, name);
    // "USER DATA", one separator character, then every character up to the next "}". The last
    // two of them are the line end of the text and the indentation of the closing brace.
    scan(c, "USER DATA");
    std::size_t length = 0;
    std::optional<std::string> text;
    if (!c.in.atEnd()) {
        c.in.advance();
        text = textUpToBrace(c.in, length);
    }
    if (!text) abortAtEnd(c, "}");
    if (text->empty())
        c.out.writeInt32(0);
    else
        c.out.writeString(std::string_view(*text).substr(0, text->size() < 2 ? 0 : text->size() - 2));
    c.in.advance(length);
    closeBracket(c, "readGMIDAttachmentPt");
    c.out.endChunk(chunk);
}

}  // namespace belmire
