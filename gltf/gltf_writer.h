// A model as binary glTF 2.0 (.glb).
#pragma once

#include <string>
#include <vector>

#include "model/model.h"

namespace gltf {

struct GltfOptions {
    // Vertex positions are local to their node, and each node carries its transform relative
    // to its parent. Without it the positions are taken as stored, in model space (the node
    // transform already applied), every geometry node has no transform, and each node's
    // transform is kept in its extras.
    bool localPositions = false;
};

// A .glb file: the container's header, the JSON chunk and the binary chunk's header, then the
// binary chunk's data (its length a multiple of four).
struct Glb {
    std::string head;
    std::vector<unsigned char> bin;
    std::string bytes() const { return head + std::string(bin.begin(), bin.end()); }
};

// The .glb, or false with the reason in error (a model too large for the container). warnings
// gets one line for each kind of value that glTF could not hold as stored.
bool writeGlb(const model::Model& m, const GltfOptions& options, Glb& glb, std::string& error,
              std::string& warnings);

}  // namespace gltf
