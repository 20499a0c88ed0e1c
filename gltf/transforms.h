// Node transforms: the model's node transforms as 4x4 matrices, the node tree the objects'
// parent names make, and each node's translation, rotation and scale relative to its parent.
#pragma once

#include <tiny_gltf.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "model/model.h"

namespace gltf {

// The format is Z-up, glTF Y-up: a turn of -90 degrees about X on the root node.
constexpr double kHalfSqrt2 = 0.70710678118654752440;

// A 4x4 matrix, column-major as glTF stores it.
using Matrix = std::array<double, 16>;

Matrix worldOf(const model::NodeTM& tm);
Matrix multiply(const Matrix& a, const Matrix& b);
// The inverse of an affine matrix; false when it has none.
bool invertAffine(const Matrix& m, Matrix& inv);
// Translation, rotation and scale of an affine matrix (any shear is dropped: glTF nodes hold
// TRS only). Non-finite parts leave the node without a transform.
void setTransform(tinygltf::Node& node, const Matrix& m);

// Each node's parent (node 0 is the root, -1 its own) from the name of its parent (parentOf,
// "" for none) and the first node of each name: a parent that is missing, the node itself or
// one of its descendants leaves the node under the root. Each parent's children are added to
// nodes in node order.
std::vector<int> linkParents(std::vector<tinygltf::Node>& nodes, const std::vector<std::string>& parentOf,
                             const std::map<std::string, int>& byName);

// The nodes' transforms: each node's place in model space (its transform, tms[i]; none for
// geometry, geometry[i], stored in model space unless positions are local), made relative to
// its parent's.
void placeNodes(std::vector<tinygltf::Node>& nodes, const std::vector<int>& parentIndex,
                const std::vector<const model::NodeTM*>& tms, const std::vector<bool>& geometry,
                bool localPositions);

}  // namespace gltf
