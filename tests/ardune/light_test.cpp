// The light and attachment point decoders: their blocks, progress lines and word tables.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/bytes.h"
#include "tests/support/run.h"

namespace {

using testing_support::binaryFile;
using testing_support::Bytes;
using testing_support::decompileBytes;

// Expected text is built from this prefix by objectListText, so the successful runs compare the
// whole output and not only the object blocks.
const std::string kHeader = "GMA\n*GABRIEL_ASCIIEXPORT\t1\n";
const std::string kConsoleStart = "Decompiling GMI...\n\n";
const std::string kConsoleEnd = "Decompiled sucessfully!\n";

// The name comes first, then twelve floats that nodeTmText expects as four rows of three: an
// identity matrix and a last row of 5, -0.5 and 2. The values are written out in both helpers and
// must change together. With nullopt the name is absent, which the expected text shows as (null).
Bytes nodeTm(std::optional<std::string_view> name) {
    Bytes body = Bytes().opt(name);
    const float values[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, -0.5f, 2};
    for (float v : values) body.f32(v);
    return Bytes().chunk(gmf::ChunkType::NODE_TM, body);
}

std::string nodeTmText(const std::string& name) {
    return "\t\t*NODE_TM\n\t\t{\n\t\t\t*NODE_NAME\t" + name +
           "\n"
           "\t\t\t*TM_ROW0 1.000000\t0.000000\t0.000000\n"
           "\t\t\t*TM_ROW1 0.000000\t1.000000\t0.000000\n"
           "\t\t\t*TM_ROW2 0.000000\t0.000000\t1.000000\n"
           "\t\t\t*TM_ROW3 5.000000\t-0.500000\t2.000000\n"
           "\t\t}\n";
}

// The defaults pair with the default arguments of lightText: type 0 gives Omni, shadows 2 gives
// Raytraced and useFar 1 prints as 1. Tests also fill the struct by position, as in {0, 2, -3}, so
// the field order matters.
struct LightFields {
    std::int32_t type = 0;
    std::int32_t shadows = 2;
    std::int32_t useFar = 1;
};

// A light whose reserved bytes are not zero: they must leave no trace in the text.
Bytes lightChunk(std::optional<std::string_view> name, const LightFields& f = {}) {
    // The name is stored twice, once for the light and once inside its NODE_TM, and lightText
    // expects both copies in the output.
    Bytes body = Bytes().opt(name).append(nodeTm(name));
    body.u32(0xDEADBEEF).i32(f.type).i32(f.shadows);
    // The fourth colour byte, 0x55, must not show either: the expected colour is 0xFF800A, built
    // from the first three.
    body.i32(7).rgb(0xFF, 0x80, 0x0A, 0x55).f32(1.5f).f32(0.75f);
    body.u32(0x11111111).u32(0x22222222);
    // The truncation test counts these last 16 bytes and the fields before them by hand, so adding
    // or moving a field shifts its cuts.
    body.f32(10).f32(250.25f).f32(-1).i32(f.useFar);
    return Bytes().chunk(gmf::ChunkType::LIGHT, body);
}

// Type and shadows are words because the decoder maps those codes, while useFar is the stored
// number as text because it is printed unmapped. The other values repeat the constants in
// lightChunk.
std::string lightText(const std::string& name, const std::string& type = "Omni",
                      const std::string& shadows = "Raytraced", const std::string& useFar = "1") {
    return "\t*LIGHT\n\t{\n\t\t*NODE_NAME\t" + name + "\n" + nodeTmText(name) + "\t\t*LIGHT_TYPE\t" + type +
           "\n\t\t*LIGHT_SHADOWS\t" + shadows +
           "\n"
           "\t\t*LIGHT_USELIGHT\t7\n"
           "\t\t*LIGHT_SPOTSHAPE\tCircle\n"
           "\t\t*LIGHT_COLOR\t0xFF800A\n"
           "\t\t*LIGHT_INTENS\t1.500000\n"
           "\t\t*LIGHT_ASPECT\t0.750000\n"
           "\t\t*LIGHT_ATTNSTART\t10.000000\n"
           "\t\t*LIGHT_ATTNEND\t250.250000\n"
           "\t\t*LIGHT_TDIST\t-1.000000\n"
           "\t\t*USE FAR ATTENUATION\t" +
           useFar + "\n\t}\n";
}

// The user data arrives already encoded, its count included, so a test can pass forms that str()
// would not write, such as a count of 0 or a NUL in the middle.
Bytes attachmentChunk(std::optional<std::string_view> name, const Bytes& userData) {
    return Bytes().chunk(gmf::ChunkType::GMID_ATTACHMENTPT,
                         Bytes().opt(name).append(nodeTm(name)).append(userData));
}

std::string attachmentText(const std::string& name, const std::string& userData) {
    return "\t*GMID_ATTACHMENTPT\n\t{\n\t\t*NODE_NAME\t" + name + "\n" + nodeTmText(name) +
           "\t\tUSER DATA\t" + userData + "\n\t}\n";
}

// The count is not derived from the objects, so a caller has to pass the number of chunks it
// appended.
Bytes objectList(std::int32_t count, const Bytes& objects) {
    return binaryFile().chunk(gmf::ChunkType::OBJECT_LIST, Bytes().i32(count).append(objects));
}

// The closing brace has no newline after it, unlike that of a material list.
std::string objectListText(int count, const std::string& blocks) {
    return kHeader + "*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t" + std::to_string(count) + "\n" + blocks + "}";
}

TEST(LightDecoder, BlocksInListOrderWithTheirProgressLines) {
    // An attachment point between two lights shows that the decoder picks the right one per chunk
    // and keeps the stored order. The last light's useFar of -3 must print as -3, not be reduced
    // to 0 or 1.
    Bytes objects = Bytes()
                        .append(lightChunk("Lamp"))
                        .append(attachmentChunk("Hook", Bytes().str("grip")))
                        .append(lightChunk("Lamp2", {0, 2, -3}));
    auto run = decompileBytes(objectList(3, objects).data);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.text, objectListText(3, lightText("Lamp") + attachmentText("Hook", "grip") +
                                              lightText("Lamp2", "Omni", "Raytraced", "-3")));
    // A named light's progress line ends in two dots and a named attachment point's in three; the
    // difference is part of the expected output.
    EXPECT_EQ(run.console, kConsoleStart +
                               "Decompiling LIGHT Lamp..\nDecompiling\tNODE_TM... Lamp\n\n"
                               "Decompiling GMID_ATTACHMENTPT Hook...\nDecompiling\tNODE_TM... Hook\n\n"
                               "Decompiling LIGHT Lamp2..\nDecompiling\tNODE_TM... Lamp2\n\n" +
                               kConsoleEnd);
}

