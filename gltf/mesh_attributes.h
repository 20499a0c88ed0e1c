// A mesh's binary data: the vertices' attributes (positions, normals, texture coordinates,
// colours, and the faces' material ids where the mesh needs them), and the index lists of each
// primitive, written in place into the binary chunk, in
// parts on the worker pool.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "gltf/mesh_corners.h"
#include "gltf/warnings.h"

namespace gltf {

// Where a mesh's views lie in the binary chunk, each on a 4-byte boundary after zeros.
struct MeshViews {
    std::size_t position = 0, normal = 0, uv = 0, colour = 0;  // 0 for lists the mesh has not
    std::size_t materialId = 0;                                // 0 unless the corners have ids
    std::vector<std::size_t> channels;                         // by mapping channel
    std::vector<std::size_t> indices;                          // by primitive
    std::size_t indexBytes = 2;                                // 2 or 4
    std::vector<std::pair<std::size_t, std::size_t>> padding;  // zeros: from, to
    std::size_t end = 0;                                       // aligned
};

// The views of a mesh of vertices vertices whose data begins at offset at.
MeshViews layOutViews(std::size_t at, const Corners& corners, std::size_t vertices, const FaceGroups& groups);

// Each vertex's attributes from the corner that made it, at their views in bin; the positions'
// bounds (the least x, y, z, then the greatest).
std::array<double, 6> writeAttributes(unsigned char* bin, const MeshViews& views, const Corners& corners,
                                      const Vertices& vertices, Warnings& warnings);

// The index lists, one for each primitive, at their views in bin.
void writeIndices(unsigned char* bin, const MeshViews& views, const FaceGroups& groups,
                  const Vertices& vertices);

}  // namespace gltf
