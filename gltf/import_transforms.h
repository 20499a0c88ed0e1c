// The import's matrices: each node's local matrix, glTF's Y-up turned to the format's Z-up, the
// placed positions and normals (moved without arithmetic where a placement only permutes axes
// and flips signs), and a placement as the format's node transform.
#pragma once

#include <tiny_gltf.h>

#include <array>

#include "gltf/transforms.h"
#include "model/model.h"

namespace gltf::importing {

constexpr Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// glTF's Y-up to the format's Z-up: (x, y, z) becomes (x, -z, y).
constexpr Matrix kToZUp{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
constexpr Matrix kToYUp{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};

// The node's matrix, or its translation, rotation and scale as one.
Matrix localOf(const tinygltf::Node& n);
double determinant3(const Matrix& m);
// Entries within rounding of 0 or of 1 in size become exactly that.
Matrix snapped(Matrix m);
// Whether m only permutes the axes and flips their signs, with no translation.
bool isSignedPermutation(const Matrix& m);
// The inverse transpose of m's 3x3 part, for normals.
Matrix normalMatrix(const Matrix& m);
std::array<float, 3> transformPoint(const Matrix& m, bool permutation, const float* p);
std::array<float, 3> transformNormal(const Matrix& n, bool permutation, const float* v);
model::NodeTM tmOf(const Matrix& m, model::OptName name);
// The node that is the export's turn of the axes: a root that rotates -90 degrees about X and
// does nothing else.
bool isRootTurn(const tinygltf::Node& n);

}  // namespace gltf::importing