// An absent name and the stored text "(null)" give the same line but different progress lines.
TEST(LightDecoder, AbsentNameAndStoredNullText) {
    struct Case {
        const char* what;
        Bytes object;
        std::string text;
        std::string console;
    };
    const Case cases[] = {
        {"light, absent", lightChunk(std::nullopt), lightText("(null)"),
         "Decompiling LIGHT...\nDecompiling\tNODE_TM...\n\n"},
        {"light, stored", lightChunk("(null)"), lightText("(null)"),
         "Decompiling LIGHT (null)..\nDecompiling\tNODE_TM... (null)\n\n"},
        {"attachment point, absent", attachmentChunk(std::nullopt, Bytes().str("u")),
         attachmentText("(null)", "u"), "Decompiling GMID_ATTACHMENTPT...\nDecompiling\tNODE_TM...\n\n"},
        {"attachment point, stored", attachmentChunk("(null)", Bytes().str("u")),
         attachmentText("(null)", "u"),
         "Decompiling GMID_ATTACHMENTPT (null)...\nDecompiling\tNODE_TM... (null)\n\n"},
    };
    for (const Case& c : cases) {
        auto run = decompileBytes(objectList(1, c.object).data);
        ASSERT_EQ(run.status, 0) << c.what << "\n" << run.console;
        EXPECT_EQ(run.text, objectListText(1, c.text)) << c.what;
        EXPECT_EQ(run.console, kConsoleStart + c.console + kConsoleEnd) << c.what;
    }
}

