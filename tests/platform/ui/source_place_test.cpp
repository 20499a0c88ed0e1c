// Places in a text: line and column from a byte offset, and the two ways of showing them.
#include "platform/ui/source_place.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace {

TEST(SourcePlace, LineAndColumnOfAnOffset) {
    const std::string text = "GMA\r\n*SCENE\n{\n\t*SCENE_FILENAME\tx\n\n\t}";
    struct Case {
        std::size_t offset;
        std::size_t line, column;
        std::string lineText;
    };
    const Case cases[] = {
        {0, 1, 1, "GMA"},
        {3, 1, 4, "GMA"},  // the carriage return of a CR LF line end is not shown
        {5, 2, 1, "*SCENE"},
        {text.find("x"), 4, 18, "\t*SCENE_FILENAME\tx"},
        {text.find("\n\n") + 1, 5, 1, ""},
        {text.size(), 6, 3, "\t}"},
        {text.size() + 10, 6, 3, "\t}"},  // past the end: the end
    };
    // One finder, asked in an order that goes back and forth.
    gmf::PlaceFinder finder;
    for (int pass = 0; pass < 3; ++pass) {
        // Forward twice (the second time from the end back to the start), then backward.
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[pass < 2 ? i : std::size(cases) - 1 - i];
            gmf::SourcePlace p = finder.find("m.gmf", text, c.offset);
            EXPECT_EQ(p.file, "m.gmf");
            EXPECT_EQ(p.line, c.line) << c.offset;
            EXPECT_EQ(p.column, c.column) << c.offset;
            EXPECT_EQ(p.lineText, c.lineText) << c.offset;
        }
    }
}

// One finder asked for each offset in turn: its line and column as counted here, independently.
template <std::size_t N>
void expectPlacesAsCounted(const std::string& text, const std::size_t (&offsets)[N]) {
    gmf::PlaceFinder finder;
    for (std::size_t offset : offsets) {
        const auto before = text.begin() + static_cast<std::ptrdiff_t>(offset);
        const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), before, '\n'));
        const std::size_t lineStart = offset == 0 ? 0 : text.rfind('\n', offset - 1) + 1;  // npos + 1 is 0
        const gmf::SourcePlace p = finder.find("long.gmf", text, offset);
        EXPECT_EQ(p.line, line) << offset;
        EXPECT_EQ(p.column, offset - lineStart + 1) << offset;
    }
}

// A text long enough for the counting in blocks (64 bytes a row, 255 rows a block) and its ends:
// lines of every length from empty to several blocks, places asked forward and back.
TEST(SourcePlace, LinesOfALongTextCountedAcrossBlocks) {
    std::string text(64 * 300, '\n');  // empty lines: every lane of a block counts each row
    for (std::size_t i = 0; text.size() < 5 * 64 * 255 + 100; ++i)
        text += std::string((i * 37) % 101 + (i % 50 == 0 ? 20000 : 0), 'v') + (i % 7 == 0 ? "\r\n" : "\n");
    const std::size_t offsets[] = {
        text.size(),     63, 64,           64 * 255,       64 * 255 + 1, 10, 4 * 64 * 255 + 5,
        text.size() - 1, 0,  64 * 255 - 1, text.size() / 2};
    expectPlacesAsCounted(text, offsets);
}

// A text of tens of megabytes, whose long stretches are counted by the pool's threads a piece
// each: places at the ends of pieces and between them, asked forward, back to near the start
// (counted from there) and back by a little (counted back from the place before).
TEST(SourcePlace, LinesOfAVeryLongTextCountedInPieces) {
    std::string text;
    text.reserve(std::size_t(41) << 20);
    for (std::size_t i = 0; text.size() < (std::size_t(40) << 20) + 3; ++i)
        text += std::string((i * 53) % 97 + (i % 1000 == 0 ? 70000 : 0), 'w') + "\n";
    constexpr std::size_t kPiece = std::size_t(4) << 20;
    const std::size_t offsets[] = {text.size(),     17,         5 * kPiece,          5 * kPiece - 1,
                                   text.size() - 1, kPiece + 1, 9 * kPiece + 3,      text.size() / 2,
                                   3 * kPiece - 40, 0,          text.size() - kPiece};
    expectPlacesAsCounted(text, offsets);
}

TEST(SourcePlace, CompilerLinesWithACaretUnderTheColumn) {
    gmf::SourcePlace p{"in.gmf", 12, 5, "\t\t\t\t*MESH_FACE\t   0"};
    EXPECT_EQ(gmf::describePlace(p, "readInt(): Expected %s, but found x instead!\n Ignore and continue?\n"),
              "in.gmf:12:5: readInt(): Expected %s, but found x instead! Ignore and continue?\n"
              "\t\t\t\t*MESH_FACE\t   0\n"
              "\t\t\t\t^\n");
    // A character of several bytes takes one place before the caret.
    p = {"f", 1, 10, "*NAME\t\xC3\xA9 x"};
    EXPECT_EQ(gmf::describePlace(p, "m"), "f:1:10: m\n*NAME\t\xC3\xA9 x\n     \t  ^\n");
    // At the end of a line the caret stands after its last character.
    p = {"f", 3, 4, "abc"};
    EXPECT_EQ(gmf::describePlace(p, "m"), "f:3:4: m\nabc\n   ^\n");
}

TEST(SourcePlace, LongLinesAreShownAroundTheColumn) {
    const std::string line = std::string(500, 'a') + "X" + std::string(500, 'b');
    gmf::SourcePlace p{"f", 1, 501, line};
    const std::string shown = gmf::describePlace(p, "m");
    const std::string expected = "f:1:501: m\n..." + std::string(100, 'a') + "X" + std::string(100, 'b') +
                                 "...\n" + std::string(103, ' ') + "^\n";
    EXPECT_EQ(shown, expected);
}

TEST(SourcePlace, BoxTextKeepsItsTextAndAddsThePlace) {
    gmf::SourcePlace p{"C:\\models\\a.gmf", 7, 2, "\t\t*SCENE_LASTFRAMX\t100"};
    EXPECT_EQ(gmf::boxTextWithPlace("readInt(): Expected A, but found B instead!\n Ignore and continue?", p),
              "readInt(): Expected A, but found B instead!\n Ignore and continue?\n\n"
              "C:\\models\\a.gmf:7:2:\n*SCENE_LASTFRAMX\t100");
    EXPECT_EQ(gmf::boxTextWithPlace("openBracket(): Expected opening bracket, found x instead!\n", p),
              "openBracket(): Expected opening bracket, found x instead!\n\nC:\\models\\a.gmf:7:2:\n"
              "*SCENE_LASTFRAMX\t100");
}

}  // namespace
