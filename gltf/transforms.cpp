// Node transforms and the node tree.
#include "gltf/transforms.h"

#include <cmath>
#include <cstddef>

namespace gltf {

Matrix worldOf(const model::NodeTM& tm) {
    Matrix m{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r) m[static_cast<std::size_t>(4 * c + r)] = tm.rows[c][r];
    m[15] = 1;
    return m;
}

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[static_cast<std::size_t>(4 * k + r)] * b[static_cast<std::size_t>(4 * c + k)];
            m[static_cast<std::size_t>(4 * c + r)] = s;
        }
    return m;
}

bool invertAffine(const Matrix& m, Matrix& inv) {
    const double a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (!std::isfinite(det) || std::fabs(det) < 1e-30) return false;
    const double r[9] = {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
                         (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
                         (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
    inv = {};
    // r is row-major: r[3 * row + col].
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) inv[static_cast<std::size_t>(4 * col + row)] = r[3 * row + col];
    for (int row = 0; row < 3; ++row)
        inv[static_cast<std::size_t>(12 + row)] =
            -(r[3 * row] * m[12] + r[3 * row + 1] * m[13] + r[3 * row + 2] * m[14]);
    inv[15] = 1;
    return true;
}

void setTransform(tinygltf::Node& node, const Matrix& m) {
    for (double v : m)
        if (!std::isfinite(v)) return;
    double col[3][3];
    double s[3];
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) col[c][r] = m[static_cast<std::size_t>(4 * c + r)];
        s[c] = std::sqrt(col[c][0] * col[c][0] + col[c][1] * col[c][1] + col[c][2] * col[c][2]);
    }
    const double det = col[0][0] * (col[1][1] * col[2][2] - col[2][1] * col[1][2]) -
                       col[1][0] * (col[0][1] * col[2][2] - col[2][1] * col[0][2]) +
                       col[2][0] * (col[0][1] * col[1][2] - col[1][1] * col[0][2]);
    if (det < 0) s[0] = -s[0];
    node.translation = {m[12], m[13], m[14]};
    bool rotates = true;
    for (int c = 0; c < 3; ++c) {
        if (std::fabs(s[c]) < 1e-30) {
            rotates = false;
            continue;
        }
        for (int r = 0; r < 3; ++r) col[c][r] /= s[c];
    }
    node.scale = {s[0], s[1], s[2]};
    if (!rotates) return;
    // The rotation's quaternion (Shepperd's method), from columns made orthonormal.
    const double m00 = col[0][0], m11 = col[1][1], m22 = col[2][2];
    const double trace = m00 + m11 + m22;
    double x, y, z, w;
    if (trace > 0) {
        const double t = std::sqrt(trace + 1) * 2;
        w = t / 4;
        x = (col[1][2] - col[2][1]) / t;
        y = (col[2][0] - col[0][2]) / t;
        z = (col[0][1] - col[1][0]) / t;
    } else if (m00 > m11 && m00 > m22) {
        const double t = std::sqrt(1 + m00 - m11 - m22) * 2;
        w = (col[1][2] - col[2][1]) / t;
        x = t / 4;
        y = (col[1][0] + col[0][1]) / t;
        z = (col[2][0] + col[0][2]) / t;
    } else if (m11 > m22) {
        const double t = std::sqrt(1 + m11 - m00 - m22) * 2;
        w = (col[2][0] - col[0][2]) / t;
        x = (col[1][0] + col[0][1]) / t;
        y = t / 4;
        z = (col[2][1] + col[1][2]) / t;
    } else {
        const double t = std::sqrt(1 + m22 - m00 - m11) * 2;
        w = (col[0][1] - col[1][0]) / t;
        x = (col[2][0] + col[0][2]) / t;
        y = (col[2][1] + col[1][2]) / t;
        z = t / 4;
    }
    const double n = std::sqrt(x * x + y * y + z * z + w * w);
    if (!(n > 0) || !std::isfinite(n)) return;
    node.rotation = {x / n, y / n, z / n, w / n};
}

std::vector<int> linkParents(std::vector<tinygltf::Node>& nodes, const std::vector<std::string>& parentOf,
                             const std::map<std::string, int>& byName) {
    std::vector<int> parentIndex(nodes.size(), 0);
    parentIndex[0] = -1;
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        if (parentOf[i].empty()) continue;
        auto it = byName.find(parentOf[i]);
        if (it == byName.end()) continue;
        int p = it->second;
        bool cycle = false;
        for (int a = p; a > 0; a = parentIndex[static_cast<std::size_t>(a)])
            if (a == static_cast<int>(i)) cycle = true;
        if (!cycle) parentIndex[i] = p;
    }
    for (std::size_t i = 1; i < nodes.size(); ++i)
        nodes[static_cast<std::size_t>(parentIndex[i])].children.push_back(static_cast<int>(i));
    return parentIndex;
}

void placeNodes(std::vector<tinygltf::Node>& nodes, const std::vector<int>& parentIndex,
                const std::vector<const model::NodeTM*>& tms, const std::vector<bool>& geometry,
                bool localPositions) {
    auto placeOf = [&](std::size_t i, Matrix& place) {
        if (!tms[i] || (geometry[i] && !localPositions)) return false;
        place = worldOf(*tms[i]);
        return true;
    };
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        Matrix place, parentPlace, inv;
        const bool placed = placeOf(i, place);
        const int p = parentIndex[i];
        const bool parentPlaced =
            p > 0 && placeOf(static_cast<std::size_t>(p), parentPlace) && invertAffine(parentPlace, inv);
        if (!placed && !parentPlaced) continue;
        if (!placed) place = worldOf(model::NodeTM{{}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}});
        setTransform(nodes[i], parentPlaced ? multiply(inv, place) : place);
    }
}

}  // namespace gltf
