// Patterns read by the compiler (scan<"...">) stop, assign, zero, consume and abort exactly as the
// pattern read at run time does, over lines that fit and lines that break off anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "belmire/line_reader.h"
#include "tests/support/run.h"

namespace {

using belmire::CompileAborted;
using gmf::FixedString;
using testing_support::Fragment;

// What a scan left behind: its result, the targets, where the input stands and the boxes shown.
struct Outcome {
    int result = -2;  // -1: aborted
    std::vector<std::string> values;
    std::size_t position = 0;
    std::vector<std::string> boxes;
    bool operator==(const Outcome&) const = default;
};

template <class Scan>
Outcome outcomeOf(std::string_view text, Scan scan) {
    Fragment f(text);
    Outcome o;
    try {
        o.result = scan(f.c, o.values);
    } catch (const CompileAborted&) {
        o.result = -1;
    }
    o.position = f.c.in.position();
    for (const auto& e : f.ui.events) o.boxes.push_back(e.caption + ": " + e.text);
    return o;
}

template <FixedString P>
void expectSameAsAtRunTime(std::string_view text) {
    // Three floats behind two skipped items, the mesh's vertex shape.
    const Outcome compiled = outcomeOf(text, [](belmire::Compiler& c, std::vector<std::string>& v) {
        float x = 9, y = 9, z = 9;
        int r = belmire::scan<P>(c, &x, &y, &z);
        v = {std::to_string(x), std::to_string(y), std::to_string(z)};
        return r;
    });
    const Outcome interpreted = outcomeOf(text, [](belmire::Compiler& c, std::vector<std::string>& v) {
        float x = 9, y = 9, z = 9;
        int r = belmire::scan(c, P.view(), &x, &y, &z);
        v = {std::to_string(x), std::to_string(y), std::to_string(z)};
        return r;
    });
    EXPECT_EQ(compiled, interpreted) << "\"" << text << "\"";
}

TEST(CompiledScan, BehavesAsThePatternReadAtRunTime) {
    const std::string line = "*MESH_VERTEX\t12\t1.500000\t-2.250000\t1e3\n\t\t}";
    // Every cut of a whole line, and the line with a character changed at every place.
    for (std::size_t cut = 0; cut <= line.size(); ++cut) {
        expectSameAsAtRunTime<"*%*s\t%*i\t%f\t%f\t%f\n">(line.substr(0, cut));
        std::string changed = line;
        if (cut < line.size()) changed[cut] = cut % 2 ? 'x' : '}';
        expectSameAsAtRunTime<"*%*s\t%*i\t%f\t%f\t%f\n">(changed);
        expectSameAsAtRunTime<"\t*%*s\t%*i\t%f\t%f\t%f\n">(changed);
    }
    expectSameAsAtRunTime<"*MESH_TVERT\t%*i\t%f\t%f\t%f\n">("  *MESH_TVERT 3 0.1 0.2 0.3\n");
    expectSameAsAtRunTime<"*MESH_TVERT\t%*i\t%f\t%f\t%f\n">("*MESH_TVERX 3 0.1 0.2 0.3\n");
}

TEST(CompiledScan, IntegerAndWordTargets) {
    Fragment f("*MESH_FACE\t   7\tA:   1\tB:   -2\tC:0x10\t*MESH_MTLID 3\nnext");
    std::int32_t a = 9, b = 9, cc = 9, id = 9;
    EXPECT_EQ((belmire::scan<"*MESH_FACE\t%*i\tA:%i\tB:%i\tC:%i\t%*s\t%i">(f.c, &a, &b, &cc, &id)), 4);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, -2);
    EXPECT_EQ(cc, 16);
    EXPECT_EQ(id, 3);
    std::string_view word;
    std::int32_t n = 9;
    EXPECT_THROW((belmire::scan<"%s %i">(f.c, &word, &n)), CompileAborted);  // the end where %i is due
    EXPECT_EQ(word, "next");
    EXPECT_EQ(n, 9);
    ASSERT_FALSE(f.ui.events.empty());
    EXPECT_EQ(f.ui.events[0].text, "Unexpected end of file: expected \"%s %i\"!\n");
}

}  // namespace
