// Materials and textures through both programs: binary to text to binary, both for chunks the
// text carries whole and for chunks with fields that the text does not keep, and the console of
// the sample model.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/bytes.h"
#include "tests/support/material_fixtures.h"
#include "tests/support/run.h"

namespace {

using testing_support::binaryFile;
using testing_support::Bytes;
using testing_support::compileText;
using testing_support::decompileBytes;
using testing_support::hex;
using testing_support::MaterialFixture;
using testing_support::materialListChunk;
using testing_support::modelTypeChunk;
using testing_support::readFile;
using testing_support::sceneChunk;
using testing_support::TextureFixture;

const std::string kExample = std::string(GMF_EXAMPLES_DIR) + "/materials.gmf";

// A whole file as the compiler writes it, around the given material list.
std::string fileWith(const Bytes& materialList) {
    return binaryFile(3)
        .append(modelTypeChunk())
        .append(sceneChunk())
        .append(materialList)
        .chunk(gmf::ChunkType::OBJECT_LIST, Bytes().i32(0))
        .data;
}

std::string compiles(const std::string& text) {
    auto run = compileText(text);
    EXPECT_EQ(run.status, 0) << text;
    EXPECT_TRUE(run.ui.questions().empty());
    return run.binary;
}

// The console of the sample's decompilation names every material and texture in order (the
// round trip itself is the sample test's).
TEST(MaterialRoundTrip, SampleConsoleNamesEveryMaterialAndTexture) {
    const std::string text = readFile(kExample);
    ASSERT_FALSE(text.empty());
    auto run = decompileBytes(compiles(text));
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.console,
              "Decompiling GMI...\n\nDecompiling SCENE materials.max...\n\n"
              "Decompiling MATERIAL Hull...\n"
              "Decompiling TEXTURE Hull Paint...\nDecompiling TEXTURE Hull Lights...\n"
              "Decompiling TEXTURE Hull Grille...\n"
              "Decompiling MATERIAL Hull Trim...\nDecompiling MATERIAL Hull Glass...\n"
              "Decompiling TEXTURE Glass Tint...\n\n"
              "Decompiling MATERIAL Tyre...\n\n"
              "Decompiled sucessfully!\n");
}

// Fields the text carries whole: codes inside the tables, zero reserved and fourth colour
// bytes, slots equal to the counts, floats whose six-decimal text reads back as the same float.
std::vector<MaterialFixture> wholeMaterials() {
    TextureFixture opacity;
    opacity.mapName = "Grille";
    opacity.slot = 6;
    opacity.mapType = 0;
    opacity.filter = 1;
    opacity.placement = {0, 0, 8, 8, 0.5f, 1, 0, 0.1f, 2};
    opacity.noiseLevel = -3;
    MaterialFixture inner;
    inner.name = "Inner";
    inner.shading = 0;
    inner.falloff = 0;
    inner.xpType = 0;
    inner.textures = {opacity};
    MaterialFixture trim;
    trim.refNo = 1;
    trim.name = "Trim";
    trim.subMaterials = {inner};
    MaterialFixture hull;
    hull.refNo = -5;
    hull.name = "Hull";
    hull.materialClass = "Multi/Sub-Object";
    hull.transparency = 0.3f;
    hull.textures = {TextureFixture{}, opacity};
    hull.subMaterials = {trim, MaterialFixture{}};
    return {hull, MaterialFixture{}};
}

TEST(MaterialRoundTrip, BinaryToTextToBinaryKeepsWhatTheTextCarries) {
    const std::string binary = fileWith(materialListChunk(wholeMaterials()));
    auto run = decompileBytes(binary);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(hex(compiles(run.text)), hex(binary));
}

TEST(MaterialRoundTrip, BinaryToTextToBinaryNormalisesTheFieldsTheTextDoesNotKeep) {
    MaterialFixture odd, normal;
    odd.ambient.unused = 0xAA;  // the fourth colour byte becomes 0
    odd.specular.unused = 0x01;
    odd.shine = 0.1234567f;  // six decimals: 0.123457
    normal.shine = 0.123457f;
    odd.shading = 7;  // codes outside the tables: the default codes
    normal.shading = 0;
    odd.falloff = 3;
    normal.falloff = 0;
    odd.xpType = -1;
    normal.xpType = 0;

    TextureFixture oddTexture, normalTexture;
    oddTexture.slot = 0;
    normalTexture.slot = 1;
    oddTexture.mapType = 9;
    normalTexture.mapType = 0;
    oddTexture.filter = -4;
    normalTexture.filter = 1;
    oddTexture.reserved8 = "\x01\x02\x03\x04\x05\x06\x07\x08";  // reserved words become 0
    oddTexture.reserved4 = "\xFF\xFF\xFF\xFF";
    TextureFixture bump = normalTexture;
    bump.slot = 2;  // shown as *MAP_DIFFUSE
    TextureFixture diffuse = normalTexture;
    diffuse.slot = 1;
    odd.textures = {oddTexture, bump};
    odd.textureSlot = 7;  // the slot becomes the count
    normal.textures = {normalTexture, diffuse};

    // A positive slot over an empty list: the list is shown, then compiled as slot 0 alone.
    MaterialFixture emptyLists, noLists;
    emptyLists.name = noLists.name = "Empty";
    emptyLists.textures = std::vector<TextureFixture>{};
    emptyLists.textureSlot = 1;
    emptyLists.subMaterials = std::vector<MaterialFixture>{};
    emptyLists.subSlot = 4;
    // Negative slots read no chunk and come back as 0.
    MaterialFixture negative, zero;
    negative.name = zero.name = "Negative";
    negative.textureSlot = -1;
    negative.subSlot = INT32_MIN;
    odd.subMaterials = {emptyLists, negative};
    normal.subMaterials = {noLists, zero};

    auto run = decompileBytes(fileWith(materialListChunk({odd})));
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(hex(compiles(run.text)), hex(fileWith(materialListChunk({normal}))));
}

}  // namespace
