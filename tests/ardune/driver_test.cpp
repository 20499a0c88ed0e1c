// The decompiler's driver through the in-process entry point: magic, header lines, the
// top-level walk, its end rules and the outcome on the console and in boxes.
#include <gtest/gtest.h>

#include "tests/support/bytes.h"
#include "tests/support/run.h"

namespace {

using testing_support::binaryFile;
using testing_support::Bytes;
using testing_support::decompileBytes;
using testing_support::modelTypeChunk;
using testing_support::sceneChunk;
using testing_support::UiEvent;

const std::string kHeader = "GMA\n*GABRIEL_ASCIIEXPORT\t1\n";
const UiEvent kSuccessBox{UiEvent::Kind::Message, "Decompilation successfull!",
                          "Binary GMF decompiled sucessfully!", gmf::Icon::None};
const UiEvent kUnknownBox{UiEvent::Kind::Message, "Decompilation unsuccessfull!",
                          "Error! Unknown Object Type!\n", gmf::Icon::Warning};
const UiEvent kTruncatedBox{UiEvent::Kind::Message, "Decompilation unsuccessfull!",
                            "Error! The file ends inside a chunk!\n", gmf::Icon::Warning};

struct DriverCase {
    const char* name;
    std::string input;
    int status;
    std::string text;
    std::string console;
    std::vector<UiEvent> boxes;
};

std::vector<DriverCase> driverCases() {
    const std::string ok = "Decompiling GMI...\n\n";
    const std::string done = "Decompiled sucessfully!\n";
    return {
        {"EmptyFile", "", 1, "", "This is not a valid binary GMF file!\n", {}},
        {"ShortMagic", "GM", 1, "", "This is not a valid binary GMF file!\n", {}},
        {"WrongMagic", "GMX\x01\0\0\0", 1, "", "This is not a valid binary GMF file!\n", {}},
        // A text model, also after a byte-order mark and blank lines: which program converts it.
        {"TextModel",
         "GMA\n*GABRIEL_ASCIIEXPORT\t3\n",
         1,
         "",
         "This is not a valid binary GMF file!\nthis is a text GMF file: compile it with belmire\n",
         {}},
        {"TextModelWithByteOrderMark",
         "\xEF\xBB\xBF\r\n  GMA\r\n",
         1,
         "",
         "This is not a valid binary GMF file!\nthis is a text GMF file: compile it with belmire\n",
         {}},
        {"VersionCutShort",
         std::string("GMI\x01\0", 5),
         1,
         "",
         ok + "Unexpected end of file at byte 3 while reading the version\n",
         {kTruncatedBox}},
        {"MagicAndVersionOnly", binaryFile(1).data, 0, kHeader, ok + done, {kSuccessBox}},
        {"NegativeVersion",
         binaryFile(-7).data,
         0,
         "GMA\n*GABRIEL_ASCIIEXPORT\t-7\n",
         ok + done,
         {kSuccessBox}},
        {"ModelTypeBasic",
         binaryFile().append(modelTypeChunk(15)).data,
         0,
         kHeader + "*MODEL_TYPE\tBasic Model\n",
         ok + done,
         {kSuccessBox}},
        {"TwoModelTypes",
         binaryFile().append(modelTypeChunk()).append(modelTypeChunk()).data,
         0,
         kHeader + "*MODEL_TYPE\tBasic Model\n*MODEL_TYPE\tBasic Model\n",
         ok + done,
         {kSuccessBox}},
        {"ModelType16",
         binaryFile().append(modelTypeChunk(16)).data,
         1,
         kHeader,
         ok + "Unknown Model Type: 16\n",
         {}},
        {"ModelTypeCutShort",
         binaryFile().u32(1).u32(0).u8(15).data,
         1,
         kHeader,
         ok + "Unexpected end of file at byte 15 while reading the model type\n",
         {kTruncatedBox}},
        {"OneTrailingByte", binaryFile().u8(9).data, 0, kHeader, ok + done, {kSuccessBox}},
        {"EightTrailingBytes", binaryFile().u32(99).u32(1).data, 0, kHeader, ok + done, {kSuccessBox}},
        {"NineTrailingBytes",
         binaryFile().u32(99).u32(1).u8(0).data,
         1,
         kHeader,
         ok + "Object type unknown!\n63 00 00 00 01 00 00 00 \n",
         {kUnknownBox}},
        {"UnknownVersionOfAKnownType",
         binaryFile().header({1, 3, "", gmf::SizeRule::Length}, 0).data,
         1,
         kHeader,
         ok + "Object type unknown!\n01 00 00 00 03 00 00 00 \n",
         {kUnknownBox}},
        {"HexBytesAreUpperCase",
         binaryFile().u32(0xC8).u32(0xAB).u32(0).data,
         1,
         kHeader,
         ok + "Object type unknown!\nC8 00 00 00 AB 00 00 00 \n",
         {kUnknownBox}},
        // Type 1 version 1 is neither MODEL_TYPE nor SCENE.
        {"TypeOneVersionOne",
         binaryFile().u32(1).u32(1).u32(0).data,
         1,
         kHeader,
         ok + "Object type unknown!\n01 00 00 00 01 00 00 00 \n",
         {kUnknownBox}},
    };
}

void PrintTo(const DriverCase& c, std::ostream* os) {
    *os << c.name;
}

class DriverTable : public ::testing::TestWithParam<DriverCase> {};

TEST_P(DriverTable, TextConsoleBoxesAndStatus) {
    const DriverCase& c = GetParam();
    auto run = decompileBytes(c.input);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.text, c.text);
    EXPECT_EQ(run.console, c.console);
    EXPECT_EQ(run.ui.messages(), c.boxes);
    EXPECT_TRUE(run.ui.questions().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DriverTable, ::testing::ValuesIn(driverCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Driver, SectionsComeInFileOrderAndAnyNumber) {
    auto input = binaryFile().append(sceneChunk("a")).append(modelTypeChunk()).append(sceneChunk("b"));
    auto run = decompileBytes(input.data);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.text.find("*SCENE\n"), kHeader.size());
    EXPECT_NE(run.text.find("}\n*MODEL_TYPE\tBasic Model\n*SCENE\n"), std::string::npos);
    EXPECT_EQ(run.console,
              "Decompiling GMI...\n\nDecompiling SCENE a...\n\nDecompiling SCENE b...\n\nDecompiled "
              "sucessfully!\n");
}

TEST(Driver, UnknownChunkAfterSectionsKeepsWhatWasDecoded) {
    auto input = binaryFile().append(sceneChunk()).u32(77).u32(1).u32(0).u32(0);
    auto run = decompileBytes(input.data);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.text.find("*SCENE_FILENAME\tx\n"), std::string::npos);
    EXPECT_EQ(run.ui.messages(), std::vector<UiEvent>{kUnknownBox});
}

}  // namespace
