// A mesh's binary data, written in place.
#include "gltf/mesh_attributes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/little_endian.h"
#include "gltf/parts.h"

namespace gltf {
namespace {

using model::ListView;

void putFloat(unsigned char* at, float v) {
    std::memcpy(at, &v, 4);
}

// Asks for the cache line at p before it is read.
inline void prefetch(const unsigned char* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// How many vertices ahead a gather asks for the entry it will read: the entries lie anywhere in
// a list of megabytes, so each read waits on memory unless it was asked for early.
constexpr std::size_t kAhead = 24;

// What a gather met: an index past its list, an entry that is no finite number (both written as
// zeros).
struct GatherFaults {
    bool outOfRange = false, nonFinite = false;
};

// For each vertex in [begin, end), the Width floats of the entry of list that its corner's index
// (indexOf(face, corner of the face)) names, at out + 4 * Width * vertex. The list's fields and
// the output are held in locals, as the stores through bytes could otherwise alias them and they
// would be loaded again after each one.
template <std::size_t Width, bool FlipV, bool Clamp, typename IndexOf>
void gather(const ListView& list, IndexOf indexOf, const std::uint32_t* cornerOf, std::size_t begin,
            std::size_t end, unsigned char* out, GatherFaults& faults) {
    const unsigned char* const data = list.data;
    const std::size_t count = list.count, stride = list.stride;
    bool outOfRange = false, nonFinite = false;
    for (std::size_t u = begin; u < end; ++u) {
        if (u + kAhead < end) {
            const std::size_t ahead = cornerOf[u + kAhead];
            const std::uint32_t index = indexOf(ahead / 3, ahead % 3);
            if (index < count) prefetch(data + std::size_t(index) * stride);
        }
        const std::size_t c = cornerOf[u];
        const std::uint32_t index = indexOf(c / 3, c % 3);
        float v[Width];
        if (index >= count) {
            outOfRange = true;
            for (float& x : v) x = 0;
        } else {
            const unsigned char* entry = data + std::size_t(index) * stride;
            for (std::size_t i = 0; i < Width; ++i) {
                const float x = gmf::loadF32(entry + 4 * i);
                if (std::isfinite(x)) {
                    v[i] = x;
                } else {
                    nonFinite = true;
                    v[i] = 0;
                }
            }
        }
        if constexpr (FlipV) v[1] = 1 - v[1];
        if constexpr (Clamp)
            for (float& x : v) x = std::clamp(x, 0.0f, 1.0f);
        std::memcpy(out + 4 * Width * u, v, 4 * Width);
    }
    if (outOfRange) faults.outOfRange = true;
    if (nonFinite) faults.nonFinite = true;
}

// A face list's index of a face's corner.
auto listIndex(const ListView& faces) {
    return [data = faces.data, stride = faces.stride](std::size_t f, std::size_t k) {
        return gmf::loadU32(data + f * stride + 4 * k);
    };
}

}  // namespace

MeshViews layOutViews(std::size_t at, const Corners& corners, std::size_t vertices,
                      const FaceGroups& groups) {
    MeshViews views;
    const std::size_t unique = vertices;
    views.indexBytes = unique < 65535 ? 2 : 4;
    auto place = [&](std::size_t bytes) {
        const std::size_t aligned = (at + 3) / 4 * 4;
        if (aligned != at) views.padding.emplace_back(at, aligned);
        at = aligned + bytes;
        return aligned;
    };
    views.position = place(unique * 12);
    views.normal = corners.hasNormals ? place(unique * 12) : 0;
    views.uv = corners.hasUv ? place(unique * 8) : 0;
    views.channels.resize(corners.mesh.channels.size());
    for (std::size_t& c : views.channels) c = place(unique * 8);
    views.colour = corners.hasColour ? place(unique * 12) : 0;
    views.materialId = corners.withIds ? place(unique * 4) : 0;
    views.indices.resize(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g)
        views.indices[g] = place(groups.faceCount[g] * 3 * views.indexBytes);
    place(0);
    views.end = at;
    return views;
}

// The entries lie anywhere in the input's lists, and a short loop of independent loads lets the
// processor wait on many of them at once: the attributes are written one at a time, each part
// of the vertices on a thread of its own. The positions' bounds on the way.
std::array<double, 6> writeAttributes(unsigned char* bin, const MeshViews& views, const Corners& corners,
                                      const Vertices& vertices, Warnings& warnings) {
    const model::Mesh& mesh = corners.mesh;
    const bool hasNormals = corners.hasNormals, hasUv = corners.hasUv, hasColour = corners.hasColour;
    const std::size_t channels = mesh.channels.size();
    const std::size_t unique = vertices.count();
    const UnsetVector<std::uint32_t>& cornerOf = vertices.corner;
    const std::size_t positionAt = views.position, normalAt = views.normal, uvAt = views.uv,
                      colourAt = views.colour;
    const std::vector<std::size_t>& channelAt = views.channels;
    const std::size_t vertexParts = partsFor(unique);
    std::vector<std::array<double, 6>> bounds(vertexParts);
    forEachPart(vertexParts, unique, [&](std::size_t part, std::size_t begin, std::size_t end) {
        GatherFaults faults;
        bool badNormals = false;
        const std::uint32_t* const corner = cornerOf.data();
        gather<3, false, false>(mesh.vertices, listIndex(mesh.faces), corner, begin, end, bin + positionAt,
                                faults);
        std::array<double, 6> box = {
            std::numeric_limits<double>::infinity(),  std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity(),  -std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
        for (std::size_t u = begin; u < end; ++u)
            for (std::size_t i = 0; i < 3; ++i) {
                float p;
                std::memcpy(&p, bin + positionAt + 12 * u + 4 * i, 4);
                box[i] = std::min<double>(box[i], p);
                box[3 + i] = std::max<double>(box[3 + i], p);
            }
        bounds[part] = box;
        if (hasNormals) {
            const ListView normals = mesh.normals;
            unsigned char* const out = bin + normalAt;
            for (std::size_t u = begin; u < end; ++u) {
                const std::size_t c = corner[u], f = c / 3, k = c % 3;
                model::Vec3 nv = normals.vec3(f, 3 + 3 * k);
                double len = std::sqrt(double(nv.x) * nv.x + double(nv.y) * nv.y + double(nv.z) * nv.z);
                if (!(len > 1e-12) || !std::isfinite(len)) {
                    badNormals = true;
                    nv = normals.vec3(f, 0);
                    len = std::sqrt(double(nv.x) * nv.x + double(nv.y) * nv.y + double(nv.z) * nv.z);
                    if (!(len > 1e-12) || !std::isfinite(len)) nv = {0, 0, 1}, len = 1;
                }
                putFloat(out + 12 * u, static_cast<float>(nv.x / len));
                putFloat(out + 12 * u + 4, static_cast<float>(nv.y / len));
                putFloat(out + 12 * u + 8, static_cast<float>(nv.z / len));
            }
        }
        if (hasUv)
            gather<2, true, false>(mesh.tverts, listIndex(mesh.tfaces), corner, begin, end, bin + uvAt,
                                   faults);
        for (std::size_t ch = 0; ch < channels; ++ch) {
            // A face past the channel's faces has no texture vertex there (an index past any list).
            const ListView& faces = mesh.channels[ch].tfaces;
            auto index = [data = faces.data, stride = faces.stride, count = faces.count](std::size_t f,
                                                                                         std::size_t k) {
                return f < count ? gmf::loadU32(data + f * stride + 4 * k) : 0xFFFFFFFFu;
            };
            gather<2, true, false>(mesh.channels[ch].tverts, index, corner, begin, end, bin + channelAt[ch],
                                   faults);
        }
        if (hasColour)
            gather<3, false, true>(mesh.cverts, listIndex(mesh.cfaces), corner, begin, end, bin + colourAt,
                                   faults);
        if (corners.withIds)
            for (std::size_t u = begin; u < end; ++u)
                gmf::storeU32(bin + views.materialId + 4 * u,
                              static_cast<std::uint32_t>(mesh.faces.intAt(cornerOf[u] / 3, 3)));
        if (faults.outOfRange) warnings.outOfRange = true;
        if (faults.nonFinite) warnings.nonFinite = true;
        if (badNormals) warnings.badNormals = true;
    });
    std::array<double, 6> box = {
        std::numeric_limits<double>::infinity(),  std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::infinity(),  -std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const auto& part : bounds)
        for (std::size_t c = 0; c < 3; ++c) {
            box[c] = std::min(box[c], part[c]);
            box[3 + c] = std::max(box[3 + c], part[3 + c]);
        }
    return box;
}

// Each part of the faces writes its faces of a primitive after those of the parts before it
// (one part when there are very many primitives).
void writeIndices(unsigned char* bin, const MeshViews& views, const FaceGroups& groups,
                  const Vertices& vertices) {
    const std::size_t faces = groups.groupOfFace.size();
    const std::size_t indexBytes = views.indexBytes;
    const bool shortIndices = indexBytes == 2;
    const std::vector<std::size_t>& indicesAt = views.indices;
    const UnsetVector<std::uint32_t>& cornerVertex = vertices.ofCorner;
    const std::vector<std::uint32_t>& groupOfFace = groups.groupOfFace;
    const std::size_t primitives = groups.size();
    const std::size_t indexParts =
        primitives * partsFor(faces) <= (std::size_t(1) << 22) ? partsFor(faces) : 1;
    std::vector<std::size_t> nextFace(indexParts * primitives,
                                      0);  // each part's first face in each primitive
    forEachPart(indexParts, faces, [&](std::size_t part, std::size_t begin, std::size_t end) {
        std::size_t* mine = &nextFace[part * primitives];
        for (std::size_t f = begin; f < end; ++f) ++mine[groupOfFace[f]];
    });
    for (std::size_t s = 0; s < primitives; ++s) {
        std::size_t to = 0;
        for (std::size_t part = 0; part < indexParts; ++part) {
            const std::size_t count = nextFace[part * primitives + s];
            nextFace[part * primitives + s] = to;
            to += count;
        }
    }
    forEachPart(indexParts, faces, [&](std::size_t part, std::size_t begin, std::size_t end) {
        std::size_t* next = &nextFace[part * primitives];
        for (std::size_t f = begin; f < end; ++f) {
            const std::uint32_t g = groupOfFace[f];
            const std::size_t place = next[g]++;
            std::size_t to = indicesAt[g] + place * 3 * indexBytes;
            for (std::size_t k = 0; k < 3; ++k, to += indexBytes) {
                const std::uint32_t v = cornerVertex[3 * f + k];
                if (shortIndices) {
                    const auto small = static_cast<std::uint16_t>(v);
                    std::memcpy(bin + to, &small, 2);
                } else {
                    std::memcpy(bin + to, &v, 4);
                }
            }
        }
    });
}

}  // namespace gltf
