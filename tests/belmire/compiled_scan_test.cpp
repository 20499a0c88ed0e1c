// Patterns read by the compiler (scan<"...">) stop, assign, zero, consume and abort exactly as the
// pattern read at run time does, over lines that fit and lines that break off anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "belmire/line_reader.h"
#include "belmire/warnings.h"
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

// withWarnings: the warnings of the values read (a decimal comma, an integer past 32 bits) count
// too; the pattern read at run time warns of short lines besides, which compiled ones leave to
// their callers.
template <class Scan>
Outcome outcomeOf(std::string_view text, Scan scan, bool withWarnings = false) {
    Fragment f(text);
    Outcome o;
    belmire::WarningSink warnings;
    warnings.show = [&o](std::string_view lines) { o.boxes.push_back("warning: " + std::string(lines)); };
    if (withWarnings) f.c.warnings = &warnings;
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

// The lines in the shape the writer gives them are read at once, each number in its plain form;
// anything else on a line falls back to reading it item by item. Every shape at the edge of the
// plain forms, on a line with the rest of a long text behind it, ends the same either way, warnings
// and all.
template <FixedString P>
void expectSameAsItemByItem(std::string_view text) {
    const auto read = [](auto scan) {
        return [scan](belmire::Compiler& c, std::vector<std::string>& v) {
            float x = 9, y = 9, z = 9;
            int r = scan(c, &x, &y, &z);
            v = {std::to_string(x), std::to_string(y), std::to_string(z)};
            return r;
        };
    };
    const Outcome whole = outcomeOf(text, read([](belmire::Compiler& c, float* x, float* y, float* z) {
                                        return belmire::scan<P>(c, x, y, z);
                                    }),
                                    true);
    const Outcome byItem = outcomeOf(text, read([](belmire::Compiler& c, float* x, float* y, float* z) {
                                         return belmire::compiled::scanFrom<P, 0>(c, x, y, z);
                                     }),
                                     true);
    EXPECT_EQ(whole, byItem) << "\"" << text << "\"";
}

TEST(CompiledScan, WholeLinesBehaveAsItemByItem) {
    // What follows the line: a long run of white space, or a short one with a long text after it.
    const std::string after = "\n" + std::string(1500, '\t') + "}\n";
    const std::string next = "\n\t\t}\n" + std::string(1500, 'x');
    const std::vector<std::string> numbers = {"0",
                                              "-0",
                                              "+0",
                                              "7",
                                              "-7",
                                              "1234567",
                                              "12345678",
                                              "-1234567",
                                              "007",
                                              "0x1A",
                                              "0x",
                                              "0.5",
                                              ".5",
                                              "5.",
                                              ".",
                                              "-.5",
                                              "1.000000",
                                              "-0.000000",
                                              "9999999.9999999",
                                              "9999999.99999999",
                                              "12345678.5",
                                              "1.5e3",
                                              "1.5E-3",
                                              "1e3",
                                              "2,75",
                                              "3,",
                                              "inf",
                                              "-nan",
                                              "0x1p3",
                                              "1.5x",
                                              "--1",
                                              "2147483648",
                                              "4294967296",
                                              "1.0000001",
                                              "0.0000001",
                                              "16777217",
                                              "16777217.0",
                                              "1.5\v",
                                              "33554431.5",
                                              "0.30000001",
                                              "3.4028235e38",
                                              "1e39",
                                              "-",
                                              "+"};
    const std::vector<std::string> gaps = {
        "\t", " ", "\t   ", "", "\r", std::string(16, ' '), std::string(17, ' ')};
    // Each shape in every place of a line, the others plain, with each gap before it.
    for (const std::string& n : numbers) {
        for (const std::string& gap : gaps) {
            for (int place = 0; place < 4; ++place) {
                std::string line = "*MESH_VERTEX";
                for (int k = 0; k < 4; ++k)
                    line += k == place ? gap + n : k == 0 ? "\t7" : "\t" + std::to_string(k) + ".5";
                expectSameAsItemByItem<"*%*s\t%*i\t%f\t%f\t%f\n">(line + after);
                expectSameAsItemByItem<"*%*s\t%*i\t%f\t%f\t%f\n">(line + next);
                expectSameAsItemByItem<"*%*s\t%*i\t%f\t%f\t%f\n">(line + "\n}");
                expectSameAsItemByItem<"\t*%*s\t%*i\t%f\t%f\t%f\n">(gap + line + gap + after);
            }
        }
    }
    // Words up to and past the length read at once, and lines that end or stop early.
    for (std::size_t length : {1, 31, 32, 33, 47, 48, 49, 62, 63, 64, 200}) {
        const std::string word = "*" + std::string(length, 'W');
        expectSameAsItemByItem<"*%*s\t%*i\t%f\t%f\t%f\n">(word + "\t1\t2.5\t3.5\t4.5" + after);
        expectSameAsItemByItem<"*%*s\t%*i\t%f\t%f\t%f\n">(word + "\t1\t2.5\t3.5" + after);
        expectSameAsItemByItem<"*%*s\t%*i\t%f\t%f\t%f\n">(word + "\t1\t2.5\t3.5\t4.5" + next);
        expectSameAsItemByItem<"*%*s\t%*i\t%f\t%f\t%f\n">(word + "\t1" + std::string(length, ' ') +
                                                          "2.5\t3.5\t4.5" + next);
    }
    for (const std::string& line :
         {std::string("}"), std::string("*\t1\t2\t3\t4"), std::string("**A 1 2 3 4"),
          std::string("*A\x01\t1\t2\t3\t4"), std::string("*A\t1\t2\t3\t4\f")})
        expectSameAsItemByItem<"*%*s\t%*i\t%f\t%f\t%f\n">(line + after);
}

TEST(CompiledScan, WholeIntegerLines) {
    const std::string after = "\n" + std::string(1500, ' ') + "x";
    for (const std::string corner :
         {"366496", "0", "-1", "1234567", "12345678", "0x10", "010", "9,5", "+3"}) {
        const std::string line =
            "*MESH_FACE\t   0\tA:   " + corner + "\tB:   2\tC:   " + corner + "\t*MESH_MTLID " + corner;
        for (const std::string& text : {line + after, line + "\n", line + "x" + after}) {
            const auto read = [](belmire::Compiler& c, std::vector<std::string>& v) {
                std::int32_t a = 9, b = 9, d = 9, id = 9;
                int r = belmire::scan<"*MESH_FACE\t%*i\tA:%i\tB:%i\tC:%i\t%*s\t%i">(c, &a, &b, &d, &id);
                v = {std::to_string(a), std::to_string(b), std::to_string(d), std::to_string(id)};
                return r;
            };
            const auto byItem = [](belmire::Compiler& c, std::vector<std::string>& v) {
                std::int32_t a = 9, b = 9, d = 9, id = 9;
                int r = belmire::compiled::scanFrom<"*MESH_FACE\t%*i\tA:%i\tB:%i\tC:%i\t%*s\t%i", 0>(
                    c, &a, &b, &d, &id);
                v = {std::to_string(a), std::to_string(b), std::to_string(d), std::to_string(id)};
                return r;
            };
            EXPECT_EQ(outcomeOf(text, read, true), outcomeOf(text, byItem, true)) << "\"" << text << "\"";
        }
    }
}

std::string joined(std::initializer_list<std::string_view> parts) {
    std::string all;
    for (std::string_view part : parts) all.append(part);
    return all;
}

// The patterns read at run time take a line in the writer's shape at once too, where enough text
// follows it: a line reads the same, warnings and all, with a long text after it as with a short one.
TEST(CompiledScan, RunTimePatternsReadALineAsWithLittleAfterIt) {
    const std::vector<std::string> values = {"0",          "-0",    "12",         "1234567",
                                             "12345678",   "007",   "0x1A",       "1.5",
                                             "-2.25",      ".5",    "5.",         "1e3",
                                             "2,75",       "3,",    "inf",        "1.5x",
                                             "--1",        "-",     "2147483648", "9999999.9999999",
                                             "12345678.5", "1.5\v", "0.30000001"};
    const std::vector<std::string> gaps = {"\t", " ", "", std::string(17, ' ')};
    const auto compare = [](const std::string& line, auto read) {
        const std::string shortly = joined({line, "\n\t} "});
        const std::string longer = joined({shortly, std::string(1500, 'x')});
        Outcome little = outcomeOf(shortly, read, true), more = outcomeOf(longer, read, true);
        // The input dump of a box holds the text up to its end.
        EXPECT_EQ(little.values, more.values) << "\"" << line << "\"";
        EXPECT_EQ(little.result, more.result) << "\"" << line << "\"";
        EXPECT_EQ(little.position, more.position) << "\"" << line << "\"";
        EXPECT_EQ(little.boxes, more.boxes) << "\"" << line << "\"";
    };
    for (const std::string& v : values) {
        for (const std::string& gap : gaps) {
            compare(joined({"\t", gap, v}), [](belmire::Compiler& c, std::vector<std::string>& out) {
                std::int32_t n = 9;
                int r = belmire::scan(c, "\t%i\n", &n);
                out = {std::to_string(n)};
                return r;
            });
            compare(joined({"\t", gap, v}), [](belmire::Compiler& c, std::vector<std::string>& out) {
                float x = 9;
                int r = belmire::scan(c, "\t%f\n", &x);
                out = {std::to_string(x)};
                return r;
            });
            for (int place = 0; place < 3; ++place) {
                std::string row = "*TM_ROW0";
                for (int k = 0; k < 3; ++k)
                    row += k == place ? joined({gap, v}) : joined({"\t", std::to_string(k), ".25"});
                compare(row, [](belmire::Compiler& c, std::vector<std::string>& out) {
                    float x = 9, y = 9, z = 9;
                    std::string_view word;
                    int r = belmire::scan(c, "*TM_ROW0\t%f\t%f\t%f\n", &x, &y, &z);
                    r = 10 * r + belmire::scan(c, "%s", &word);
                    out = {std::to_string(x), std::to_string(y), std::to_string(z), std::string(word)};
                    return r;
                });
            }
            compare(joined({"\t0x", gap, v}), [](belmire::Compiler& c, std::vector<std::string>& out) {
                std::string_view hex;
                std::int32_t n = 9;
                int r = belmire::scan(c, "\t0x%s %*i %i", &hex, &n);
                out = {std::string(hex), std::to_string(n)};
                return r;
            });
        }
    }
}

}  // namespace
