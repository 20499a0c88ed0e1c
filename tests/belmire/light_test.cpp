// The light and attachment point encoders: the bytes of each block, the use-far-attenuation
// forms, the user-data rule, and their rows in the object list's dispatch.
#include <gtest/gtest.h>

#include <string>

#include "belmire/compiler.h"
#include "tests/support/bytes.h"
#include "tests/support/run.h"

namespace {

using testing_support::Bytes;
using testing_support::Fragment;
using testing_support::hex;
using testing_support::UiEvent;

const std::string kQuestionCaption = "An error has occured!";

std::string nodeTmText(const std::string& name) {
    return "\t\t*NODE_TM\n\t\t{\n\t\t\t*NODE_NAME\t" + name +
           "\n"
           "\t\t\t*TM_ROW0 1.000000\t0.000000\t0.000000\n"
           "\t\t\t*TM_ROW1 0.000000\t1.000000\t0.000000\n"
           "\t\t\t*TM_ROW2 0.000000\t0.000000\t1.000000\n"
           "\t\t\t*TM_ROW3 5.000000\t-0.500000\t2.000000\n"
           "\t\t}\n";
}

Bytes nodeTm(std::string_view name) {
    Bytes body = Bytes().str(name);
    const float values[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, -0.5f, 2};
    for (float v : values) body.f32(v);
    return Bytes().chunk(gmf::ChunkType::NODE_TM, body);
}

// A light block from its "{" on, as readObjectList hands it over.
std::string lightText(const std::string& name, const std::string& type, const std::string& shadows,
                      const std::string& farLine) {
    return "{\n\t\t*NODE_NAME\t" + name + "\n" + nodeTmText(name) + "\t\t*LIGHT_TYPE\t" + type +
           "\n\t\t*LIGHT_SHADOWS\t" + shadows +
           "\n"
           "\t\t*LIGHT_USELIGHT\t-1\n"
           "\t\t*LIGHT_SPOTSHAPE\tCircle\n"
           "\t\t*LIGHT_COLOR\t0xFF800A\n"
           "\t\t*LIGHT_INTENS\t1.500000\n"
           "\t\t*LIGHT_ASPECT\t0.750000\n"
           "\t\t*LIGHT_ATTNSTART\t10.000000\n"
           "\t\t*LIGHT_ATTNEND\t250.250000\n"
           "\t\t*LIGHT_TDIST\t-1.000000\n"
           "\t\t" +
           farLine + "\n\t}\n";
}

Bytes lightBytes(const std::string& name, std::int32_t shadows, const Bytes& useFar) {
    Bytes body = Bytes().str(name).append(nodeTm(name)).u32(0).u32(0).i32(shadows);
    body.i32(-1).rgb(0xFF, 0x80, 0x0A).f32(1.5f).f32(0.75f).u32(0).u32(0);
    body.f32(10).f32(250.25f).f32(-1).append(useFar);
    return Bytes().chunk(gmf::ChunkType::LIGHT, body);
}

std::string attachmentText(const std::string& name, const std::string& userDataLine) {
    return "{\n\t\t*NODE_NAME\t" + name + "\n" + nodeTmText(name) + "\t\t" + userDataLine;
}

Bytes attachmentBytes(const std::string& name, const Bytes& userData) {
    return Bytes().chunk(gmf::ChunkType::GMID_ATTACHMENTPT,
                         Bytes().str(name).append(nodeTm(name)).append(userData));
}

TEST(LightEncoder, UseFarAttenuationForms) {
    struct Case {
        const char* line;
        Bytes field;
    };
    const Case cases[] = {
        // As ardune writes it: the integer is the field's 32 bits.
        {"*USE FAR ATTENUATION\t1", Bytes().i32(1)},
        {"*USE FAR ATTENUATION\t-7", Bytes().i32(-7)},
        {"*USE FAR ATTENUATION\t1065353216", Bytes().f32(1.0f)},
        {"*USE FAR ATTENUATION\t0x10", Bytes().i32(16)},
        // The float form after an equals sign.
        {"*USE FAR ATTENUATION = 1.000000", Bytes().f32(1.0f)},
        {"*USE FAR ATTENUATION\t=\t0.5", Bytes().f32(0.5f)},
        {"*USE  FAR\tATTENUATION =  -2.25", Bytes().f32(-2.25f)},
        {"*USE FAR ATTENUATION =", Bytes().f32(0)},
    };
    for (const Case& c : cases) {
        Fragment f(lightText("Lamp", "Omni", "Raytraced", c.line), {}, 1);
        belmire::readLight(f.c);
        EXPECT_EQ(hex(f.bytes()), hex(lightBytes("Lamp", 2, c.field).data)) << c.line;
        EXPECT_TRUE(f.ui.events.empty()) << c.line;
        EXPECT_EQ(f.c.indentDepth, 1) << c.line;
        EXPECT_TRUE(f.c.in.atEnd()) << c.line;
    }
}

TEST(LightEncoder, UseFarAttenuationOfAnotherWordAsksForTheEqualsSign) {
    struct Case {
        const char* line;
        const char* found;
        bool answer;
    };
    const Case cases[] = {
        {"*USE FAR ATTENUATION\t1.5", "1.5", true},
        {"*USE FAR ATTENUATION\tyes", "yes", true},
        {"*USE FAR ATTENUATION\tyes", "yes", false},
    };
    for (const Case& c : cases) {
        Fragment f(lightText("Lamp", "Omni", "Raytraced", c.line), {c.answer}, 1);
        const UiEvent question{
            UiEvent::Kind::Question, kQuestionCaption,
            std::string("readFloat(): Expected =, but found ") + c.found + " instead!\nIgnore and continue?"};
        if (c.answer) {
            belmire::readLight(f.c);
            EXPECT_EQ(hex(f.bytes()), hex(lightBytes("Lamp", 2, Bytes().f32(0)).data)) << c.line;
            ASSERT_EQ(f.ui.events.size(), 1u);
        } else {
            EXPECT_THROW(belmire::readLight(f.c), belmire::CompileAborted);
            ASSERT_EQ(f.ui.events.size(), 3u);
            EXPECT_EQ(f.ui.events[1].text, "Compilation unsuccessful!");
        }
        EXPECT_EQ(f.ui.events[0], question) << c.line;
    }
}

TEST(LightEncoder, TypeWordIsIgnoredAndShadowsOnlyRaytraced) {
    struct Case {
        const char* type;
        const char* shadows;
        std::int32_t code;
    };
    const Case cases[] = {
        {"Omni", "Raytraced", 2},  {"Other", "Other", 0},        {"Spot", "RaytracedSoft", 2},
        {"Omni", "Raytrace", 0},   {"Omni", "raytraced", 0},     {"7", " Raytraced", 2},
        {"Omni", "Ray traced", 0}, {"Directional", "Shadow", 0},
    };
    for (const Case& c : cases) {
        Fragment f(lightText("L", c.type, c.shadows, "*USE FAR ATTENUATION\t0"), {}, 1);
        belmire::readLight(f.c);
        EXPECT_EQ(hex(f.bytes()), hex(lightBytes("L", c.code, Bytes().i32(0)).data)) << c.shadows;
        EXPECT_TRUE(f.ui.events.empty());
    }
}

TEST(LightEncoder, NullNameIsStoredAsText) {
    Fragment f(lightText("(null)", "Omni", "Other", "*USE FAR ATTENUATION\t0"), {}, 1);
    belmire::readLight(f.c);
    Bytes expected = lightBytes("(null)", 0, Bytes().i32(0));
    EXPECT_EQ(hex(f.bytes()), hex(expected.data));
    // Count 7: the six letters and the NUL, in both the light and its transform.
    EXPECT_EQ(hex(f.bytes().substr(12, 4)), "07 00 00 00");
}

TEST(LightEncoder, MissingClosingBraceNamesReadLight) {
    std::string text = lightText("L", "Omni", "Other", "*USE FAR ATTENUATION\t0");
    text.replace(text.rfind('}'), 1, "*GMID_ATTACHMENTPT");
    Fragment f(text, {}, 1);
    EXPECT_THROW(belmire::readLight(f.c), belmire::CompileAborted);
    ASSERT_FALSE(f.ui.events.empty());
    EXPECT_EQ(f.ui.events[0].caption, "readLight");
    EXPECT_EQ(f.ui.events[0].text,
              "closeBracket(): Expected closing bracket, found *GMID_ATTACHMENTPT instead!\n");
}

TEST(AttachmentPtEncoder, UserData) {
    struct Case {
        const char* what;
        std::string line;
        Bytes userData;
    };
    const Case cases[] = {
        {"several lines", "USER DATA\ta = 1\nb = 2\n\tc\n\t}\n", Bytes().str("a = 1\nb = 2\n\tc")},
        {"one line", "USER DATA\tgrip\n\t}\n", Bytes().str("grip")},
        {"empty, as ardune writes it", "USER DATA\t\n\t}\n", Bytes().str("")},
        {"brace right after the separator", "USER DATA\t}\n", Bytes().u32(0)},
        // Two characters to drop but only one there: nothing is left.
        {"one character", "USER DATA\tx}\n", Bytes().str("")},
        {"two characters", "USER DATA\txy}\n", Bytes().str("")},
        {"CR LF line ends", "USER DATA\ta = 1\r\nb = 2\r\n\t}\r\n", Bytes().str("a = 1\nb = 2")},
        {"empty with CR LF", "USER DATA\t\r\n\t}\r\n", Bytes().str("")},
        {"lone CR kept", "USER DATA\ta\rb\n\t}\n", Bytes().str("a\rb")},
        {"white space inside the keyword", "USER  \n DATA\tv\n\t}\n", Bytes().str("v")},
        {"format characters", "USER DATA\t100% %s\n\t}\n", Bytes().str("100% %s")},
    };
    for (const Case& c : cases) {
        Fragment f(attachmentText("Hook", c.line), {}, 1);
        belmire::readGMIDAttachmentPt(f.c);
        EXPECT_EQ(hex(f.bytes()), hex(attachmentBytes("Hook", c.userData).data)) << c.what;
        EXPECT_TRUE(f.ui.events.empty()) << c.what;
        EXPECT_EQ(f.c.indentDepth, 1) << c.what;
        EXPECT_TRUE(f.c.in.atEnd()) << c.what;
    }
}

TEST(AttachmentPtEncoder, InputEndingBeforeTheBraceAborts) {
    struct Case {
        const char* what;
        std::string line;
        std::string dump;
    };
    const Case cases[] = {
        {"no brace after the text", "USER DATA\tabc\n", "abc\n"},
        {"nothing after the keyword", "USER DATA", ""},
        {"only the separator", "USER DATA\t", ""},
    };
    for (const Case& c : cases) {
        Fragment f(attachmentText("Hook", c.line), {}, 1);
        EXPECT_THROW(belmire::readGMIDAttachmentPt(f.c), belmire::CompileAborted) << c.what;
        ASSERT_EQ(f.ui.events.size(), 2u) << c.what;
        EXPECT_EQ(f.ui.events[0], (UiEvent{UiEvent::Kind::Message, "An error has occured!",
                                           "Unexpected end of file: expected }!\n", gmf::Icon::Warning}))
            << c.what;
        EXPECT_EQ(f.ui.events[1].caption, "Input File Dump");
        EXPECT_EQ(f.ui.events[1].text, c.dump) << c.what;
    }
}

TEST(ObjectListDispatch, LightAndAttachmentPtKeywordsAreMatchedExactly) {
    const std::string point = attachmentText("P", "USER DATA\tdata\n\t}\n");
    const std::string light = lightText("L", "Omni", "Raytraced", "*USE FAR ATTENUATION\t1");
    Fragment f("*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t2\n\t*GMID_ATTACHMENTPT\n\t" + point + "\t*LIGHT\n\t" +
                   light + "}",
               {}, 0);
    belmire::readObjectList(f.c);
    Bytes objects = Bytes().i32(2).append(attachmentBytes("P", Bytes().str("data")));
    objects.append(lightBytes("L", 2, Bytes().i32(1)));
    EXPECT_EQ(hex(f.bytes()), hex(Bytes().chunk(gmf::ChunkType::OBJECT_LIST, objects).data));
    EXPECT_TRUE(f.ui.events.empty());

    for (const char* word : {"*LIGHTS", "*LIGH", "*GMID_ATTACHMENTPTS", "*GMID_ATTACHMENT"}) {
        Fragment g("*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t1\n\t" + std::string(word) + "\n\t" + light + "}", {},
                   0);
        EXPECT_THROW(belmire::readObjectList(g.c), belmire::CompileAborted);
        ASSERT_FALSE(g.ui.events.empty());
        EXPECT_EQ(g.ui.events[0].text, "readObjectList(): Unknown object type " + std::string(word) + "!\n");
    }
}

}  // namespace
