// The chunk writer's size rules, back-patching and field encodings.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "belmire/chunk_writer.h"
#include "tests/support/bytes.h"

namespace {

using belmire::ChunkWriter;
using testing_support::Bytes;
using testing_support::hex;

TEST(ChunkWriter, SizeRules) {
    struct Case {
        const gmf::ChunkKind& kind;
        std::uint32_t expected;
    };
    // A body of eight bytes under each rule.
    const Case cases[] = {
        {gmf::ChunkType::SCENE, 8},
        {gmf::ChunkType::GMID_HAVOK_SIMOBJECT, 4},
        {gmf::ChunkType::GMID_HAVOK_RIGIDBODY, 0},
        {gmf::ChunkType::GMID_HAVOK_DIS_COLLISION_PAIRS, 0},
    };
    for (const Case& c : cases) {
        ChunkWriter w;
        auto start = w.beginChunk(c.kind);
        EXPECT_EQ(hex(w.bytes().substr(8)), "FF FF FF FF");
        w.writeInt32(1);
        w.writeInt32(2);
        w.endChunk(start);
        EXPECT_EQ(w.bytes(), Bytes().header(c.kind, c.expected).i32(1).i32(2).data) << c.kind.keyword;
    }
}

// A size past what the 32-bit field holds is refused, naming the chunk, where it used to wrap
// into a small wrong size: the rule's value is checked at the point it is patched.
TEST(ChunkWriter, SizeFieldsPast4GiBAreRefused) {
    struct Case {
        const gmf::ChunkKind& kind;
        std::uint64_t length;
        std::optional<std::uint32_t> field;  // none: refused
    };
    const Case cases[] = {
        {gmf::ChunkType::SCENE, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {gmf::ChunkType::SCENE, 0x100000000u, std::nullopt},
        {gmf::ChunkType::MESH, 0x100000010u, std::nullopt},
        {gmf::ChunkType::OBJECT_LIST, 0x7FFFFFFFFFu, std::nullopt},
        {gmf::ChunkType::GMID_HAVOK_SIMOBJECT, 0x100000003u, 0xFFFFFFFFu},
        {gmf::ChunkType::GMID_HAVOK_SIMOBJECT, 0x100000004u, std::nullopt},
        {gmf::ChunkType::GMID_HAVOK_RIGIDBODY, 0x200000000u, 0u},  // its field is always 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind.keyword) + " of " + std::to_string(c.length) + " bytes");
        if (c.field) {
            EXPECT_EQ(gmf::chunkSizeField(c.kind, c.length), *c.field);
            continue;
        }
        try {
            (void)gmf::chunkSizeField(c.kind, c.length);
            ADD_FAILURE() << "not refused";
        } catch (const gmf::ChunkTooLarge& e) {
            EXPECT_EQ(std::string(e.what()),
                      "the " + std::string(c.kind.keyword) + " chunk is too large for the binary form: its " +
                          std::to_string(c.length) + " bytes do not fit in its 32-bit size field");
        }
    }
}

TEST(ChunkWriter, NestingAndEmptyBodies) {
    ChunkWriter w;
    auto outer = w.beginChunk(gmf::ChunkType::OBJECT_LIST);
    auto inner = w.beginChunk(gmf::ChunkType::NODE_TM);
    w.writeInt32(1);
    w.writeInt32(2);
    w.endChunk(inner);
    w.endChunk(outer);
    auto empty = w.beginChunk(gmf::ChunkType::MESH);
    w.endChunk(empty);
    // The parent's length covers the whole child, header included.
    EXPECT_EQ(hex(w.bytes()), hex(Bytes()
                                      .header(gmf::ChunkType::OBJECT_LIST, 20)
                                      .header(gmf::ChunkType::NODE_TM, 8)
                                      .i32(1)
                                      .i32(2)
                                      .header(gmf::ChunkType::MESH, 0)
                                      .data));
}

TEST(ChunkWriter, SceneOfFiveCharacterNameIs34) {
    ChunkWriter w;
    auto start = w.beginChunk(gmf::ChunkType::SCENE);
    w.writeString("abcde");
    for (int i = 0; i < 4; ++i) w.writeInt32(i);
    w.writeRGB({});
    w.writeRGB({});
    w.endChunk(start);
    EXPECT_EQ(w.bytes().substr(8, 4), Bytes().u32(34).data);
}

TEST(ChunkWriter, FieldEncodings) {
    struct Case {
        const char* name;
        void (*write)(ChunkWriter&);
        std::string expected;
    };
    const Case cases[] = {
        {"optional (null)", [](ChunkWriter& w) { w.writeOptionalString("(null)"); }, "00 00 00 00"},
        {"optional (null)x", [](ChunkWriter& w) { w.writeOptionalString("(null)x"); }, "00 00 00 00"},
        {"optional (nul", [](ChunkWriter& w) { w.writeOptionalString("(nul"); },
         "05 00 00 00 28 6E 75 6C 00"},
        {"string (null)", [](ChunkWriter& w) { w.writeString("(null)"); },
         "07 00 00 00 28 6E 75 6C 6C 29 00"},
        {"empty string", [](ChunkWriter& w) { w.writeString(""); }, "01 00 00 00 00"},
        // A default view has no data at all (the sanitizer build checks that none is copied).
        {"empty view",
         [](ChunkWriter& w) {
             w.writeString(std::string_view());
             w.writeBytes(std::string_view());
         },
         "01 00 00 00 00"},
        {"byte -1", [](ChunkWriter& w) { w.writeByte(-1); }, "FF"},
        {"byte 256", [](ChunkWriter& w) { w.writeByte(256); }, "00"},
        {"byte 200", [](ChunkWriter& w) { w.writeByte(200); }, "C8"},
        {"float 1", [](ChunkWriter& w) { w.writeFloat32(1.0f); }, "00 00 80 3F"},
        {"colour",
         [](ChunkWriter& w) {
             w.writeRGB({{1, 2, 3, 9}});
         },
         "01 02 03 00"},
    };
    for (const Case& c : cases) {
        ChunkWriter w;
        c.write(w);
        EXPECT_EQ(hex(w.bytes()), c.expected) << c.name;
    }
}

TEST(ChunkWriter, BackPatchAValueThatPrecedesItsData) {
    ChunkWriter w;
    std::size_t at = w.writePlaceholder();
    w.writeInt32(7);
    w.patch(at, 3);
    w.writeInt32(8);
    EXPECT_EQ(hex(w.bytes()), "03 00 00 00 07 00 00 00 08 00 00 00");

    std::string record;
    belmire::copyBytesAt(2, "ab", record, 3);
    EXPECT_EQ(record, std::string("\0\0\0ab", 5));
}

}  // namespace
