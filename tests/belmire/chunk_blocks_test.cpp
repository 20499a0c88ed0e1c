// The chunk writer keeps its output in blocks: every operation gives the bytes a plain string
// would hold, across block boundaries too, and a writer built aside joins without loss; a writer
// that gives its blocks to a sink as it goes tells it enough to write the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// A file as the driver writes it: blocks at their offsets as given, then the patches in order,
// then cut to the output's size.
struct FileSink final : gmf::BlockSink {
    std::string file;
    std::vector<std::pair<std::size_t, std::string>> patches;
    std::size_t blocks = 0;

    void take(std::uint64_t offset, std::unique_ptr<char[]> bytes, std::size_t size) override {
        if (file.size() < offset + size) file.resize(offset + size);
        std::memcpy(file.data() + offset, bytes.get(), size);
        ++blocks;
    }
    void patch(std::uint64_t offset, const char* bytes, std::size_t size) override {
        patches.emplace_back(offset, std::string(bytes, size));
    }
    void cut(std::uint64_t size) override {
        std::vector<std::pair<std::size_t, std::string>> kept;
        for (auto& [offset, bytes] : patches)
            if (offset < size) kept.emplace_back(offset, bytes.substr(0, size - offset));
        patches = kept;
    }
    std::string finish(ChunkWriter& writer) {
        writer.giveAll();
        for (const auto& [offset, bytes] : patches) file.replace(offset, bytes.size(), bytes);
        file.resize(writer.position());
        return file;
    }
};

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

// Megabytes of output, so that blocks are given while patches and truncations still reach back
// into them, and below them.
TEST(ChunkWriterBlocks, BlocksGivenAsTheyGoMakeThePlainBytes) {
    testing_support::gen::Rng rng(12);
    for (int round = 0; round < 6; ++round) {
        FileSink sink;
        Pair out;
        out.writer.streamTo(sink);
        for (int step = 0; step < 4; ++step) {
            out.run(std::string(3u << 19, static_cast<char>('A' + step)));
            randomSteps(out, rng, 600);
            Pair held;
            randomSteps(held, rng, 400);
            out.append(std::move(held));
            // Patches and a truncation far back, into blocks given already.
            if (out.bytes.size() > (3u << 20)) {
                for (int k = 0; k < 20; ++k) out.patch(rng.below(out.bytes.size() - 3), rng.u32());
                if (round % 2) out.truncate(out.bytes.size() - rng.below(2u << 20) - (1u << 20));
            }
        }
        EXPECT_GT(sink.blocks, 0u);
        ASSERT_EQ(out.writer.position(), out.bytes.size());
        EXPECT_TRUE(sink.finish(out.writer) == out.bytes) << "round " << round;
    }
}

}  // namespace
