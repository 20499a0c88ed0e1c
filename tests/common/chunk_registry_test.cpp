// The chunk registry against the words of the format written out here as numbers: the test
// fixtures build their headers from the registry itself, so a wrong word there would pass them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "common/chunk_type.h"

namespace {

using gmf::SizeRule;

struct Pinned {
    std::string_view keyword;
    std::uint32_t type, version;
    SizeRule sizeRule;
};

// Every kind of the binary form, in the registry's order.
constexpr Pinned kFormat[] = {
    {"MODEL_TYPE", 1, 0, SizeRule::ModelType},
    {"SCENE", 1, 2, SizeRule::Length},
    {"MATERIAL_LIST", 7, 2, SizeRule::Length},
    {"MATERIAL", 8, 2, SizeRule::Length},
    {"TEXTURE_LIST", 14, 2, SizeRule::Length},
    {"TEXTURE", 15, 4, SizeRule::Length},
    {"OBJECT_LIST", 18, 2, SizeRule::Length},
    {"GEOMOBJECT", 2, 4, SizeRule::Length},
    {"NODE_TM", 17, 2, SizeRule::Length},
    {"MESH", 16, 4, SizeRule::Length},
    {"LIGHT", 5, 3, SizeRule::Length},
    {"GMID_ATTACHMENTPT", 21, 2, SizeRule::Length},
    {"GMID_HAVOK_SIMOBJECT", 30, 2, SizeRule::LengthMinus4},
    {"GMID_HAVOK_RBCOLLECTION", 31, 4, SizeRule::Length},
    {"GMID_HAVOK_RIGIDBODY_LIST", 33, 2, SizeRule::Zero},
    {"GMID_HAVOK_RIGIDBODY", 32, 4, SizeRule::Zero},
    {"GMID_HAVOK_DIS_COLLISION_PAIRS", 51, 2, SizeRule::Zero},
    {"GMID_HAVOK_CONSTRAINTSOLVER", 42, 3, SizeRule::Length},
    {"GMID_HAVOK_CONSTRAINT_LIST", 44, 2, SizeRule::Zero},
    {"GMID_HAVOK_HINGE_CONSTRAINT", 47, 2, SizeRule::Zero},
    {"GMID_HAVOK_WHEEL_CONSTRAINT", 46, 2, SizeRule::Zero},
    {"GMID_HAVOK_POINTTOPOINT", 53, 2, SizeRule::Zero},
    {"GMID_HAVOK_ANGULAR_DASHPOT", 49, 2, SizeRule::Length},
};

TEST(ChunkRegistry, EveryKindHasTheFormatsTypeVersionAndSizeRule) {
    ASSERT_EQ(gmf::kAllChunkKinds.size(), std::size(kFormat));
    for (std::size_t i = 0; i < std::size(kFormat); ++i) {
        const gmf::ChunkKind& kind = gmf::kAllChunkKinds[i];
        const Pinned& want = kFormat[i];
        SCOPED_TRACE(want.keyword);
        EXPECT_EQ(kind.keyword, want.keyword);
        EXPECT_EQ(kind.type, want.type);
        EXPECT_EQ(kind.version, want.version);
        EXPECT_EQ(kind.sizeRule, want.sizeRule);
    }
}

TEST(ChunkRegistry, KindsAreDistinctPairs) {
    for (std::size_t i = 0; i < gmf::kAllChunkKinds.size(); ++i)
        for (std::size_t j = i + 1; j < gmf::kAllChunkKinds.size(); ++j) {
            const auto& a = gmf::kAllChunkKinds[i];
            const auto& b = gmf::kAllChunkKinds[j];
            EXPECT_FALSE(a.type == b.type && a.version == b.version) << a.keyword << " " << b.keyword;
            EXPECT_NE(a.keyword, b.keyword);
        }
}

// The constants beside the registry.
TEST(ChunkRegistry, BasicModelAndHeaderSize) {
    EXPECT_EQ(gmf::kBasicModel, 15);
    EXPECT_EQ(gmf::kChunkHeaderSize, 12u);
}

}  // namespace
