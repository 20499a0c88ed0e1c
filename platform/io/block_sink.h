// Where an output's bytes go while they are made, in blocks that change hands rather than being
// copied. Each block is taken once, with the offset of its first byte in the output. Bytes taken
// and changed later come as patches, in the order made; a cut at a size below the bytes taken drops
// what lies past it (and the patches there), after which the bytes from there on are taken again
// or the output ends there. The text writers take empty blocks to fill from spare(), which hands
// out blocks already written where it can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace gmf {

class BlockSink {
public:
    using Block = std::unique_ptr<char[]>;

    virtual void take(std::uint64_t offset, Block block, std::size_t size) = 0;
    // Only outputs built by patching (a binary's chunk sizes) take these.
    virtual void patch(std::uint64_t offset, const char* bytes, std::size_t size) {
        (void)offset;
        (void)bytes;
        (void)size;
        throw std::logic_error("this output takes no patches");
    }
    virtual void cut(std::uint64_t size) {
        (void)size;
        throw std::logic_error("this output takes no cuts");
    }
    // An empty block of capacity bytes. Safe on several threads at once.
    virtual Block spare(std::size_t capacity) { return Block(new char[capacity]); }

protected:
    ~BlockSink() = default;
};

}  // namespace gmf
