// The import's matrices.
#include "gltf/import_transforms.h"

#include <cmath>

namespace gltf::importing {
namespace {

// Negation that gives +0 for a zero of either sign, so that turning the axes makes no -0.
float negated(float v) {
    return 0.0f - v;
}

}  // namespace

Matrix localOf(const tinygltf::Node& n) {
    if (n.matrix.size() == 16) {
        Matrix m;
        for (std::size_t i = 0; i < 16; ++i) m[i] = n.matrix[i];
        return m;
    }
    Matrix t = kIdentity, r = kIdentity, s = kIdentity;
    if (n.translation.size() == 3)
        for (std::size_t i = 0; i < 3; ++i) t[12 + i] = n.translation[i];
    if (n.rotation.size() == 4) {
        const double x = n.rotation[0], y = n.rotation[1], z = n.rotation[2], w = n.rotation[3];
        r = {1 - 2 * (y * y + z * z),
             2 * (x * y + z * w),
             2 * (x * z - y * w),
             0,
             2 * (x * y - z * w),
             1 - 2 * (x * x + z * z),
             2 * (y * z + x * w),
             0,
             2 * (x * z + y * w),
             2 * (y * z - x * w),
             1 - 2 * (x * x + y * y),
             0,
             0,
             0,
             0,
             1};
    }
    if (n.scale.size() == 3)
        for (std::size_t i = 0; i < 3; ++i) s[5 * i] = n.scale[i];
    return multiply(t, multiply(r, s));
}

double determinant3(const Matrix& m) {
    return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
           m[8] * (m[1] * m[6] - m[5] * m[2]);
}

// Entries within rounding of 0 or of 1 in size become exactly that (a quaternion of a quarter turn
// gives 2e-16 for 0).
Matrix snapped(Matrix m) {
    for (double& v : m) {
        for (double exact : {0.0, 1.0, -1.0})
            if (std::fabs(v - exact) < 1e-12) v = exact;
    }
    return m;
}

// Whether m only permutes the axes and flips their signs, with no translation: then positions
// are moved without arithmetic, and come through bit for bit.
bool isSignedPermutation(const Matrix& m) {
    if (m[12] != 0 || m[13] != 0 || m[14] != 0 || m[3] != 0 || m[7] != 0 || m[11] != 0 || m[15] != 1)
        return false;
    for (int r = 0; r < 3; ++r) {
        int ones = 0;
        for (int c = 0; c < 3; ++c) {
            const double v = m[static_cast<std::size_t>(4 * c + r)];
            if (v == 1 || v == -1)
                ++ones;
            else if (v != 0)
                return false;
        }
        if (ones != 1) return false;
    }
    return true;
}

// The inverse transpose of m's 3x3 part, for normals.
Matrix normalMatrix(const Matrix& m) {
    const double a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (!std::isfinite(det) || det == 0) return kIdentity;
    // The cofactor matrix over det is the inverse transpose.
    Matrix n = kIdentity;
    n[0] = (e * i - f * h) / det;
    n[1] = -(b * i - c * h) / det;
    n[2] = (b * f - c * e) / det;
    n[4] = -(d * i - f * g) / det;
    n[5] = (a * i - c * g) / det;
    n[6] = -(a * f - c * d) / det;
    n[8] = (d * h - e * g) / det;
    n[9] = -(a * h - b * g) / det;
    n[10] = (a * e - b * d) / det;
    return n;
}

std::array<float, 3> transformPoint(const Matrix& m, bool permutation, const float* p) {
    if (permutation) {
        std::array<float, 3> out{};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                const double v = m[static_cast<std::size_t>(4 * c + r)];
                if (v == 1) out[static_cast<std::size_t>(r)] = p[c];
                if (v == -1) out[static_cast<std::size_t>(r)] = negated(p[c]);
            }
        return out;
    }
    std::array<float, 3> out{};
    for (int r = 0; r < 3; ++r)
        out[static_cast<std::size_t>(r)] = static_cast<float>(
            m[static_cast<std::size_t>(r)] * p[0] + m[static_cast<std::size_t>(4 + r)] * p[1] +
            m[static_cast<std::size_t>(8 + r)] * p[2] + m[static_cast<std::size_t>(12 + r)]);
    return out;
}

std::array<float, 3> transformNormal(const Matrix& n, bool permutation, const float* v) {
    if (permutation) return transformPoint(n, true, v);
    double o[3];
    for (int r = 0; r < 3; ++r)
        o[r] = n[static_cast<std::size_t>(r)] * v[0] + n[static_cast<std::size_t>(4 + r)] * v[1] +
               n[static_cast<std::size_t>(8 + r)] * v[2];
    const double len = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
    if (!(len > 0) || !std::isfinite(len)) return {0, 0, 1};
    return {static_cast<float>(o[0] / len), static_cast<float>(o[1] / len), static_cast<float>(o[2] / len)};
}

model::NodeTM tmOf(const Matrix& m, model::OptName name) {
    model::NodeTM tm;
    tm.name = name;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r)
            tm.rows[c][r] = static_cast<float>(m[static_cast<std::size_t>(4 * c + r)]) + 0.0f;
    return tm;
}

bool isRootTurn(const tinygltf::Node& n) {
    if (n.mesh >= 0 || n.matrix.size() == 16 || n.rotation.size() != 4) return false;
    for (std::size_t i = 0; i < n.translation.size(); ++i)
        if (std::fabs(n.translation[i]) > 1e-6) return false;
    for (std::size_t i = 0; i < n.scale.size(); ++i)
        if (std::fabs(n.scale[i] - 1) > 1e-6) return false;
    const double h = 0.70710678118654752440;
    // Within float rounding: a file written again by another program (Blender) stores floats.
    return std::fabs(n.rotation[0] + h) < 1e-6 && std::fabs(n.rotation[1]) < 1e-6 &&
           std::fabs(n.rotation[2]) < 1e-6 && std::fabs(n.rotation[3] - h) < 1e-6;
}

}  // namespace gltf::importing
