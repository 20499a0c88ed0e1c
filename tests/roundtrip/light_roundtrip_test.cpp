// Lights and attachment points through both programs: binary to text to binary, with no
// question asked (the sample model is the sample test's).
#include <gtest/gtest.h>

#include <string>

#include "belmire/compiler.h"
#include "tests/support/bytes.h"
#include "tests/support/run.h"

namespace {

using testing_support::binaryFile;
using testing_support::Bytes;
using testing_support::decompileBytes;
using testing_support::Fragment;
using testing_support::hex;

const std::string kHeader = "GMA\n*GABRIEL_ASCIIEXPORT\t1\n";

Bytes nodeTm(std::string_view name, float x) {
    Bytes body = Bytes().str(name);
    const float values[12] = {0.25f, -1, 0, 0, 1, 0, 0.5f, 0, 1, x, 123456.5f, -0.001f};
    for (float v : values) body.f32(v);
    return Bytes().chunk(gmf::ChunkType::NODE_TM, body);
}

// Only what the text carries: present names, codes inside the tables, zero reserved bytes,
// floats whose six-decimal text reads back as the same float.
Bytes light(std::string_view name, std::int32_t shadows, std::int32_t useFar) {
    Bytes body = Bytes().str(name).append(nodeTm(name, 3)).u32(0).i32(0).i32(shadows);
    body.i32(1).rgb(0x12, 0xAB, 0xFF).f32(2.5f).f32(1).u32(0).u32(0);
    body.f32(0.125f).f32(1000).f32(-64.75f).i32(useFar);
    return Bytes().chunk(gmf::ChunkType::LIGHT, body);
}

Bytes attachmentPt(std::string_view name, std::string_view userData) {
    return Bytes().chunk(gmf::ChunkType::GMID_ATTACHMENTPT,
                         Bytes().str(name).append(nodeTm(name, -9)).str(userData));
}

// The object list's text of a decompiled file, header lines removed.
std::string objectListText(const std::string& text) {
    EXPECT_EQ(text.substr(0, kHeader.size()), kHeader);
    return text.substr(kHeader.size());
}

TEST(LightRoundTrip, BinaryToTextToBinary) {
    Bytes objects = Bytes().i32(6);
    objects.append(light("Sun", 2, 1));
    objects.append(attachmentPt("Muzzle", "weapon = rifle\nflash = 1\n\n\tindented\nlast"));
    objects.append(light("(null)", 0, -1));
    objects.append(attachmentPt("Empty", ""));
    objects.append(attachmentPt("(null)", " spaces around "));
    // Bits of a float: the integer line carries them unchanged.
    objects.append(light("Fill", 0, 0x3F800000));
    Bytes list = Bytes().chunk(gmf::ChunkType::OBJECT_LIST, objects);

    auto run = decompileBytes(binaryFile().append(list).data);
    ASSERT_EQ(run.status, 0) << run.console;
    Fragment f(objectListText(run.text));
    belmire::readObjectList(f.c);
    EXPECT_EQ(hex(f.bytes()), hex(list.data));
    EXPECT_TRUE(f.ui.events.empty());
    EXPECT_TRUE(f.c.in.atEnd());
}

}  // namespace
