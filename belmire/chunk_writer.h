// The binary output, built in memory: chunks are begun with a size placeholder and patched
// when complete; the finished buffer is written to the file once.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/chunk_type.h"
#include "common/little_endian.h"

namespace belmire {

inline constexpr std::uint32_t SIZE_PLACEHOLDER = 0xFFFFFFFFu;

// Where a chunk's body begins, and the registry's rule for its size field.
struct ChunkStart {
    std::size_t position;
    gmf::SizeRule rule;
};

// The colour bytes of a colour field: red, green, blue, 0.
struct Rgb {
    unsigned char bytes[4] = {0, 0, 0, 0};
};

class ChunkWriter {
public:
    const std::string& bytes() const { return buf_; }
    std::size_t position() const { return buf_.size(); }

    ChunkStart beginChunk(const gmf::ChunkKind& kind) {
        writeUInt32(kind.type);
        writeUInt32(kind.version);
        writeUInt32(SIZE_PLACEHOLDER);
        return {buf_.size(), kind.sizeRule};
    }
    void endChunk(const ChunkStart& start) {
        std::size_t length = buf_.size() - start.position;
        std::uint32_t size = 0;
        switch (start.rule) {
            case gmf::SizeRule::Length:
                size = static_cast<std::uint32_t>(length);
                break;
            case gmf::SizeRule::LengthMinus4:
                size = static_cast<std::uint32_t>(length - 4);
                break;
            default:
                size = 0;
                break;
        }
        patch(start.position - 4, size);
    }

    void writeUInt32(std::uint32_t v) {
        unsigned char b[4];
        gmf::storeU32(b, v);
        buf_.append(reinterpret_cast<const char*>(b), 4);
    }
    void writeInt32(std::int32_t v) { writeUInt32(static_cast<std::uint32_t>(v)); }
    void writeFloat32(float v) { writeUInt32(std::bit_cast<std::uint32_t>(v)); }
    // The low 8 bits.
    void writeByte(std::int32_t v) { buf_.push_back(static_cast<char>(v & 0xFF)); }
    void writeBytes(std::string_view bytes) { buf_.append(bytes); }
    // Count (length + 1), the characters and the NUL.
    void writeString(std::string_view s) {
        writeInt32(static_cast<std::int32_t>(s.size() + 1));
        buf_.append(s);
        buf_.push_back('\0');
    }
    // Count 0 alone for a value that begins with "(null)".
    void writeOptionalString(std::string_view s) {
        if (s.substr(0, 6) == "(null)")
            writeInt32(0);
        else
            writeString(s);
    }
    void writeRGB(const Rgb& c) { buf_.append(reinterpret_cast<const char*>(c.bytes), 3).push_back('\0'); }

    // A value known only later: write the placeholder now, patch it then.
    std::size_t writePlaceholder() {
        std::size_t at = buf_.size();
        writeUInt32(SIZE_PLACEHOLDER);
        return at;
    }
    void patch(std::size_t at, std::uint32_t v) {
        unsigned char b[4];
        gmf::storeU32(b, v);
        std::memcpy(buf_.data() + at, b, 4);
    }
    // Drops everything written from position at on (a chunk that turned out not to belong).
    void truncate(std::size_t at) {
        if (at < buf_.size()) buf_.resize(at);
    }

private:
    std::string buf_;
};

// Copies n bytes of source into destination from offset on, growing it as needed.
inline void copyBytesAt(std::size_t n, const void* source, std::string& destination, std::size_t offset) {
    if (destination.size() < offset + n) destination.resize(offset + n);
    std::memcpy(destination.data() + offset, source, n);
}

}  // namespace belmire
