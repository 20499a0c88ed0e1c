// The model reader's reading primitives: the field encodings, the peek at a chunk header and the
// zero runs.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "model/bin_reader.h"
#include "tests/support/bytes.h"

namespace {

using testing_support::Bytes;

TEST(BinReader, FieldEncodings) {
    Bytes b = Bytes().u8(200).u8(255).u8(1).str("").opt(std::nullopt).opt("a").rgb(0x0A, 0xFF, 0x00, 0x99);
    model::BinReader in(b.data);
    EXPECT_EQ(in.readByte("b"), -56);
    EXPECT_EQ(in.readByte("b"), -1);
    EXPECT_EQ(in.readByte("b"), 1);
    EXPECT_EQ(in.readBinString("s"), "");
    EXPECT_EQ(in.readBinOptionalString("o"), std::nullopt);
    EXPECT_EQ(in.readBinOptionalString("o"), std::optional<std::string_view>("a"));
    EXPECT_EQ(in.readBinBytes(4, "c"), std::string_view("\x0A\xFF\x00\x99", 4));
    EXPECT_TRUE(in.atEnd());
    EXPECT_THROW(in.readByte("past the end"), model::DecodeError);
}

TEST(BinReader, PeekAndZeroBytes) {
    Bytes b = Bytes().zeros(5).u32(17).u32(2);
    model::BinReader in(b.data);
    EXPECT_EQ(in.peekChunkHeader().size(), 8u);
    EXPECT_FALSE(in.nextChunkIs(gmf::ChunkType::NODE_TM));
    in.skipZeroBytes();
    EXPECT_EQ(in.position(), 5u);
    EXPECT_TRUE(in.nextChunkIs(gmf::ChunkType::NODE_TM));
    in.readBinBytes(4, "x");
    EXPECT_EQ(in.peekChunkHeader().size(), 4u);
    EXPECT_FALSE(in.nextChunkIs(gmf::ChunkType::NODE_TM));
    in.readBinBytes(4, "x");
    in.skipZeroBytes();
    EXPECT_TRUE(in.atEnd());
}

}  // namespace
