// The text writer's format interpreter, its indentation and its blocks.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>

#include "ardune/text_writer.h"

namespace {

using ardune::TextWriter;

template <class... Args>
std::string formatted(std::string_view fmt, const Args&... args) {
    std::string out;
    {
        TextWriter w([&](std::string_view s) { out.append(s); });
        w.format(fmt, args...);
    }
    return out;
}

TEST(TextWriter, ConversionsMatchPrintf) {
    struct IntCase {
        const char* fmt;
        int value;
    };
    const IntCase ints[] = {{"% 4i", 5},    {"% 4i", -5},   {"% 4i", 12345}, {"% 4i", 0},
                            {"% 4i", -123}, {"%02X ", 200}, {"%02X ", 0},    {"%i", INT32_MIN},
                            {"%d\n", -1},   {"[%-5i]", 42}, {"[%05i]", -42}, {"%X", 0xABCDEF}};
    for (const IntCase& c : ints) {
        char expected[64];
        std::snprintf(expected, sizeof expected, c.fmt, c.value);
        EXPECT_EQ(formatted(c.fmt, c.value), expected) << c.fmt << " " << c.value;
    }
    EXPECT_EQ(formatted("*TM_ROW%i %f\t%f\t%f\n", 3, 5.0f, -0.5f, 1e-7f),
              "*TM_ROW3 5.000000\t-0.500000\t0.000000\n");
    EXPECT_EQ(formatted("%s|%s|%c%%", "abc", std::string_view(""), 'Z'), "abc||Z%");
    EXPECT_THROW(formatted("%i %i", 1), std::logic_error);
    EXPECT_THROW(formatted("%f", 1), std::logic_error);
}

TEST(TextWriter, IndentWritesTabsOnlyForPositiveCounts) {
    std::string out;
    {
        TextWriter w([&](std::string_view s) { out.append(s); });
        for (int n : {0, -3, 1, 3}) {
            w.writeIndent(n);
            w.put("x\n");
        }
    }
    EXPECT_EQ(out, "x\nx\n\tx\n\t\t\tx\n");
}

TEST(TextWriter, OutputReachesTheSinkInLargeBlocksAndWhole) {
    std::vector<std::size_t> blocks;
    std::string out;
    {
        TextWriter w([&](std::string_view s) {
            blocks.push_back(s.size());
            out.append(s);
        });
        for (int i = 0; i < 300000; ++i) w.line(2, "*MESH_VERTEX\t%i\t%f\n", i, 0.25f);
    }
    ASSERT_GE(blocks.size(), 2u);
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i) EXPECT_GE(blocks[i], TextWriter::kBlock);
    std::string expected;
    char line[64];
    for (int i = 0; i < 300000; ++i) {
        std::snprintf(line, sizeof line, "\t\t*MESH_VERTEX\t%i\t%f\n", i, 0.25);
        expected += line;
    }
    EXPECT_EQ(out, expected);
}

// Takes the blocks at their offsets, recording which blocks they were.
struct RecordingSink final : gmf::BlockSink {
    std::string out;
    std::vector<const char*> taken;
    void take(std::uint64_t offset, Block block, std::size_t size) override {
        EXPECT_EQ(offset, out.size()) << "a block out of place";
        taken.push_back(block.get());
        out.append(block.get(), size);
    }
};

// Text formatted by one writer and handed to another goes out after the other's own text, in
// order; a block sink takes the very block, a plain sink a copy.
TEST(TextWriter, HandedOverBlocksFollowTheWritersOwnText) {
    for (bool blockSink : {false, true}) {
        std::string plain;
        RecordingSink sink;
        TextWriter main = blockSink
                              ? TextWriter(sink)
                              : TextWriter(TextWriter::Sink([&](std::string_view s) { plain.append(s); }));
        main.put("head\n");
        TextWriter part([](std::string_view) { ADD_FAILURE() << "a part's text goes out by hand only"; });
        part.line(1, "*MESH_VERTEX\t%i\t%f\n", 7, 0.5f);
        auto [block, size] = part.release();
        const char* handed = block.get();
        main.handOver(std::move(block), size);
        main.put("tail\n");
        main.flush();
        EXPECT_EQ(blockSink ? sink.out : plain, "head\n\t*MESH_VERTEX\t7\t0.500000\ntail\n") << blockSink;
        if (blockSink) {
            EXPECT_NE(std::find(sink.taken.begin(), sink.taken.end(), handed), sink.taken.end());
        }
    }
}

}  // namespace
