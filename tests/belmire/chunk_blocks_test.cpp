// The chunk writer keeps its output in blocks: every operation gives the bytes a plain string
// would hold, across block boundaries too, and a writer built aside joins without loss.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "belmire/chunk_writer.h"
#include "tests/support/model_generator.h"

namespace {

using belmire::ChunkWriter;

// The same operations on a writer and on a string, drawn at random.
struct Pair {
    ChunkWriter writer;
    std::string bytes;

    void word(std::uint32_t v) {
        writer.writeUInt32(v);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    void run(const std::string& text) {
        writer.writeBytes(text);
        bytes += text;
    }
    void zeros(std::size_t n) {
        writer.writeZeros(n);
        bytes.append(n, '\0');
    }
    void patch(std::size_t at, std::uint32_t v) {
        writer.patch(at, v);
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    void truncate(std::size_t at) {
        writer.truncate(at);
        bytes.resize(at);
    }
    void append(Pair&& other) {
        writer.append(std::move(other.writer));
        bytes += other.bytes;
        other.bytes.clear();
    }
};

void randomSteps(Pair& p, testing_support::gen::Rng& rng, int steps) {
    for (int i = 0; i < steps; ++i) {
        switch (rng.below(10)) {
            case 0:
                p.run(std::string(rng.below(20000), static_cast<char>('a' + rng.below(26))));
                break;
            case 1:
                p.zeros(rng.below(9000));
                break;
            case 2:
                if (p.bytes.size() >= 4) p.patch(rng.below(p.bytes.size() - 3), rng.u32());
                break;
            case 3:
                if (rng.chance(20)) p.truncate(rng.below(p.bytes.size() + 1));
                break;
            default:
                p.word(rng.u32());
                break;
        }
    }
}

TEST(ChunkWriterBlocks, AnyOperationsGiveThePlainBytes) {
    testing_support::gen::Rng rng(11);
    for (int round = 0; round < 20; ++round) {
        Pair out;
        randomSteps(out, rng, 300);
        Pair held;
        randomSteps(held, rng, round % 2 ? 200 : 4);  // large ones hand over blocks, small ones copy
        out.append(std::move(held));
        EXPECT_EQ(held.writer.position(), 0u);
        randomSteps(out, rng, 300);  // patches and truncations reach into the joined blocks too
        ASSERT_EQ(out.writer.position(), out.bytes.size());
        ASSERT_EQ(out.writer.bytes(), out.bytes) << "round " << round;
        std::string joined;
        out.writer.forEachBlock([&](std::string_view block) { joined.append(block); });
        EXPECT_EQ(joined, out.bytes);
    }
}

}  // namespace
