// Physics bodies through both programs: binary to text to binary with the size fields belmire
// writes (the sample model is the sample test's).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/bytes.h"
#include "tests/support/run.h"

namespace {

using testing_support::binaryFile;
using testing_support::Bytes;
using testing_support::compileText;
using testing_support::decompileBytes;
using testing_support::hex;
using testing_support::modelTypeChunk;
using testing_support::sceneChunk;
namespace kind = gmf::ChunkType;


Bytes simobject(std::optional<std::string_view> name) {
    Bytes body = Bytes().opt(name).f32(0).f32(0).f32(-9.81f).f32(1).f32(0.1f).i32(3).u8(255);
    body.f32(0.05f).f32(0.025f).u8(1).f32(0.2f).f32(10).u8(0).f32(1).i32(-2);
    return Bytes()
        .header(kind::GMID_HAVOK_SIMOBJECT, static_cast<std::uint32_t>(body.size() - 4))
        .append(body);
}

Bytes nodeTm(std::string_view name) {
    Bytes body = Bytes().str(name);
    const float values[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 10, 2.5f, -0.125f};
    for (float v : values) body.f32(v);
    return Bytes().chunk(kind::NODE_TM, body);
}

// Size fields 0 for the list, the body and the pairs, as belmire writes them.
Bytes rigidBody(std::string_view name, std::optional<std::string_view> proxy, std::int32_t geoType) {
    return Bytes()
        .header(kind::GMID_HAVOK_RIGIDBODY, 0)
        .str(name)
        .f32(25)
        .f32(0.3f)
        .f32(0.6f)
        .f32(1)
        .i32(1)
        .i32(-2)
        .opt(proxy)
        .u8(1)
        .u8(255)
        .u8(0x80)
        .opt(std::nullopt)
        .append(nodeTm(name))
        .i32(geoType)
        .i32(4);
}

Bytes rbList(std::int32_t count, const Bytes& bodies) {
    return Bytes().header(kind::GMID_HAVOK_RIGIDBODY_LIST, 0).i32(count).append(bodies);
}

Bytes pairs(std::int32_t count, const Bytes& names) {
    return Bytes().header(kind::GMID_HAVOK_DIS_COLLISION_PAIRS, 0).i32(count).append(names);
}

Bytes collection(std::string_view name, const Bytes& children) {
    return Bytes().chunk(kind::GMID_HAVOK_RBCOLLECTION, Bytes().str(name).i32(2).i32(1).append(children));
}

Bytes model(std::int32_t count, const Bytes& objects) {
    return binaryFile(3)
        .append(modelTypeChunk())
        .append(sceneChunk("physics.max"))
        .chunk(kind::MATERIAL_LIST, Bytes().i32(0))
        .chunk(kind::OBJECT_LIST, Bytes().i32(count).append(objects));
}

TEST(PhysicsRoundTrip, BinaryToTextToBinary) {
    Bytes bodies =
        Bytes().append(rigidBody("Crate01", "Crate01_proxy", 0)).append(rigidBody("Floor", std::nullopt, 1));
    Bytes objects;
    objects.append(simobject("World"));
    // Two lists and the pairs, as a collection usually holds them.
    objects.append(collection(
        "Warehouse", Bytes()
                         .append(rbList(2, bodies))
                         .append(rbList(1, Bytes().append(rigidBody("(null)", "P", 0))))
                         .append(pairs(2, Bytes().str("Crate01").str("Floor").str("12").str("-3")))));
    // The pairs first, then a list whose count is 0.
    objects.append(
        collection("Debris", Bytes().append(pairs(1, Bytes().str("a").str("b"))).append(rbList(0, {}))));
    // No children at all, and negative counts.
    objects.append(collection("Empty", {}));
    objects.append(collection("Odd", Bytes().append(rbList(-1, {})).append(pairs(-4, {}))));
    objects.append(simobject(std::nullopt));
    Bytes input = model(6, objects);

    auto text = decompileBytes(input.data);
    ASSERT_EQ(text.status, 0) << text.console;
    auto compiled = compileText(text.text);
    ASSERT_EQ(compiled.status, 0);
    EXPECT_TRUE(compiled.ui.questions().empty());
    EXPECT_EQ(hex(compiled.binary), hex(input.data));
    // And back to the same text.
    auto again = decompileBytes(compiled.binary);
    EXPECT_EQ(again.text, text.text);
}

}  // namespace
