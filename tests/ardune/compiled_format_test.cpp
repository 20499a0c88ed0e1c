// Lines whose format the compiler reads (out.line<"...">) are the same bytes as the format read at
// run time, and as printf gives; the buffer reaches the sink whole either way.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "ardune/text_writer.h"
#include "tests/support/libc_reference.h"
#include "tests/support/model_generator.h"

namespace {

using ardune::TextWriter;
using gmf::FixedString;

template <FixedString F, class... Args>
std::string compiledLine(int indent, const Args&... args) {
    std::string out;
    {
        TextWriter w([&](std::string_view s) { out.append(s); });
        w.line<F>(indent, args...);
    }
    return out;
}

template <class... Args>
std::string interpretedLine(int indent, std::string_view fmt, const Args&... args) {
    std::string out;
    {
        TextWriter w([&](std::string_view s) { out.append(s); });
        w.line(indent, fmt, args...);
    }
    return out;
}

// Both ways, each equal to expected.
template <FixedString F, class... Args>
void expectBothWays(const std::string& expected, int indent, const Args&... args) {
    EXPECT_EQ(compiledLine<F>(indent, args...), expected) << F.view();
    EXPECT_EQ(interpretedLine(indent, F.view(), args...), expected) << F.view() << " (read at run time)";
}

TEST(CompiledFormat, IntegerShapesMatchPrintf) {
    constexpr char kFace[] = "*MESH_FACE\t% 4i\tA:   %i\tB:   %i\tC:   %i\t*MESH_MTLID %i\n";
    const int values[] = {0, 7, -7, 999, 1000, 12345, -123, INT32_MAX, INT32_MIN};
    for (int v : values) {
        char expected[160];
        std::snprintf(expected, sizeof expected,
                      "\t\t\t\t*MESH_FACE\t% 4i\tA:   %i\tB:   %i\tC:   %i\t*MESH_MTLID %i\n", v, v, -v - 1,
                      3, v / 2);
        expectBothWays<kFace>(expected, 4, v, v, -v - 1, 3, v / 2);
        std::snprintf(expected, sizeof expected, "[%-5i][%05i][%02X ][%X]", v, v, static_cast<unsigned>(v),
                      static_cast<unsigned>(v));
        expectBothWays<"[%-5i][%05i][%02X ][%X]">(expected, 0, v, v, v, v);
    }
}

TEST(CompiledFormat, StringsCharactersAndPercent) {
    expectBothWays<"%s|%5s|%-5s|%c%%\n">("\tab|   ab|ab   |Z%\n", 1, "ab", std::string("ab"),
                                         std::string_view("ab"), 'Z');
    expectBothWays<"%3s|%-3s\n">("toolong|toolong\n", 0, "toolong", "toolong");
    // A string beyond the buffer's slack still arrives whole, in order.
    const std::string longText(300000, 'x');
    expectBothWays<"<%s>\n">("\t\t<" + longText + ">\n", 2, longText);
}

TEST(CompiledFormat, FloatsMatchPrintfOverBitPatterns) {
    if (!testing_support::kGlibcReference) GTEST_SKIP() << testing_support::kGlibcReason;
    const float specials[] = {0.0f,
                              -0.0f,
                              0.5f,
                              -1.0000005f,
                              1e-7f,
                              9.5e-7f,
                              123456.789f,
                              3e38f,
                              -std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
    auto check = [](int label, float x) {
        char expected[200];
        std::snprintf(expected, sizeof expected, "\t\t\t\t\t*MESH_VERTEXNORMAL\t%i\t%f\t%f\t% f\n", label,
                      static_cast<double>(x), static_cast<double>(-x), static_cast<double>(x));
        expectBothWays<"*MESH_VERTEXNORMAL\t%i\t%f\t%f\t% f\n">(expected, 5, label, x, -x, x);
    };
    for (float x : specials) check(1, x);
    testing_support::gen::Rng rng(7);
    for (int i = 0; i < 20000; ++i) check(i, std::bit_cast<float>(rng.u32()));
}

// Takes each full buffer at its offset and gives it back as the next one to fill.
struct ReturningSink final : gmf::BlockSink {
    std::string out;
    std::size_t blocks = 0;
    Block last;
    void take(std::uint64_t offset, Block block, std::size_t size) override {
        EXPECT_EQ(offset, out.size());
        out.append(block.get(), size);
        ++blocks;
        last = std::move(block);
    }
    Block spare(std::size_t capacity) override { return last ? std::move(last) : Block(new char[capacity]); }
};

TEST(CompiledFormat, BlockSinkTakesFullBuffersAndGivesThemBack) {
    ReturningSink sink;
    std::string& out = sink.out;
    std::size_t& blocks = sink.blocks;
    {
        TextWriter w(sink);
        for (int i = 0; i < 100000; ++i) w.line<"*MESH_TVERT\t%i\t%f\t%f\t%f\n">(4, i, 0.25f, -1.5f, 2.0f);
        w.put("end\n");
    }
    std::string expected;
    char line[96];
    for (int i = 0; i < 100000; ++i) {
        std::snprintf(line, sizeof line, "\t\t\t\t*MESH_TVERT\t%i\t%f\t%f\t%f\n", i, 0.25, -1.5, 2.0);
        expected += line;
    }
    EXPECT_EQ(out, expected + "end\n");
    EXPECT_GE(blocks, 3u);
}

}  // namespace
