// The binary output, built in memory: chunks are begun with a size placeholder and patched
// when complete. A writer may give its blocks to a sink as it goes (the output file, written
// while the compilation goes on); otherwise the finished output is written to the file at once.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/chunk_type.h"
#include "common/little_endian.h"
#include "platform/io/block_sink.h"

namespace belmire {

inline constexpr std::uint32_t SIZE_PLACEHOLDER = 0xFFFFFFFFu;

// Where a chunk's body begins, and its kind (of the registry, whose rule gives its size field).
struct ChunkStart {
    std::size_t position;
    const gmf::ChunkKind* kind;
};

// The colour bytes of a colour field: red, green, blue, 0.
struct Rgb {
    unsigned char bytes[4] = {0, 0, 0, 0};
};

// The bytes go into blocks that are never moved once written: growing the output copies nothing,
// and a list built aside (a mesh's held sections) joins the output by handing over its blocks.
class ChunkWriter {
public:
    ChunkWriter() = default;
    ChunkWriter(ChunkWriter&&) = default;
    ChunkWriter& operator=(ChunkWriter&&) = default;

    // From now on the blocks go to sink as they are finished (each once, in the order of the
    // output): each once the output has grown kKept bytes past it, so that the patches of small
    // chunks still find their bytes here. Bytes given and changed later go to it as patches; a
    // truncation below them as a cut.
    void streamTo(gmf::BlockSink& sink) {
        sink_ = &sink;
        giveFinished();
    }
    // Every block to the sink, the last one too (at the end of the output).
    void giveAll() {
        while (given_ < blocks_.size()) give(given_++);
    }

    // The whole output as one string (of a writer that gave nothing to a sink).
    std::string bytes() const {
        std::string all;
        all.reserve(size_);
        for (const Block& b : blocks_) all.append(b.data.get(), b.size);
        return all;
    }
    // The output in order, block by block.
    template <class Visit>
    void forEachBlock(Visit visit) const {
        for (const Block& b : blocks_)
            if (b.size) visit(std::string_view(b.data.get(), b.size));
    }
    std::size_t position() const { return size_; }

    ChunkStart beginChunk(const gmf::ChunkKind& kind) {
        writeUInt32(kind.type);
        writeUInt32(kind.version);
        writeUInt32(SIZE_PLACEHOLDER);
        return {size_, &kind};
    }
    // Refuses (gmf::ChunkTooLarge) a chunk whose size does not fit in its field.
    void endChunk(const ChunkStart& start) {
        patch(start.position - 4, gmf::chunkSizeField(*start.kind, size_ - start.position));
    }

    // The writes are inlined into every encoder, and the encoders' frames recurse with the
    // sub-material lists. So the fast paths take the address of no local and make no iterator
    // (under AddressSanitizer each would be a guarded slot of its own in the encoder's frame, six
    // times the frame in all); the slow paths are calls.
    void writeUInt32(std::uint32_t v) {
        if (Block* b = last(); b && b->room() >= 4) {
            gmf::storeU32(reinterpret_cast<unsigned char*>(b->data.get() + b->size), v);
            b->size += 4;
            size_ += 4;
        } else {
            appendSlowUInt32(v);
        }
    }
    void writeInt32(std::int32_t v) { writeUInt32(static_cast<std::uint32_t>(v)); }
    void writeFloat32(float v) { writeUInt32(std::bit_cast<std::uint32_t>(v)); }
    // The low 8 bits.
    void writeByte(std::int32_t v) {
        if (Block* b = last(); b && b->room() >= 1) {
            b->data[b->size++] = static_cast<char>(v & 0xFF);
            ++size_;
        } else {
            appendSlowByte(v);
        }
    }
    void writeBytes(std::string_view bytes) {
        // An empty view may have no data at all, which memcpy may not be given.
        if (bytes.empty()) return;
        if (Block* b = last(); b && bytes.size() <= b->room()) {
            std::memcpy(b->data.get() + b->size, bytes.data(), bytes.size());
            b->size += bytes.size();
            size_ += bytes.size();
        } else {
            appendSlow(bytes.data(), bytes.size());
        }
    }
    void writeZeros(std::size_t n) { appendSlow(nullptr, n); }
    // Count (length + 1), the characters and the NUL.
    void writeString(std::string_view s) {
        writeInt32(static_cast<std::int32_t>(s.size() + 1));
        writeBytes(s);
        writeByte(0);
    }
    // Count 0 alone for a value that begins with "(null)".
    void writeOptionalString(std::string_view s) {
        if (s.substr(0, 6) == "(null)")
            writeInt32(0);
        else
            writeString(s);
    }
    void writeRGB(const Rgb& c) {
        writeBytes(std::string_view(reinterpret_cast<const char*>(c.bytes), 3));
        writeByte(0);
    }

