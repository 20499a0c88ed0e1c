// A model as binary glTF 2.0 (.glb).
#pragma once

#include <string>

#include "model/model.h"

namespace gltf {

struct GltfOptions {
    // Vertex positions are local to their node, and each node carries its transform relative
    // to its parent. Without it the positions are taken as stored, in model space (the node
    // transform already applied), every geometry node has no transform, and each node's
    // transform is kept in its extras.
    bool localPositions = false;
};

// The .glb bytes, or false with the reason in error (a model too large for the container).
// warnings gets one line for each kind of value that glTF could not hold as stored.
bool writeGlb(const model::Model& m, const GltfOptions& options, std::string& glb, std::string& error,
              std::string& warnings);

}  // namespace gltf
