// Reading primitives over the binary model file, read whole into memory. Every read that
// meets the end of the input inside a chunk throws DecodeError naming what was being read
// and where; nothing is ever decoded from bytes that are not there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/chunk_type.h"
#include "common/little_endian.h"

namespace model {

// A decoding failure: the console line (without its line end) and the box text; reason, when
// not empty, says it in one line where the console line takes several.
struct DecodeError {
    DecodeError(std::string console, std::string box, std::string oneLine = {})
        : consoleLine(std::move(console)), boxText(std::move(box)), reason(std::move(oneLine)) {}

    std::string consoleLine;
    std::string boxText;
    std::string reason;
};

[[noreturn]] void throwUnexpectedEnd(std::size_t offset, const char* what);

class BinReader {
public:
    explicit BinReader(std::string_view data)
        : data_(reinterpret_cast<const unsigned char*>(data.data())), size_(data.size()) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return size_ - pos_; }
    bool atEnd() const { return pos_ >= size_; }

    std::string_view readBinBytes(std::size_t n, const char* what) {
        need(n, what);
        std::string_view bytes(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return bytes;
    }
    std::uint32_t readUInt32(const char* what) {
        need(4, what);
        std::uint32_t v = gmf::loadU32(data_ + pos_);
        pos_ += 4;
        return v;
    }
    std::int32_t readInt32(const char* what) { return static_cast<std::int32_t>(readUInt32(what)); }
    float readFloat32(const char* what) {
        need(4, what);
        float v = gmf::loadF32(data_ + pos_);
        pos_ += 4;
        return v;
    }
    // A byte field is shown as a signed 8-bit value.
    std::int32_t readByte(const char* what) {
        need(1, what);
        return static_cast<std::int8_t>(data_[pos_++]);
    }

    // A string field: a count that includes the terminating NUL, then that many bytes. The
    // text is what precedes the first NUL; a count of 0 yields the empty string.
    std::string_view readBinString(const char* what);
    // As a string field, but a count of 0 means absent.
    std::optional<std::string_view> readBinOptionalString(const char* what);

    // The type and version of the next chunk (fewer than eight bytes at the end of the input);
    // the position does not move.
    std::string_view peekChunkHeader() const {
        std::size_t n = remaining() < 8 ? remaining() : 8;
        return {reinterpret_cast<const char*>(data_ + pos_), n};
    }
    // Whether the next eight bytes are the two little-endian words of kind.
    bool nextChunkIs(const gmf::ChunkKind& kind) const {
        return remaining() >= 8 && gmf::loadU32(data_ + pos_) == kind.type &&
               gmf::loadU32(data_ + pos_ + 4) == kind.version;
    }
    // A chunk met at a fixed place: its type, version and size are read and dropped.
    void skipChunkHeader(const char* what) { readBinBytes(gmf::kChunkHeaderSize, what); }

    // Consumes zero bytes up to the first non-zero byte or the end of the input.
    void skipZeroBytes() {
        while (pos_ < size_ && data_[pos_] == 0) ++pos_;
    }

private:
    void need(std::size_t n, const char* what) const {
        if (n > size_ - pos_) throwUnexpectedEnd(pos_, what);
    }

    const unsigned char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace model