    // A value known only later: write the placeholder now, patch it then.
    std::size_t writePlaceholder() {
        std::size_t at = size_;
        writeUInt32(SIZE_PLACEHOLDER);
        return at;
    }
    void patch(std::size_t at, std::uint32_t v) {
        unsigned char b[4];
        gmf::storeU32(b, v);
        std::size_t i = 0;
        if (at < givenBytes_) {
            i = givenBytes_ - at < 4 ? givenBytes_ - at : 4;
            sink_->patch(at, reinterpret_cast<const char*>(b), i);
        }
        for (; i < 4; ++i) *byteAt(at + i) = static_cast<char>(b[i]);
    }
    // Drops everything written from position at on (a chunk that turned out not to belong).
    void truncate(std::size_t at) {
        while (last() && last()->start >= at && size_ > at) {
            size_ -= last()->size;
            blocks_.pop_back();
        }
        if (size_ > at) {
            last()->size -= size_ - at;
            size_ = at;
        }
        if (at < givenBytes_) {
            // The last block left was given: it takes no more bytes, the next ones go to a new one.
            if (Block* b = last()) b->capacity = b->size;
            given_ = blocks_.size();
            givenBytes_ = at;
            sink_->cut(at);
        }
        if (given_ > blocks_.size()) given_ = blocks_.size();
    }
    // Moves all of other's bytes to the end of this output; other is left empty. A few bytes are
    // copied, so that small pieces do not leave the output in many small blocks.
    void append(ChunkWriter&& other) {
        if (other.size_ <= kCopiedAppend) {
            for (const Block& b : other.blocks_) writeBytes(std::string_view(b.data.get(), b.size));
            other.blocks_.clear();
            other.size_ = 0;
            return;
        }
        for (Block& b : other.blocks_) {
            if (b.size == 0) continue;
            b.start = size_;
            size_ += b.size;
            blocks_.push_back(std::move(b));
        }
        other.blocks_.clear();
        other.size_ = 0;
        giveFinished();
    }

private:
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t size = 0, capacity = 0;
        std::size_t start = 0;  // position of its first byte
        std::size_t room() const { return capacity - size; }
    };
    static constexpr std::size_t kFirstBlock = 4096, kLargestBlock = 4u << 20, kCopiedAppend = 64u << 10;
    static constexpr std::size_t kKept = 1u << 20;

    // The block being filled, or null; by index, with no iterator.
    Block* last() { return blocks_.size() == 0 ? nullptr : &blocks_[blocks_.size() - 1]; }
    // Out of line (chunk_writer.cpp), so that their locals stay out of the encoders' frames.
    void appendSlowUInt32(std::uint32_t v);
    void appendSlowByte(std::int32_t v);
    // Fills the last block and goes on in new ones, each as large as a quarter of the output so
    // far within the bounds; source null writes zeros.
    void appendSlow(const char* source, std::size_t n) {
        if (sink_) giveFinished();
        while (n > 0) {
            if (!last() || last()->room() == 0) {
                std::size_t capacity = size_ / 4;
                capacity = capacity < kFirstBlock     ? kFirstBlock
                           : capacity > kLargestBlock ? kLargestBlock
                                                      : capacity;
                blocks_.push_back({std::unique_ptr<char[]>(new char[capacity]), 0, capacity, size_});
            }
            Block& b = *last();
            std::size_t run = n < b.room() ? n : b.room();
            if (source) {
                std::memcpy(b.data.get() + b.size, source, run);
                source += run;
            } else {
                std::memset(b.data.get() + b.size, 0, run);
            }
            b.size += run;
            size_ += run;
            n -= run;
        }
    }
    // The blocks before the last that end kKept bytes or more before the end of the output.
    void giveFinished() {
        if (!sink_) return;
        while (given_ + 1 < blocks_.size() && blocks_[given_].start + blocks_[given_].size + kKept <= size_)
            give(given_++);
    }
    void give(std::size_t k) {
        Block& b = blocks_[k];
        b.capacity = b.size;  // nothing more goes into it
        givenBytes_ = b.start + b.size;
        if (b.size) sink_->take(b.start, std::move(b.data), b.size);
    }
    char* byteAt(std::size_t at) {
        // The last block whose start is at or before at (at is not in a given block).
        std::size_t lo = given_, hi = blocks_.size();
        while (hi - lo > 1) {
            std::size_t mid = (lo + hi) / 2;
            if (blocks_[mid].start <= at)
                lo = mid;
            else
                hi = mid;
        }
        return blocks_[lo].data.get() + (at - blocks_[lo].start);
    }

    std::vector<Block> blocks_;
    std::size_t size_ = 0;
    gmf::BlockSink* sink_ = nullptr;
    std::size_t given_ = 0;       // the blocks given to the sink, from the first on
    std::size_t givenBytes_ = 0;  // the bytes in them
};

// Copies n bytes of source into destination from offset on, growing it as needed.
inline void copyBytesAt(std::size_t n, const void* source, std::string& destination, std::size_t offset) {
    if (destination.size() < offset + n) destination.resize(offset + n);
    std::memcpy(destination.data() + offset, source, n);
}

}  // namespace belmire