TEST(LightDecoder, CodesOutsideTheTablesShowTheDefaultWord) {
    struct Case {
        std::int32_t type, shadows;
        const char* typeWord;
        const char* shadowsWord;
    };
    // The large codes catch a comparison of the low byte alone. Shadows 0x102 has low byte 2 and
    // would show as Raytraced, and type INT32_MIN has low byte 0 and would show as Omni; both must
    // give Other.
    const Case cases[] = {
        {0, 2, "Omni", "Raytraced"}, {1, 1, "Other", "Other"},  {0xFF, 3, "Other", "Other"},
        {-1, 0, "Other", "Other"},   {5, -2, "Other", "Other"}, {INT32_MIN, 0x102, "Other", "Other"},
    };
    for (const Case& c : cases) {
        auto run = decompileBytes(objectList(1, lightChunk("L", {c.type, c.shadows, 0})).data);
        ASSERT_EQ(run.status, 0) << c.type;
        EXPECT_EQ(run.text, objectListText(1, lightText("L", c.typeWord, c.shadowsWord, "0")))
            << c.type << " " << c.shadows;
    }
}

TEST(AttachmentPtDecoder, UserDataIsWrittenAsStored) {
    struct Case {
        const char* what;
        Bytes userData;
        std::string text;
    };
    // An empty text can be stored as a lone NUL with count 1 or as count 0 with no bytes, and both
    // print nothing. Text stops at the first NUL even when the count goes on, so the four bytes of
    // "ab\0c" give "ab". Percent signs must come out unchanged, which fails if the text is ever
    // used as a format string.
    const Case cases[] = {
        // The lines after the first carry no indentation of their own.
        {"several lines", Bytes().str("a = 1\nb = 2\n\tc"), "a = 1\nb = 2\n\tc"},
        {"empty, count 1", Bytes().str(""), ""},
        {"empty, count 0", Bytes().u32(0), ""},
        {"text before a NUL", Bytes().u32(4).raw(std::string("ab\0c", 4)), "ab"},
        {"format characters", Bytes().str("100% %s %i"), "100% %s %i"},
    };
    for (const Case& c : cases) {
        auto run = decompileBytes(objectList(1, attachmentChunk("P", c.userData)).data);
        ASSERT_EQ(run.status, 0) << c.what << "\n" << run.console;
        EXPECT_EQ(run.text, objectListText(1, attachmentText("P", c.text))) << c.what;
    }
}

TEST(LightDecoder, InputEndingInsideALightOrAttachmentPointIsAnError) {
    Bytes light = objectList(1, lightChunk("L"));
    Bytes point = objectList(1, attachmentChunk("P", Bytes().str("data")));
    struct Cut {
        const Bytes& file;
        std::size_t drop;  // bytes cut off the end
        std::string what;
    };
    // Each drop reaches one byte into the field it names, counted from the end. A light ends with
    // 16 bytes of attenuation fields, so 17 cuts the reserved words before them; 8 reserved bytes
    // and 16 more of use, colour, intensity and aspect put the shadows cut at 41. For the point,
    // "data" takes 9 bytes (count, four letters, NUL) and the matrix 48, so 58 cuts the last byte
    // of the NODE_TM name.
    const Cut cuts[] = {
        {light, 1, "*USE FAR ATTENUATION"},
        {light, 4 * 4 + 1, "the LIGHT reserved words"},
        {light, 4 * 4 + 8 + 4 * 4 + 1, "*LIGHT_SHADOWS"},
        {point, 1, "USER DATA"},
        {point, 9 + 48 + 1, "the NODE_TM *NODE_NAME"},
    };
    for (const Cut& cut : cuts) {
        auto run = decompileBytes(std::string_view(cut.file.data).substr(0, cut.file.size() - cut.drop));
        EXPECT_EQ(run.status, 1) << cut.what;
        // The newline closes the match, so the label has to be the whole end of the error line and
        // not just a prefix of a longer one.
        EXPECT_NE(run.console.find(" while reading " + cut.what + "\n"), std::string::npos) << run.console;
    }
}

}  // namespace
