// A byte builder for binary fixtures, independent of belmire's writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/chunk_type.h"

namespace testing_support {

class Bytes {
public:
    Bytes() = default;
    std::string data;

    Bytes& raw(std::string_view s) {
        data.append(s);
        return *this;
    }
    Bytes& u8(std::uint8_t v) {
        data.push_back(static_cast<char>(v));
        return *this;
    }
    Bytes& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    Bytes& f32(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    // A string field: count including the NUL, the characters, the NUL.
    Bytes& str(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size() + 1));
        data.append(s);
        data.push_back('\0');
        return *this;
    }
    // An optional string field: count 0 when absent.
    Bytes& opt(std::optional<std::string_view> s) { return s ? str(*s) : u32(0); }
    Bytes& rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t unused = 0) {
        return u8(r).u8(g).u8(b).u8(unused);
    }
    Bytes& zeros(std::size_t n) {
        data.append(n, '\0');
        return *this;
    }
    // Type, version and size.
    Bytes& header(const gmf::ChunkKind& kind, std::uint32_t size) {
        return u32(kind.type).u32(kind.version).u32(size);
    }
    // A whole chunk whose size field is its body's length.
    Bytes& chunk(const gmf::ChunkKind& kind, const Bytes& body) {
        header(kind, static_cast<std::uint32_t>(body.data.size()));
        return raw(body.data);
    }
    Bytes& append(const Bytes& other) { return raw(other.data); }
    std::size_t size() const { return data.size(); }
};

// "GMI" and the version.
inline Bytes binaryFile(std::int32_t version = 1) {
    return Bytes().raw("GMI").i32(version);
}

// The scene chunk of a typical model.
inline Bytes sceneChunk(std::string_view fileName = "x") {
    return Bytes().chunk(gmf::ChunkType::SCENE,
                         Bytes().str(fileName).i32(0).i32(100).i32(30).i32(160).rgb(0, 0, 0).rgb(25, 25, 25));
}

inline Bytes modelTypeChunk(std::int32_t type = 15) {
    return Bytes().u32(1).u32(0).i32(type);
}

// Hexadecimal view of bytes for readable failure messages.
std::string hex(std::string_view bytes);

// A .glb with its JSON chunk replaced by json (padded with blanks to four bytes), the chunks after
// it kept as they are.
inline std::string glbWithJson(const std::string& glb, std::string json) {
    std::uint32_t length = 0;
    for (int k = 0; k < 4; ++k) length |= std::uint32_t(static_cast<unsigned char>(glb[12 + k])) << (8 * k);
    while (json.size() % 4) json += ' ';
    const std::string rest = glb.substr(20 + length);
    Bytes out;
    out.raw("glTF").u32(2).u32(static_cast<std::uint32_t>(12 + 8 + json.size() + rest.size()));
    out.u32(static_cast<std::uint32_t>(json.size())).raw("JSON").raw(json).raw(rest);
    return out.data;
}

}  // namespace testing_support
