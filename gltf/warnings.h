// What the glTF writer met that glTF could not hold as stored: one warning line for each kind.
#pragma once

#include <atomic>
#include <cmath>
#include <string>

namespace gltf {

struct Warnings {
    // Set from the worker threads too.
    std::atomic<bool> outOfRange = false, nonFinite = false, badNormals = false;

    // v, or 0 (and the warning) when it is not a finite number.
    float finite(float v) {
        if (std::isfinite(v)) return v;
        nonFinite = true;
        return 0;
    }

    std::string text() const {
        std::string w;
        if (outOfRange)
            w += "Warning: corners that refer to entries the mesh does not have were given zeros\n";
        if (nonFinite) w += "Warning: values that are not finite numbers were written as 0\n";
        if (badNormals) w += "Warning: normals of zero length were replaced by the face's or by +Z\n";
        return w;
    }
};

}  // namespace gltf
