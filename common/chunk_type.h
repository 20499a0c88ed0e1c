// The chunk registry: every (type, version) pair of the binary model file, named after its
// text keyword, with the rule belmire uses when it back-patches the chunk's size field.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace gmf {

// What belmire writes into a chunk's size field once the chunk is complete.
enum class SizeRule : std::uint8_t {
    Length,        // bytes after the header up to the chunk's end, nested chunks included
    LengthMinus4,  // the same, less four (the physics simulation object)
    Zero,          // always 0 (several physics kinds)
    ModelType,     // MODEL_TYPE has no body: the size field holds the model type
};

struct ChunkKind {
    std::uint32_t type;
    std::uint32_t version;
    std::string_view keyword;  // the text keyword without its asterisk
    SizeRule sizeRule;

    // A kind is its (type, version) pair; the type alone never identifies it.
    constexpr bool is(std::uint32_t t, std::uint32_t v) const { return type == t && version == v; }
};

namespace ChunkType {
inline constexpr ChunkKind MODEL_TYPE{1, 0, "MODEL_TYPE", SizeRule::ModelType};
inline constexpr ChunkKind SCENE{1, 2, "SCENE", SizeRule::Length};
inline constexpr ChunkKind MATERIAL_LIST{7, 2, "MATERIAL_LIST", SizeRule::Length};
inline constexpr ChunkKind MATERIAL{8, 2, "MATERIAL", SizeRule::Length};
inline constexpr ChunkKind TEXTURE_LIST{14, 2, "TEXTURE_LIST", SizeRule::Length};
inline constexpr ChunkKind TEXTURE{15, 4, "TEXTURE", SizeRule::Length};
inline constexpr ChunkKind OBJECT_LIST{18, 2, "OBJECT_LIST", SizeRule::Length};
inline constexpr ChunkKind GEOMOBJECT{2, 4, "GEOMOBJECT", SizeRule::Length};
inline constexpr ChunkKind NODE_TM{17, 2, "NODE_TM", SizeRule::Length};
inline constexpr ChunkKind MESH{16, 4, "MESH", SizeRule::Length};
inline constexpr ChunkKind LIGHT{5, 3, "LIGHT", SizeRule::Length};
inline constexpr ChunkKind GMID_ATTACHMENTPT{21, 2, "GMID_ATTACHMENTPT", SizeRule::Length};
inline constexpr ChunkKind GMID_HAVOK_SIMOBJECT{30, 2, "GMID_HAVOK_SIMOBJECT", SizeRule::LengthMinus4};
inline constexpr ChunkKind GMID_HAVOK_RBCOLLECTION{31, 4, "GMID_HAVOK_RBCOLLECTION", SizeRule::Length};
inline constexpr ChunkKind GMID_HAVOK_RIGIDBODY_LIST{33, 2, "GMID_HAVOK_RIGIDBODY_LIST", SizeRule::Zero};
inline constexpr ChunkKind GMID_HAVOK_RIGIDBODY{32, 4, "GMID_HAVOK_RIGIDBODY", SizeRule::Zero};
inline constexpr ChunkKind GMID_HAVOK_DIS_COLLISION_PAIRS{51, 2, "GMID_HAVOK_DIS_COLLISION_PAIRS",
                                                          SizeRule::Zero};
inline constexpr ChunkKind GMID_HAVOK_CONSTRAINTSOLVER{42, 3, "GMID_HAVOK_CONSTRAINTSOLVER",
                                                       SizeRule::Length};
inline constexpr ChunkKind GMID_HAVOK_CONSTRAINT_LIST{44, 2, "GMID_HAVOK_CONSTRAINT_LIST", SizeRule::Zero};
inline constexpr ChunkKind GMID_HAVOK_HINGE_CONSTRAINT{47, 2, "GMID_HAVOK_HINGE_CONSTRAINT", SizeRule::Zero};
inline constexpr ChunkKind GMID_HAVOK_WHEEL_CONSTRAINT{46, 2, "GMID_HAVOK_WHEEL_CONSTRAINT", SizeRule::Zero};
// The point-to-point constraint's size is 0 like its siblings', the dashpot's the length like the
// other objects of the object list.
inline constexpr ChunkKind GMID_HAVOK_POINTTOPOINT{53, 2, "GMID_HAVOK_POINTTOPOINT", SizeRule::Zero};
inline constexpr ChunkKind GMID_HAVOK_ANGULAR_DASHPOT{49, 2, "GMID_HAVOK_ANGULAR_DASHPOT", SizeRule::Length};
}  // namespace ChunkType

inline constexpr std::array<ChunkKind, 23> kAllChunkKinds{
    ChunkType::MODEL_TYPE,
    ChunkType::SCENE,
    ChunkType::MATERIAL_LIST,
    ChunkType::MATERIAL,
    ChunkType::TEXTURE_LIST,
    ChunkType::TEXTURE,
    ChunkType::OBJECT_LIST,
    ChunkType::GEOMOBJECT,
    ChunkType::NODE_TM,
    ChunkType::MESH,
    ChunkType::LIGHT,
    ChunkType::GMID_ATTACHMENTPT,
    ChunkType::GMID_HAVOK_SIMOBJECT,
    ChunkType::GMID_HAVOK_RBCOLLECTION,
    ChunkType::GMID_HAVOK_RIGIDBODY_LIST,
    ChunkType::GMID_HAVOK_RIGIDBODY,
    ChunkType::GMID_HAVOK_DIS_COLLISION_PAIRS,
    ChunkType::GMID_HAVOK_CONSTRAINTSOLVER,
    ChunkType::GMID_HAVOK_CONSTRAINT_LIST,
    ChunkType::GMID_HAVOK_HINGE_CONSTRAINT,
    ChunkType::GMID_HAVOK_WHEEL_CONSTRAINT,
    ChunkType::GMID_HAVOK_POINTTOPOINT,
    ChunkType::GMID_HAVOK_ANGULAR_DASHPOT,
};

// The only model type the format knows ("Basic Model").
inline constexpr std::int32_t kBasicModel = 15;

// Size of a chunk header: type, version, size.
inline constexpr std::size_t kChunkHeaderSize = 12;

// A chunk whose body is too long for its 32-bit size field: written, its size would wrap and
// the file would not read back as the chunks it holds.
class ChunkTooLarge : public std::length_error {
public:
    using std::length_error::length_error;
};

// The value of the size field of a kind's chunk whose body (the bytes after its header, nested
// chunks included) is length bytes long, by the kind's rule. Throws ChunkTooLarge, naming the
// chunk, where the value does not fit in the field.
inline std::uint32_t chunkSizeField(const ChunkKind& kind, std::uint64_t length) {
    std::uint64_t size = 0;
    switch (kind.sizeRule) {
        case SizeRule::Length:
            size = length;
            break;
        case SizeRule::LengthMinus4:
            size = length - 4;  // a body shorter than 4 bytes wraps, and is refused
            break;
        default:
            return 0;
    }
    if (size > UINT32_MAX) {
        throw ChunkTooLarge("the " + std::string(kind.keyword) +
                            " chunk is too large for the binary form: its " + std::to_string(length) +
                            " bytes do not fit in its 32-bit size field");
    }
    return static_cast<std::uint32_t>(size);
}

}  // namespace gmf
