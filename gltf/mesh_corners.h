// A mesh's corners and faces as glTF wants them: corners with equal attributes share one
// vertex, numbered in corner order, and the faces are grouped by material id, then by the glTF
// material that their ids pick.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/model.h"

namespace gltf {

// An allocator whose vectors leave new elements unset rather than zeroed: the per-corner lists are
// filled in parts on the worker pool, so their pages are first touched by the threads that fill
// them, not zeroed beforehand by the thread that makes the list.
template <typename T>
struct Unset : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = Unset<U>;
    };
    Unset() noexcept = default;
    template <typename U>
    Unset(const Unset<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
template <typename T>
using UnsetVector = std::vector<T, Unset<T>>;

// The corners of a mesh and the attributes that make a corner a vertex of its own: position
// index, normal, texture, colour and channel indices, and (withIds) the face's material id, as
// 32-bit words.
struct Corners {
    explicit Corners(const model::Mesh& m, bool ids = false)
        : mesh(m),
          hasNormals(m.normals.size() == m.faces.size()),
          hasUv(!m.tfaces.empty()),
          hasColour(!m.cfaces.empty()),
          withIds(ids),
          words(1 + (hasNormals ? 3 : 0) + (hasUv ? 1 : 0) + (hasColour ? 1 : 0) + m.channels.size() +
                (ids ? 1 : 0)) {}

    // Corner c's words into key (words of them).
    void keyOf(std::size_t c, std::uint32_t* key) const {
        const std::size_t f = c / 3, k = c % 3;
        std::size_t w = 0;
        key[w++] = static_cast<std::uint32_t>(mesh.faces.intAt(f, k));
        if (hasNormals) {
            for (std::size_t i = 0; i < 3; ++i) {
                const float v = mesh.normals.floatAt(f, 3 + 3 * k + i);
                std::memcpy(&key[w++], &v, 4);
            }
        }
        if (hasUv) key[w++] = static_cast<std::uint32_t>(mesh.tfaces.intAt(f, k));
        if (hasColour) key[w++] = static_cast<std::uint32_t>(mesh.cfaces.intAt(f, k));
        for (const model::MappingChannel& ch : mesh.channels) key[w++] = channelIndex(ch, f, k);
        if (withIds) key[w++] = static_cast<std::uint32_t>(mesh.faces.intAt(f, 3));
    }
    static std::uint32_t channelIndex(const model::MappingChannel& ch, std::size_t f, std::size_t k) {
        return f < ch.tfaces.size() ? static_cast<std::uint32_t>(ch.tfaces.intAt(f, k)) : 0xFFFFFFFFu;
    }

    const model::Mesh& mesh;
    const bool hasNormals, hasUv, hasColour, withIds;
    const std::size_t words;
};

// Which corner each corner shares its vertex with: the first corner of the mesh with the same
// attributes (itself for the first).
UnsetVector<std::uint32_t> firstOfEqualCorners(const Corners& corners);

// The vertices of the corners: numbered in the order of the corners that make them; the other
// corners take their first equal corner's vertex.
struct Vertices {
    UnsetVector<std::uint32_t> ofCorner;  // each corner's vertex
    UnsetVector<std::uint32_t> corner;    // the corner that made each vertex
    std::size_t count() const { return corner.size(); }
};
Vertices numberVertices(const Corners& corners);

// The faces of each material id: the ids in the order they first appear, and each face's place
// among them. An open-addressing table, as a mesh may have as many ids as faces.
struct FaceIds {
    explicit FaceIds(const model::ListView& faces);
    // The id's slot, with fresh as its slot when it is not in the table yet.
    static std::uint32_t insert(std::vector<std::uint64_t>& table, std::size_t slots, std::int32_t id,
                                std::uint32_t fresh);

    std::vector<std::int32_t> ids;
    std::vector<std::size_t> faceCount;     // by slot
    std::vector<std::uint32_t> slotOfFace;  // by face
};

// The faces of each primitive: the material id slots joined by the glTF material they pick, the
// primitives in the order their first slot appears, each primitive's faces in face order.
struct FaceGroups {
    // groupOfSlot: each slot's primitive (numbered in slot order, as the slots first pick them).
    FaceGroups(const FaceIds& ids, const std::vector<std::uint32_t>& groupOfSlot);

    std::vector<std::size_t> faceCount;      // by primitive
    std::vector<std::uint32_t> groupOfFace;  // by face
    std::vector<bool> oneId;                 // by primitive: all its faces have one id
    std::vector<std::int32_t> firstId;       // by primitive: the id of its first face
    std::size_t size() const { return faceCount.size(); }
};

}  // namespace gltf
