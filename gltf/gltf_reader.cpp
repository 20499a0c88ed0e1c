// The glTF reader: tinygltf parses the document (with our own file access and image loader);
// this file checks what tinygltf does not (required extensions, accessor and index ranges, node
// cycles, finite values), reads the accessors (strides, normalised integers, sparse values) and
// maps nodes, meshes, materials and lights onto the model's objects, restoring what ardune's
// export keeps in extras.
#include "gltf/gltf_reader.h"

#include <tiny_gltf.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "common/little_endian.h"
#include "gltf/compression.h"
#include "gltf/stored.h"
#include "gltf/transforms.h"

namespace gltf {
namespace {

using Json = nlohmann::json;

struct Failure {
    std::string reason;
};

[[noreturn]] void fail(std::string reason) {
    throw Failure{std::move(reason)};
}

// --- Files ----------------------------------------------------------------------------------

// A URI that names a file beside the input: relative, no "..", no scheme.
// schemes: whether a colon before the first slash is a scheme ("file:", "http:", "C:"), as it is
// in the URI itself; in its decoded form a colon is a character of a name.
bool isSafeRelativeUri(std::string_view uri, bool schemes) {
    if (uri.empty() || uri[0] == '/' || uri[0] == '\\') return false;
    const std::size_t colon = uri.find(':');
    const std::size_t slash = uri.find_first_of("/\\");
    if (schemes && colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash))
        return false;
    if (!schemes && uri.size() >= 2 && uri[1] == ':') return false;  // a drive
    std::size_t start = 0;
    while (start <= uri.size()) {
        std::size_t end = uri.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = uri.size();
        std::string_view part = uri.substr(start, end - start);
        if (part == ".." || part == "%2e%2e" || part == "%2E%2E" || part == ".%2e" || part == "%2e.")
            return false;
        start = end + 1;
    }
    return true;
}

std::string decodePercent(std::string_view uri) {
    std::string out;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        auto hexValue = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        if (uri[i] == '%' && i + 2 < uri.size() && hexValue(uri[i + 1]) >= 0 && hexValue(uri[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(uri[i + 1]) * 16 + hexValue(uri[i + 2]));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}

struct FileAccess {
    std::filesystem::path folder;
};

bool fileExists(const std::string& path, void* user) {
    (void)user;
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::string expandPath(const std::string& path, void*) {
    return path;
}

// Only files under the input's folder; the URIs were checked before tinygltf saw them.
bool readWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    const auto* access = static_cast<const FileAccess*>(user);
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::weakly_canonical(path, ec);
    const std::filesystem::path folder = std::filesystem::weakly_canonical(access->folder, ec);
    const std::string f = folder.string(), p = full.string();
    if (ec || p.size() <= f.size() || p.compare(0, f.size(), f) != 0) {
        if (err) *err += "refused to open " + path + " outside the input's folder\n";
        return false;
    }
    std::FILE* file = std::fopen(p.c_str(), "rb");
    if (!file) {
        if (err) *err += "cannot open " + path + "\n";
        return false;
    }
    out->clear();
    unsigned char block[65536];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
        out->insert(out->end(), block, block + n);
    std::fclose(file);
    return true;
}

bool writeWholeFile(std::string*, const std::string&, const std::vector<unsigned char>&, void*) {
    return false;
}

// Images are not decoded: their bytes are kept as they are.
bool keepImageBytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                    const unsigned char* bytes, int size, void*) {
    image->image.assign(bytes, bytes + size);
    image->width = image->height = -1;
    return true;
}

// --- JSON values ----------------------------------------------------------------------------

// Fields of an extras record, each with its default where it is missing or of another type.
struct Record {
    const Json& j;
    std::int32_t i(const char* key, std::int32_t otherwise = 0) const {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number()) return otherwise;
        const double d = it->get<double>();
        return d >= -2147483648.0 && d <= 2147483647.0 ? static_cast<std::int32_t>(d) : otherwise;
    }
    std::uint32_t u(const char* key) const {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number()) return 0;
        const double d = it->get<double>();
        return d >= 0 && d <= 4294967295.0 ? static_cast<std::uint32_t>(d) : 0;
    }
    // A float of the record (written as the shortest decimal that reads back as the float).
    float f(const char* key, float otherwise = 0) const {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number()) return otherwise;
        return static_cast<float>(it->get<double>());
    }
    bool has(const char* key) const { return j.is_object() && j.contains(key); }
    const Json& at(const char* key) const {
        static const Json kNull;
        auto it = j.find(key);
        return it == j.end() ? kNull : *it;
    }
    template <std::size_t N>
    void floats(const char* key, float (&v)[N]) const {
        const Json& a = at(key);
        for (std::size_t k = 0; k < N; ++k)
            v[k] =
                a.is_array() && k < a.size() && a[k].is_number() ? static_cast<float>(a[k].get<double>()) : 0;
    }
};

float floatOf(const Json& v) {
    return v.is_number() ? static_cast<float>(v.get<double>()) : 0;
}

// A light's intensity of 1 is glTF's 1000 * 683 / (4 pi) candela, which Blender's glTF import
// shows as a point light of 1000 W (its default); the export writes the same rule.
constexpr double kCandelaPerIntensity = 1000 * 683 / (4 * 3.14159265358979323846);

// --- Matrices -------------------------------------------------------------------------------

using Matrix = std::array<double, 16>;  // column-major

constexpr Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// glTF's Y-up to the format's Z-up: (x, y, z) becomes (x, -z, y).
constexpr Matrix kToZUp{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
constexpr Matrix kToYUp{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};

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

// Negation that gives +0 for a zero of either sign, so that turning the axes makes no -0.
float negated(float v) {
    return 0.0f - v;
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

// --- Accessors ------------------------------------------------------------------------------

std::size_t componentSize(int type) {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return 2;
        case TINYGLTF_COMPONENT_TYPE_INT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return 4;
        default:
            return 0;
    }
}

std::size_t componentsOf(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR:
            return 1;
        case TINYGLTF_TYPE_VEC2:
            return 2;
        case TINYGLTF_TYPE_VEC3:
            return 3;
        case TINYGLTF_TYPE_VEC4:
        case TINYGLTF_TYPE_MAT2:
            return 4;
        case TINYGLTF_TYPE_MAT3:
            return 9;
        case TINYGLTF_TYPE_MAT4:
            return 16;
        default:
            return 0;
    }
}

// One component as a float: floats as they are, integers normalised when the accessor says so
// (KHR_mesh_quantization), otherwise as their value.
float componentAt(const unsigned char* p, int type, bool normalized) {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return gmf::loadF32(p);
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
            const auto v = static_cast<std::int8_t>(p[0]);
            return normalized ? std::max(v / 127.0f, -1.0f) : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return normalized ? p[0] / 255.0f : p[0];
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
            const auto v = static_cast<std::int16_t>(p[0] | p[1] << 8);
            return normalized ? std::max(v / 32767.0f, -1.0f) : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            const auto v = static_cast<std::uint16_t>(p[0] | p[1] << 8);
            return normalized ? v / 65535.0f : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
            return static_cast<float>(gmf::loadU32(p));
        default:
            return 0;
    }
}

std::uint32_t indexAt(const unsigned char* p, int type) {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return p[0];
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return static_cast<std::uint32_t>(p[0] | p[1] << 8);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
            return gmf::loadU32(p);
        default:
            fail("an index accessor has a component type that indices cannot have");
    }
}

// The bytes of element i of a view: where they begin, checked against the view and the buffer.
struct ViewReader {
    const unsigned char* base = nullptr;
    std::size_t stride = 0;
};

ViewReader viewFor(const tinygltf::Model& doc, int viewIndex, std::size_t offset, std::size_t count,
                   std::size_t elementSize, const std::string& what) {
    if (viewIndex < 0 || static_cast<std::size_t>(viewIndex) >= doc.bufferViews.size())
        fail(what + " refers to a buffer view that does not exist");
    const tinygltf::BufferView& view = doc.bufferViews[static_cast<std::size_t>(viewIndex)];
    if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= doc.buffers.size())
        fail(what + ": its buffer view refers to a buffer that does not exist");
    const tinygltf::Buffer& buffer = doc.buffers[static_cast<std::size_t>(view.buffer)];
    if (view.byteOffset > buffer.data.size() || view.byteLength > buffer.data.size() - view.byteOffset)
        fail(what + ": its buffer view lies outside its buffer");
    const std::size_t stride = view.byteStride ? view.byteStride : elementSize;
    if (stride < elementSize) fail(what + ": the buffer view's stride is smaller than an element");
    if (count > 0) {
        const std::size_t last = offset + (count - 1) * stride + elementSize;
        if ((count - 1) > (std::size_t(1) << 40) / stride || offset > view.byteLength ||
            last > view.byteLength)
            fail(what + " reaches past the end of its buffer view");
    }
    return {buffer.data.data() + view.byteOffset + offset, stride};
}

// An accessor's values as floats, count times its components, sparse values applied.
std::vector<float> readFloats(const tinygltf::Model& doc, int index, const std::string& what,
                              std::size_t& components) {
    if (index < 0 || static_cast<std::size_t>(index) >= doc.accessors.size())
        fail(what + " refers to an accessor that does not exist");
    const tinygltf::Accessor& a = doc.accessors[static_cast<std::size_t>(index)];
    components = componentsOf(a.type);
    const std::size_t size = componentSize(a.componentType);
    if (!components || !size) fail(what + " has an accessor of an unknown type");
    if (a.count > (std::size_t(1) << 31)) fail(what + " has an accessor of too many elements");
    std::vector<float> values(a.count * components, 0.0f);
    if (a.bufferView >= 0) {
        ViewReader r = viewFor(doc, a.bufferView, a.byteOffset, a.count, components * size, what);
        for (std::size_t i = 0; i < a.count; ++i)
            for (std::size_t k = 0; k < components; ++k)
                values[i * components + k] =
                    componentAt(r.base + i * r.stride + k * size, a.componentType, a.normalized);
    }
    if (a.sparse.isSparse) {
        const auto n = static_cast<std::size_t>(a.sparse.count);
        if (a.sparse.count < 0 || n > a.count) fail(what + ": its sparse values are more than its elements");
        const std::size_t indexSize = componentSize(a.sparse.indices.componentType);
        ViewReader ir =
            viewFor(doc, a.sparse.indices.bufferView, static_cast<std::size_t>(a.sparse.indices.byteOffset),
                    n, indexSize, what + "'s sparse indices");
        ViewReader vr =
            viewFor(doc, a.sparse.values.bufferView, static_cast<std::size_t>(a.sparse.values.byteOffset), n,
                    components * size, what + "'s sparse values");
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t at = indexAt(ir.base + i * indexSize, a.sparse.indices.componentType);
            if (at >= a.count) fail(what + ": a sparse index is past the accessor's end");
            for (std::size_t k = 0; k < components; ++k)
                values[at * components + k] =
                    componentAt(vr.base + i * vr.stride + k * size, a.componentType, a.normalized);
        }
    }
    for (float v : values)
        if (!std::isfinite(v)) fail(what + " holds a value that is not a finite number");
    return values;
}

std::vector<std::uint32_t> readIndices(const tinygltf::Model& doc, int index, const std::string& what) {
    if (index < 0 || static_cast<std::size_t>(index) >= doc.accessors.size())
        fail(what + " refers to an accessor that does not exist");
    const tinygltf::Accessor& a = doc.accessors[static_cast<std::size_t>(index)];
    if (a.type != TINYGLTF_TYPE_SCALAR) fail(what + " is not a list of scalars");
    const std::size_t size = componentSize(a.componentType);
    if (a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
        a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
        fail(what + " has a component type that indices cannot have");
    if (a.count > (std::size_t(1) << 32)) fail(what + " has too many indices");
    std::vector<std::uint32_t> out(a.count, 0);
    if (a.bufferView >= 0) {
        ViewReader r = viewFor(doc, a.bufferView, a.byteOffset, a.count, size, what);
        for (std::size_t i = 0; i < a.count; ++i) out[i] = indexAt(r.base + i * r.stride, a.componentType);
    }
    if (a.sparse.isSparse) {
        std::size_t components = 0;
        std::vector<float> values = readFloats(doc, index, what, components);
        for (std::size_t i = 0; i < a.count; ++i) out[i] = static_cast<std::uint32_t>(values[i]);
    }
    return out;
}

// --- Building the model ---------------------------------------------------------------------

// A list of fixed-size entries of 32-bit words, welded by exact equality in order of first use.
class WeldedList {
public:
    explicit WeldedList(std::size_t words) : words_(words) {}
    std::int32_t add(const std::uint32_t* w) {
        std::string key(reinterpret_cast<const char*>(w), 4 * words_);
        auto [it, fresh] = index_.try_emplace(std::move(key), static_cast<std::int32_t>(count_));
        if (fresh) {
            for (std::size_t k = 0; k < words_; ++k) {
                unsigned char b[4];
                gmf::storeU32(b, w[k]);
                bytes_.append(reinterpret_cast<const char*>(b), 4);
            }
            ++count_;
        }
        return it->second;
    }
    std::int32_t addFloats(std::array<float, 3> v) {
        std::uint32_t w[3] = {std::bit_cast<std::uint32_t>(v[0]), std::bit_cast<std::uint32_t>(v[1]),
                              std::bit_cast<std::uint32_t>(v[2])};
        return add(w);
    }
    std::size_t count() const { return count_; }
    std::string& bytes() { return bytes_; }

private:
    std::size_t words_;
    std::size_t count_ = 0;
    std::string bytes_;
    std::unordered_map<std::string, std::int32_t> index_;
};

void appendWords(std::string& out, std::initializer_list<std::uint32_t> words) {
    for (std::uint32_t w : words) {
        unsigned char b[4];
        gmf::storeU32(b, w);
        out.append(reinterpret_cast<const char*>(b), 4);
    }
}

model::ListView viewOf(model::Model& m, std::string bytes, std::size_t stride) {
    const std::size_t count = bytes.size() / stride;
    std::string_view kept = m.keep(std::move(bytes));
    return {reinterpret_cast<const unsigned char*>(kept.data()), count, stride};
}

std::uint8_t linearToSrgbByte(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    const double s = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(std::clamp(s, 0.0, 1.0) * 255));
}

model::Rgb rgbOf(const Json& a) {
    model::Rgb c;
    if (!a.is_array() || a.size() < 3) return c;
    auto byte = [](const Json& v) {
        return static_cast<std::uint8_t>(v.is_number() ? std::clamp(v.get<double>(), 0.0, 255.0) : 0);
    };
    c.r = byte(a[0]);
    c.g = byte(a[1]);
    c.b = byte(a[2]);
    return c;
}

struct Counts {
    std::size_t omniLights = 0, cameras = 0, animations = 0, skins = 0, morphTargets = 0, pointsAndLines = 0;
    std::size_t badTriangles = 0, renamed = 0, physics = 0;
};

// A face's corner positions, by their bits, as a sum of these does not depend on the faces' order.
std::uint64_t faceHash(const std::array<std::array<float, 3>, 3>& corner) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (const auto& c : corner)
        for (float v : c) {
            h ^= std::bit_cast<std::uint32_t>(v);
            h *= 0xBF58476D1CE4E5B9ull;
            h ^= h >> 29;
        }
    return h * 0x94D049BB133111EBull;
}

// The triangles of a primitive's indices, strips and fans unrolled.
std::vector<std::array<std::uint32_t, 3>> unrolled(int mode, const std::vector<std::uint32_t>& idx) {
    std::vector<std::array<std::uint32_t, 3>> tris;
    if (mode == TINYGLTF_MODE_TRIANGLES) {
        for (std::size_t i = 0; i + 2 < idx.size(); i += 3) tris.push_back({idx[i], idx[i + 1], idx[i + 2]});
    } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
        for (std::size_t i = 0; i + 2 < idx.size(); ++i)
            tris.push_back(i % 2 == 0 ? std::array<std::uint32_t, 3>{idx[i], idx[i + 1], idx[i + 2]}
                                      : std::array<std::uint32_t, 3>{idx[i + 1], idx[i], idx[i + 2]});
    } else {
        for (std::size_t i = 1; i + 1 < idx.size(); ++i) tris.push_back({idx[0], idx[i], idx[i + 1]});
    }
    return tris;
}

std::uint64_t storedPositionSum(const model::GeomObject& g);

class Importer {
public:
    Importer(const tinygltf::Model& doc, const ImportOptions& options, Import& out)
        : doc_(doc), o_(options), out_(out), m_(out.model) {}

    void run();

private:
    std::string_view keep(std::string s) { return m_.keep(std::move(s)); }
    const Json* extrasOf(const tinygltf::Value& v, Json& holder) {
        if (o_.ignoreExtras || !v.IsObject()) return nullptr;
        holder = gltf::jsonOf(v);
        return &holder;
    }
    model::NodeTM tmFromExtras(const Json& j, model::OptName fallbackName, const model::NodeTM& fallback);
    model::Material materialFromRecord(const Json& j);
    model::Material materialFromGltf(std::size_t index);
    void materials();
    bool materialTree();
    model::Material materialFromGltfRecord(std::size_t index, const Json& record);
    void node(std::size_t index);
    void mesh(std::size_t nodeIndex, const Json* extras);
    std::optional<model::Model> storedModel(const Json& extras);
    std::uint64_t positionSumOf(const tinygltf::Mesh& mesh, std::size_t nodeIndex, const Matrix& place,
                                bool raw);
    std::unordered_map<int, std::vector<float>> positionCache_;
    std::optional<model::Object> storedObject(const Json& extras);
    std::string uniqueName(std::string name, bool keepAsIs);
    bool nearIdentity(const Matrix& place, std::size_t node) const;
    std::string textureName(std::size_t textureIndex);

    const tinygltf::Model& doc_;
    const ImportOptions& o_;
    Import& out_;
    model::Model& m_;
    Counts counts_;
    std::vector<Matrix> placement_;  // by node: node-local glTF coordinates to the model's space
    std::vector<Matrix> frame_;      // by node: what turns that placement into the node's transform
    std::vector<int> parent_;
    std::vector<bool> inScene_;
    int frameRoot_ = -1;                         // the export's root turn, when the file has one
    std::vector<std::int32_t> gltfMaterialRef_;  // by glTF material: the model's material
    std::set<std::string> names_;
    std::map<std::size_t, std::string> imageNames_;
    bool materialsFromExtras_ = false;
    bool modelSpaceGeometry_ = false;  // the root's extras say the export wrote model space
};

// The node that is the export's turn of the axes: a root that rotates -90 degrees about X and
// does nothing else.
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

// Whether a node's placement is the identity but for the rounding of its parents' matrices
// times their inverses (the axes within 1e-4, the position within 1e-4 of the largest position
// on the way).
bool Importer::nearIdentity(const Matrix& place, std::size_t node) const {
    double reach = 1;
    for (int at = parent_[node]; at >= 0; at = parent_[static_cast<std::size_t>(at)])
        for (std::size_t i = 12; i < 15; ++i)
            reach = std::max(reach, std::fabs(placement_[static_cast<std::size_t>(at)][i]));
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t r = 0; r < 3; ++r)
            if (std::fabs(place[4 * c + r] - (c == r ? 1 : 0)) > 1e-4) return false;
    for (std::size_t i = 12; i < 15; ++i)
        if (std::fabs(place[i]) > 1e-4 * reach) return false;
    return true;
}

std::string Importer::uniqueName(std::string name, bool keepAsIs) {
    if (keepAsIs || names_.insert(name).second) return name;
    for (int k = 1;; ++k) {
        std::string candidate = name + "." + std::to_string(k);
        if (names_.insert(candidate).second) {
            ++counts_.renamed;
            return candidate;
        }
    }
}

model::NodeTM Importer::tmFromExtras(const Json& j, model::OptName fallbackName,
                                     const model::NodeTM& fallback) {
    const Json& tm = Record{j}.at("tm");
    if (!tm.is_object()) {
        model::NodeTM t = fallback;
        t.name = fallbackName;
        return t;
    }
    model::NodeTM t;
    const Json& name = Record{tm}.at("name");
    if (name.is_string()) t.name = keep(name.get<std::string>());
    const Json& rows = Record{tm}.at("rows");
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 3; ++c)
            t.rows[r][c] = rows.is_array() && r < rows.size() && rows[r].is_array() && c < rows[r].size()
                               ? floatOf(rows[r][c])
                               : 0;
    return t;
}

model::Material Importer::materialFromRecord(const Json& j) {
    Record r{j};
    model::Material m;
    m.refNo = r.i("refNo");
    m.name = keep(r.at("name").is_string() ? r.at("name").get<std::string>() : std::string());
    m.materialClass = keep(r.at("class").is_string() ? r.at("class").get<std::string>() : std::string());
    m.ambient = rgbOf(r.at("ambient"));
    m.diffuse = rgbOf(r.at("diffuse"));
    m.specular = rgbOf(r.at("specular"));
    m.shine = r.f("shine");
    m.shineStrength = r.f("shineStrength");
    m.transparency = r.f("transparency");
    m.wireSize = r.f("wireSize");
    m.shading = r.i("shading");
    m.xpFalloff = r.f("xpFalloff");
    m.selfIllum = r.f("selfIllum");
    m.falloff = r.i("falloff");
    m.xpType = r.i("xpType");
    const Json& textures = r.at("textures");
    if (textures.is_array()) {
        for (const Json& tj : textures) {
            Record t{tj};
            model::Texture x;
            auto str = [&](const char* key) {
                return keep(t.at(key).is_string() ? t.at(key).get<std::string>() : std::string());
            };
            x.mapName = str("mapName");
            x.mapClass = str("mapClass");
            x.bitmap = str("bitmap");
            x.amount = t.f("amount");
            x.slot = t.i("slot");
            x.mapType = t.i("mapType");
            x.uOffset = t.f("uOffset");
            x.vOffset = t.f("vOffset");
            x.uTiling = t.f("uTiling");
            x.vTiling = t.f("vTiling");
            x.angle = t.f("angle");
            x.blur = t.f("blur");
            x.blurOffset = t.f("blurOffset");
            x.noiseAmount = t.f("noiseAmount");
            x.noiseSize = t.f("noiseSize");
            x.noiseLevel = t.i("noiseLevel");
            x.noisePhase = t.f("noisePhase");
            x.filter = t.i("filter");
            x.mapChannel = t.i("mapChannel");
            m.textures.push_back(x);
        }
        if (!m.textures.empty()) m.textureCount = static_cast<std::int32_t>(m.textures.size());
    }
    // A tree of sub-materials where the record holds them (the model's material list in the
    // root's extras); a count alone in a glTF material's own record.
    const Json& subs = r.at("subMaterials");
    if (subs.is_array()) {
        for (const Json& s : subs) m.subMaterials.push_back(materialFromRecord(s));
        if (!m.subMaterials.empty()) m.subMaterialCount = static_cast<std::int32_t>(m.subMaterials.size());
    }
    return m;
}

std::string Importer::textureName(std::size_t textureIndex) {
    const tinygltf::Texture& t = doc_.textures[textureIndex];
    if (t.source < 0 || static_cast<std::size_t>(t.source) >= doc_.images.size()) return {};
    const auto source = static_cast<std::size_t>(t.source);
    if (auto it = imageNames_.find(source); it != imageNames_.end()) return it->second;
    const tinygltf::Image& image = doc_.images[source];
    std::string name;
    if (!image.uri.empty() && image.image.empty()) {
        name = o_.texturePrefix + decodePercent(image.uri);
    } else if (o_.textures == TextureFiles::Extract && !image.image.empty()) {
        const std::string ext = image.mimeType == "image/jpeg"  ? ".jpg"
                                : image.mimeType == "image/png" ? ".png"
                                                                : ".bin";
        std::string file = o_.imageStem + "_" + std::to_string(source) + ext;
        out_.images.push_back({file, std::string(image.image.begin(), image.image.end())});
        name = o_.texturePrefix + file;
    } else {
        name = o_.texturePrefix + (image.name.empty() ? "image_" + std::to_string(source) : image.name);
    }
    imageNames_[source] = name;
    return name;
}

model::Material Importer::materialFromGltf(std::size_t index) {
    const tinygltf::Material& g = doc_.materials[index];
    model::Material m;
    m.name = keep(g.name.empty() ? "material_" + std::to_string(index) : g.name);
    m.materialClass = "Standard";
    const auto& f = g.pbrMetallicRoughness.baseColorFactor;
    model::Rgb diffuse;
    if (f.size() >= 3) diffuse = {linearToSrgbByte(f[0]), linearToSrgbByte(f[1]), linearToSrgbByte(f[2])};
    m.ambient = diffuse;
    m.diffuse = diffuse;
    m.specular = {229, 229, 229};
    m.shine = 0.25f;
    m.shineStrength = 0.05f;
    m.transparency = f.size() >= 4 ? static_cast<float>(std::clamp(1.0 - f[3], 0.0, 1.0)) : 0;
    m.wireSize = 1;
    m.shading = 12;
    double emissive = 0;
    for (double e : g.emissiveFactor) emissive = std::max(emissive, e);
    m.selfIllum = static_cast<float>(std::clamp(emissive, 0.0, 1.0));
    const int texture = g.pbrMetallicRoughness.baseColorTexture.index;
    if (texture >= 0 && static_cast<std::size_t>(texture) < doc_.textures.size()) {
        model::Texture t;
        const std::string bitmap = textureName(static_cast<std::size_t>(texture));
        t.mapName = keep(doc_.textures[static_cast<std::size_t>(texture)].name.empty()
                             ? bitmap
                             : doc_.textures[static_cast<std::size_t>(texture)].name);
        t.mapClass = "Bitmap";
        t.bitmap = keep(bitmap);
        t.amount = 1;
        t.slot = 1;
        t.uTiling = t.vTiling = 1;
        t.blur = 1;
        t.noiseSize = 1;
        t.noiseLevel = 1;
        t.mapChannel = 1;
        auto it = g.pbrMetallicRoughness.baseColorTexture.extensions.find("KHR_texture_transform");
        if (it != g.pbrMetallicRoughness.baseColorTexture.extensions.end()) {
            Json x = gltf::jsonOf(it->second);
            Record r{x};
            const Json& offset = r.at("offset");
            const Json& scale = r.at("scale");
            if (offset.is_array() && offset.size() == 2)
                t.uOffset = floatOf(offset[0]), t.vOffset = floatOf(offset[1]);
            if (scale.is_array() && scale.size() == 2)
                t.uTiling = floatOf(scale[0]), t.vTiling = floatOf(scale[1]);
            t.angle = r.f("rotation");
        }
        m.textures.push_back(t);
        m.textureCount = 1;
    }
    return m;
}

// The material list's tree from the export's records: each glTF material's place in the tree
// ("treeIndex", a material before its sub-materials) and its count of sub-materials. Every
// place must be there once or more (one glTF material for each form a mesh used); false
// otherwise, and nothing is made.
bool Importer::materialTree() {
    std::map<std::int64_t, std::size_t> byPlace;  // the first glTF material of each place
    std::vector<Json> records(doc_.materials.size());
    for (std::size_t i = 0; i < doc_.materials.size(); ++i) {
        const Json* e = extrasOf(doc_.materials[i].extras, records[i]);
        if (!e || !e->is_object() || !e->contains("treeIndex") || !(*e)["treeIndex"].is_number_integer() ||
            !e->contains("subMaterials") || !(*e)["subMaterials"].is_number_integer())
            return false;
        byPlace.try_emplace((*e)["treeIndex"].get<std::int64_t>(), i);
    }
    if (byPlace.empty() || byPlace.begin()->first != 0 ||
        byPlace.rbegin()->first != std::int64_t(byPlace.size()) - 1)
        return false;
    std::vector<std::size_t> place;  // glTF material by place
    for (const auto& [at, i] : byPlace) place.push_back(i);
    // A material and its sub-materials, from place at on; false when the counts overrun.
    std::size_t next = 0;
    std::vector<std::int32_t> topOf(place.size(), -1);
    std::function<bool(model::Material&, int)> subtree = [&](model::Material& into, int depth) {
        if (next >= place.size() || depth > 1000) return false;
        const std::size_t at = next++;
        const Json& record = records[place[at]];
        into = materialFromGltfRecord(place[at], record);
        const std::int64_t subs = record["subMaterials"].get<std::int64_t>();
        if (subs < 0 || static_cast<std::size_t>(subs) > place.size()) return false;
        into.subMaterials.resize(static_cast<std::size_t>(subs));
        for (model::Material& sub : into.subMaterials)
            if (!subtree(sub, depth + 1)) return false;
        into.subMaterialCount =
            subs > 0 ? std::optional<std::int32_t>(static_cast<std::int32_t>(subs)) : std::nullopt;
        return true;
    };
    std::vector<model::Material> list;
    std::vector<std::size_t> firstPlace;
    while (next < place.size()) {
        firstPlace.push_back(next);
        list.emplace_back();
        if (!subtree(list.back(), 0)) return false;
    }
    // Each glTF material refers to the top-level material of its tree.
    for (std::size_t t = 0; t < firstPlace.size(); ++t) {
        const std::size_t end = t + 1 < firstPlace.size() ? firstPlace[t + 1] : place.size();
        for (std::size_t at = firstPlace[t]; at < end; ++at) topOf[at] = static_cast<std::int32_t>(t);
    }
    for (std::size_t i = 0; i < doc_.materials.size(); ++i)
        gltfMaterialRef_[i] = topOf[static_cast<std::size_t>(records[i]["treeIndex"].get<std::int64_t>())];
    m_.materials = std::move(list);
    return true;
}

// A material from the export's record, with the colour and the transparency of the glTF
// material where they were changed since (in an editor).
model::Material Importer::materialFromGltfRecord(std::size_t index, const Json& record) {
    model::Material m = materialFromRecord(record);
    m.subMaterials.clear();
    m.subMaterialCount.reset();
    const auto& f = doc_.materials[index].pbrMetallicRoughness.baseColorFactor;
    if (f.size() >= 4) {
        auto linear = [](std::uint8_t c) {
            const double v = c / 255.0;
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        if (std::fabs(linear(m.diffuse.r) - f[0]) > 1e-3 || std::fabs(linear(m.diffuse.g) - f[1]) > 1e-3 ||
            std::fabs(linear(m.diffuse.b) - f[2]) > 1e-3)
            m.diffuse = {linearToSrgbByte(f[0]), linearToSrgbByte(f[1]), linearToSrgbByte(f[2])};
        const double alpha = std::clamp(1.0 - static_cast<double>(m.transparency), 0.0, 1.0);
        if (std::fabs(alpha - f[3]) > 1e-3)
            m.transparency = static_cast<float>(std::clamp(1.0 - f[3], 0.0, 1.0));
    }
    return m;
}

void Importer::materials() {
    gltfMaterialRef_.assign(doc_.materials.size(), -1);
    if (materialsFromExtras_) return;
    // The material list as ardune's export keeps it in the root's extras, tree and all: then each
    // glTF material is the model material its own record names.
    Json holder;
    const Json* root =
        frameRoot_ >= 0 ? extrasOf(doc_.nodes[static_cast<std::size_t>(frameRoot_)].extras, holder) : nullptr;
    if (root && root->is_object() && root->contains("materials") && (*root)["materials"].is_array()) {
        for (const Json& j : (*root)["materials"]) m_.materials.push_back(materialFromRecord(j));
        materialsFromExtras_ = true;
        return;
    }
    if (materialTree()) return;
    for (std::size_t i = 0; i < doc_.materials.size(); ++i) {
        Json extras;
        const Json* e = extrasOf(doc_.materials[i].extras, extras);
        // Forms of one model material that differ only in glTF's terms (with or without a
        // texture, one- or double-sided) are one material again.
        if (e && e->is_object() && e->contains("name")) {
            for (std::size_t k = 0; k < i; ++k) {
                Json other;
                const Json* o = extrasOf(doc_.materials[k].extras, other);
                if (o && *o == *e) {
                    gltfMaterialRef_[i] = gltfMaterialRef_[k];
                    break;
                }
            }
            if (gltfMaterialRef_[i] >= 0) continue;
            gltfMaterialRef_[i] = static_cast<std::int32_t>(m_.materials.size());
            m_.materials.push_back(materialFromRecord(*e));
            m_.materials.back().subMaterials.clear();
            m_.materials.back().subMaterialCount.reset();
        } else {
            gltfMaterialRef_[i] = static_cast<std::int32_t>(m_.materials.size());
            m_.materials.push_back(materialFromGltf(i));
        }
    }
}

void Importer::mesh(std::size_t nodeIndex, const Json* extras) {
    const tinygltf::Node& n = doc_.nodes[nodeIndex];
    static const tinygltf::Mesh kNoMesh;
    const tinygltf::Mesh& mesh = n.mesh >= 0 ? doc_.meshes[static_cast<std::size_t>(n.mesh)] : kNoMesh;
    Matrix place = placement_[nodeIndex];
    // The export's geometry in model space: whatever its node's matrices multiply to (the inverse
    // of a parent's transform, times that transform), its positions are the model's as they are.
    const bool rawPositionsStored = extras && modelSpaceGeometry_ && frame_[nodeIndex] == kIdentity &&
                                    Record{*extras}.at("kind") == "GEOMOBJECT";
    if (rawPositionsStored && nearIdentity(place, nodeIndex)) place = kIdentity;
    // The object as the binary held it, when the file's geometry is still the one it shows:
    // nothing of the glTF mesh is made then.
    if (extras && o_.scale == 1 && Record{*extras}.at("kind") == "GEOMOBJECT")
        if (std::optional<model::Object> stored = storedObject(*extras))
            if (auto* kept = std::get_if<model::GeomObject>(&*stored))
                if (storedPositionSum(*kept) == positionSumOf(mesh, nodeIndex, place, rawPositionsStored)) {
                    m_.objects.emplace_back(std::move(*kept));
                    return;
                }
    if (o_.scale != 1)
        for (std::size_t i = 0; i < 15; ++i) place[i] *= (i % 4 == 3) ? 1 : o_.scale;
    const bool permutation = isSignedPermutation(place);
    const Matrix normals = permutation ? place : normalMatrix(place);
    const bool mirrored = determinant3(place) < 0;

    WeldedList vertices(3), tverts(3), cverts(3);
    std::vector<WeldedList> channels;
    std::string faces, tfaces, cfaces, normalBytes;
    std::vector<std::string> channelFaces;
    bool anyUv = false, anyColour = false;
    std::size_t channelCount = 0;
    for (const tinygltf::Primitive& p : mesh.primitives) {
        if (p.mode == TINYGLTF_MODE_TRIANGLES || p.mode == TINYGLTF_MODE_TRIANGLE_STRIP ||
            p.mode == TINYGLTF_MODE_TRIANGLE_FAN) {
            anyUv = anyUv || p.attributes.count("TEXCOORD_0");
            anyColour = anyColour || p.attributes.count("COLOR_0");
            for (std::size_t k = 1; p.attributes.count("TEXCOORD_" + std::to_string(k)); ++k)
                channelCount = std::max(channelCount, k);
        }
    }
    for (std::size_t k = 0; k < channelCount; ++k) channels.emplace_back(3);
    channelFaces.resize(channelCount);

    // The faces' material ids: the export's own where its extras hold them; otherwise the place
    // of the primitive's material among the mesh's materials.
    std::vector<int> meshMaterials;
    for (const tinygltf::Primitive& p : mesh.primitives)
        if (std::find(meshMaterials.begin(), meshMaterials.end(), p.material) == meshMaterials.end())
            meshMaterials.push_back(p.material);

    std::size_t faceCount = 0;
    std::unordered_map<int, std::pair<std::vector<float>, std::size_t>> accessorCache;
    for (std::size_t pi = 0; pi < mesh.primitives.size(); ++pi) {
        const tinygltf::Primitive& p = mesh.primitives[pi];
        if (p.mode != TINYGLTF_MODE_TRIANGLES && p.mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
            p.mode != TINYGLTF_MODE_TRIANGLE_FAN) {
            ++counts_.pointsAndLines;
            continue;
        }
        if (!p.targets.empty()) ++counts_.morphTargets;
        const std::string what = "mesh " + std::to_string(n.mesh) + " primitive " + std::to_string(pi);
        // The primitives of a mesh share their attributes' accessors (one per material, all of
        // the vertices): each is read once.
        auto attribute = [&](const std::string& name, std::size_t& components) -> const std::vector<float>& {
            static const std::vector<float> kNone;
            auto it = p.attributes.find(name);
            if (it == p.attributes.end()) return kNone;
            auto cached = accessorCache.find(it->second);
            if (cached == accessorCache.end()) {
                std::size_t width = 0;
                std::vector<float> values = readFloats(doc_, it->second, what + " " + name, width);
                cached = accessorCache.emplace(it->second, std::make_pair(std::move(values), width)).first;
            }
            components = cached->second.second;
            return cached->second.first;
        };
        std::size_t pc = 0, nc = 0, uc = 0, cc = 0;
        const std::vector<float>& pos = attribute("POSITION", pc);
        if (pos.empty() || pc != 3) continue;
        const std::size_t vertexTotal = pos.size() / 3;
        const std::vector<float>& nor = attribute("NORMAL", nc);
        const std::vector<float>& uv = attribute("TEXCOORD_0", uc);
        const std::vector<float>& col = attribute("COLOR_0", cc);
        std::vector<const std::vector<float>*> extra(channelCount);
        std::vector<std::size_t> extraComponents(channelCount, 0);
        for (std::size_t k = 0; k < channelCount; ++k)
            extra[k] = &attribute("TEXCOORD_" + std::to_string(k + 1), extraComponents[k]);
        // Every attribute holds one element for each position, of the width it must have.
        auto check = [&](const std::string& name, const std::vector<float>& values, std::size_t width,
                         std::size_t least, std::size_t most) {
            if (values.empty()) return;
            if (width < least || width > most) fail(what + ": " + name + " has elements of the wrong type");
            if (values.size() / width != vertexTotal)
                fail(what + ": " + name + " has another count than POSITION");
        };
        check("NORMAL", nor, nc, 3, 3);
        check("TEXCOORD_0", uv, uc, 2, 2);
        check("COLOR_0", col, cc, 3, 4);
        for (std::size_t k = 0; k < channelCount; ++k)
            check("TEXCOORD_" + std::to_string(k + 1), *extra[k], extraComponents[k], 2, 2);

        std::vector<std::uint32_t> idx;
        if (p.indices >= 0) {
            idx = readIndices(doc_, p.indices, what + " indices");
        } else {
            idx.resize(vertexTotal);
            for (std::size_t i = 0; i < vertexTotal; ++i) idx[i] = static_cast<std::uint32_t>(i);
        }
        const std::vector<std::array<std::uint32_t, 3>> tris = unrolled(p.mode, idx);

        std::int32_t materialId = static_cast<std::int32_t>(
            std::find(meshMaterials.begin(), meshMaterials.end(), p.material) - meshMaterials.begin());
        if (!o_.ignoreExtras && p.extras.IsObject() && p.extras.Has("materialId") &&
            p.extras.Get("materialId").IsNumber())
            materialId = static_cast<std::int32_t>(p.extras.Get("materialId").GetNumberAsInt());
        // Or each face's from its first corner, where the primitive's faces have several.
        std::vector<std::uint32_t> vertexIds;
        if (!o_.ignoreExtras && p.attributes.count(kMaterialIdAttribute)) {
            std::size_t width = 0;
            const std::string name = what + " " + kMaterialIdAttribute;
            const std::vector<float> halves =
                readFloats(doc_, p.attributes.at(kMaterialIdAttribute), name, width);
            if (width != 2 || halves.size() != 2 * vertexTotal)
                fail(name + " is not two halves for each position");
            vertexIds.resize(vertexTotal);
            for (std::size_t i = 0; i < vertexTotal; ++i) {
                const float low = halves[2 * i], high = halves[2 * i + 1];
                if (!(low >= 0 && low <= 65535 && high >= 0 && high <= 65535))
                    fail(name + " has a half outside 0..65535");
                vertexIds[i] = static_cast<std::uint32_t>(low) | static_cast<std::uint32_t>(high) << 16;
            }
        }

        for (auto t : tris) {
            if (t[0] >= vertexTotal || t[1] >= vertexTotal || t[2] >= vertexTotal) {
                ++counts_.badTriangles;
                continue;
            }
            if (!vertexIds.empty()) materialId = static_cast<std::int32_t>(vertexIds[t[0]]);
            if (mirrored) std::swap(t[1], t[2]);
            std::array<std::array<float, 3>, 3> corner{};
            for (std::size_t k = 0; k < 3; ++k)
                corner[k] = transformPoint(place, permutation, &pos[3 * t[k]]);
            if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) {
                ++counts_.badTriangles;
                continue;
            }
            std::int32_t v[3], tv[3] = {}, cv[3] = {};
            std::vector<std::array<std::int32_t, 3>> chv(channelCount);
            for (std::size_t k = 0; k < 3; ++k) {
                v[k] = vertices.addFloats(corner[k]);
                if (anyUv) {
                    std::array<float, 3> w{0, 0, 0};
                    if (!uv.empty()) w = {uv[uc * t[k]], 1 - uv[uc * t[k] + 1], 0};
                    tv[k] = tverts.addFloats(w);
                }
                if (anyColour) {
                    std::array<float, 3> w{1, 1, 1};
                    if (!col.empty()) w = {col[cc * t[k]], col[cc * t[k] + 1], col[cc * t[k] + 2]};
                    cv[k] = cverts.addFloats(w);
                }
                for (std::size_t ch = 0; ch < channelCount; ++ch) {
                    std::array<float, 3> w{0, 0, 0};
                    if (!extra[ch]->empty() && extraComponents[ch] >= 2)
                        w = {(*extra[ch])[extraComponents[ch] * t[k]],
                             1 - (*extra[ch])[extraComponents[ch] * t[k] + 1], 0};
                    chv[ch][k] = channels[ch].addFloats(w);
                }
            }
            appendWords(faces, {static_cast<std::uint32_t>(v[0]), static_cast<std::uint32_t>(v[1]),
                                static_cast<std::uint32_t>(v[2]), static_cast<std::uint32_t>(materialId)});
            if (anyUv)
                appendWords(tfaces, {static_cast<std::uint32_t>(tv[0]), static_cast<std::uint32_t>(tv[1]),
                                     static_cast<std::uint32_t>(tv[2])});
            if (anyColour)
                appendWords(cfaces, {static_cast<std::uint32_t>(cv[0]), static_cast<std::uint32_t>(cv[1]),
                                     static_cast<std::uint32_t>(cv[2])});
            for (std::size_t ch = 0; ch < channelCount; ++ch)
                appendWords(channelFaces[ch],
                            {static_cast<std::uint32_t>(chv[ch][0]), static_cast<std::uint32_t>(chv[ch][1]),
                             static_cast<std::uint32_t>(chv[ch][2])});
            // The face normal from the corners in the model's space; the corners' own where the
            // file has them, the face's otherwise.
            double e1[3], e2[3];
            for (std::size_t i = 0; i < 3; ++i) {
                e1[i] = double(corner[1][i]) - corner[0][i];
                e2[i] = double(corner[2][i]) - corner[0][i];
            }
            double fn[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
            const double len = std::sqrt(fn[0] * fn[0] + fn[1] * fn[1] + fn[2] * fn[2]);
            std::array<float, 3> face{0, 0, 1};
            if (len > 0 && std::isfinite(len))
                face = {float(fn[0] / len) + 0.0f, float(fn[1] / len) + 0.0f, float(fn[2] / len) + 0.0f};
            std::uint32_t words[12];
            for (std::size_t i = 0; i < 3; ++i) words[i] = std::bit_cast<std::uint32_t>(face[i]);
            for (std::size_t k = 0; k < 3; ++k) {
                std::array<float, 3> cn = face;
                if (!nor.empty() && nc == 3) cn = transformNormal(normals, permutation, &nor[3 * t[k]]);
                for (std::size_t i = 0; i < 3; ++i)
                    words[3 + 3 * k + i] = std::bit_cast<std::uint32_t>(cn[i]);
            }
            for (std::uint32_t w : words) appendWords(normalBytes, {w});
            ++faceCount;
        }
    }

    model::GeomObject g;
    Record r{extras ? *extras : Json::object()};
    const bool restored = extras && r.at("kind") == "GEOMOBJECT";
    g.name = keep(uniqueName(n.name.empty() ? "mesh_" + std::to_string(nodeIndex) : n.name, restored));
    const int parent = parent_[nodeIndex];
    if (parent >= 0 && parent != frameRoot_)
        g.parent = keep(doc_.nodes[static_cast<std::size_t>(parent)].name);
    g.tm = tmOf(multiply(place, frame_[nodeIndex]), g.name);
    if (restored) {
        g.shadeVerts = r.i("shadeVerts");
        g.tm = tmFromExtras(*extras, g.name, g.tm);
        g.mesh.timeValue = r.i("timeValue");
        g.mesh.materialRef = r.i("materialRef");
        g.mesh.backfaceCull = r.i("backfaceCull");
    } else {
        g.mesh.backfaceCull = 1;
        for (const tinygltf::Primitive& p : mesh.primitives)
            if (p.material >= 0 && static_cast<std::size_t>(p.material) < doc_.materials.size() &&
                doc_.materials[static_cast<std::size_t>(p.material)].doubleSided)
                g.mesh.backfaceCull = 0;
        // One material: the mesh's. Several: a multi-material of them, in the order the
        // primitives first use them, which the face ids index.
        std::vector<int> used;
        for (int mat : meshMaterials)
            if (mat >= 0 && static_cast<std::size_t>(mat) < gltfMaterialRef_.size()) used.push_back(mat);
        if (meshMaterials.size() == 1 && used.size() == 1) {
            g.mesh.materialRef = gltfMaterialRef_[static_cast<std::size_t>(used[0])];
        } else if (!used.empty()) {
            model::Material multi;
            multi.name = keep(std::string(*g.name) + " materials");
            multi.materialClass = "Multi/Sub-Object";
            multi.shading = 12;
            multi.wireSize = 1;
            for (int mat : meshMaterials) {
                const std::int32_t ref = mat >= 0 && static_cast<std::size_t>(mat) < gltfMaterialRef_.size()
                                             ? gltfMaterialRef_[static_cast<std::size_t>(mat)]
                                             : -1;
                multi.subMaterials.push_back(ref >= 0 ? m_.materials[static_cast<std::size_t>(ref)]
                                                      : model::Material{});
            }
            multi.subMaterialCount = static_cast<std::int32_t>(multi.subMaterials.size());
            g.mesh.materialRef = static_cast<std::int32_t>(m_.materials.size());
            m_.materials.push_back(std::move(multi));
        }
    }
    g.mesh.vertexCount = static_cast<std::int32_t>(vertices.count());
    g.mesh.faceCount = static_cast<std::int32_t>(faceCount);
    g.mesh.vertices = viewOf(m_, std::move(vertices.bytes()), 12);
    g.mesh.faces = viewOf(m_, std::move(faces), 16);
    if (anyUv && faceCount) {
        g.mesh.tvertCount = static_cast<std::int32_t>(tverts.count());
        g.mesh.tverts = viewOf(m_, std::move(tverts.bytes()), 12);
        g.mesh.tfaces = viewOf(m_, std::move(tfaces), 12);
    }
    if (faceCount)
        for (std::size_t ch = 0; ch < channelCount; ++ch) {
            model::MappingChannel c;
            c.channel = static_cast<std::int32_t>(ch + 2);
            c.tvertCount = static_cast<std::int32_t>(channels[ch].count());
            c.tfaceCount = static_cast<std::int32_t>(faceCount);
            c.tverts = viewOf(m_, std::move(channels[ch].bytes()), 12);
            c.tfaces = viewOf(m_, std::move(channelFaces[ch]), 12);
            g.mesh.channels.push_back(c);
        }
    if (anyColour && faceCount) {
        g.mesh.cvertCount = static_cast<std::int32_t>(cverts.count());
        g.mesh.cverts = viewOf(m_, std::move(cverts.bytes()), 12);
        g.mesh.cfaces = viewOf(m_, std::move(cfaces), 12);
    }
    // Face normals that the export lists because they are not the computed ones.
    if (restored && r.at("faceNormals").is_array() && r.at("faceNormals").size() == faceCount) {
        const Json& listed = r.at("faceNormals");
        for (std::size_t f = 0; f < faceCount; ++f)
            for (std::size_t i = 0; i < 3; ++i)
                if (listed[f].is_array() && listed[f].size() == 3)
                    gmf::storeF32(reinterpret_cast<unsigned char*>(normalBytes.data() + 48 * f + 4 * i),
                                  floatOf(listed[f][i]));
    }
    g.mesh.normals = viewOf(m_, std::move(normalBytes), 48);
    m_.objects.emplace_back(std::move(g));
}

// The order-free sum of the hashes of a mesh's whole triangles' corner positions, every one
// counted (degenerate ones too), mirrored ones turned as the faces are: as the file holds them
// where the export wrote model space (raw), placed otherwise.
std::uint64_t Importer::positionSumOf(const tinygltf::Mesh& mesh, std::size_t nodeIndex, const Matrix& place,
                                      bool raw) {
    const bool permutation = isSignedPermutation(place), mirrored = determinant3(place) < 0;
    std::uint64_t sum = 0;
    for (std::size_t pi = 0; pi < mesh.primitives.size(); ++pi) {
        const tinygltf::Primitive& p = mesh.primitives[pi];
        if (p.mode != TINYGLTF_MODE_TRIANGLES && p.mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
            p.mode != TINYGLTF_MODE_TRIANGLE_FAN)
            continue;
        auto it = p.attributes.find("POSITION");
        if (it == p.attributes.end()) continue;
        const std::string what = "node " + std::to_string(nodeIndex) + " primitive " + std::to_string(pi);
        std::size_t width = 0;
        auto cached = positionCache_.find(it->second);
        if (cached == positionCache_.end())
            cached =
                positionCache_.emplace(it->second, readFloats(doc_, it->second, what + " POSITION", width))
                    .first;
        const std::vector<float>& pos = cached->second;
        const std::size_t vertexTotal = pos.size() / 3;
        std::vector<std::uint32_t> idx;
        if (p.indices >= 0) {
            idx = readIndices(doc_, p.indices, what + " indices");
        } else {
            idx.resize(vertexTotal);
            for (std::size_t i = 0; i < vertexTotal; ++i) idx[i] = static_cast<std::uint32_t>(i);
        }
        for (auto t : unrolled(p.mode, idx)) {
            if (t[0] >= vertexTotal || t[1] >= vertexTotal || t[2] >= vertexTotal) continue;
            if (mirrored) std::swap(t[1], t[2]);
            std::array<std::array<float, 3>, 3> corner{};
            for (std::size_t k = 0; k < 3; ++k)
                corner[k] = raw ? std::array<float, 3>{pos[3 * t[k]], pos[3 * t[k] + 1], pos[3 * t[k] + 2]}
                                : transformPoint(place, permutation, &pos[3 * t[k]]);
            sum += faceHash(corner);
        }
    }
    positionCache_.clear();
    return sum;
}

std::optional<model::Model> Importer::storedModel(const Json& extras) {
    if (!extras.is_object() || !extras.contains(kStoredKey)) return std::nullopt;
    const Json& ref = extras[kStoredKey];
    if (!ref.is_object() || !ref.contains("bufferView") || !ref["bufferView"].is_number_integer() ||
        !ref.contains("fields") || !ref["fields"].is_string())
        return std::nullopt;
    // The fields as the export wrote them, or they were edited since and speak for themselves.
    if (ref["fields"].get<std::string>() != fieldsFingerprint(extras)) return std::nullopt;
    const auto view = ref["bufferView"].get<std::int64_t>();
    if (view < 0 || static_cast<std::uint64_t>(view) >= doc_.bufferViews.size()) return std::nullopt;
    const tinygltf::BufferView& v = doc_.bufferViews[static_cast<std::size_t>(view)];
    if (v.buffer < 0 || static_cast<std::size_t>(v.buffer) >= doc_.buffers.size()) return std::nullopt;
    const std::vector<unsigned char>& data = doc_.buffers[static_cast<std::size_t>(v.buffer)].data;
    if (v.byteOffset > data.size() || v.byteLength > data.size() - v.byteOffset) return std::nullopt;
    std::string_view bytes =
        keep(std::string(reinterpret_cast<const char*>(data.data()) + v.byteOffset, v.byteLength));
    try {
        return model::readModel(bytes);
    } catch (const model::DecodeError&) {
        return std::nullopt;
    }
}

std::optional<model::Object> Importer::storedObject(const Json& extras) {
    std::optional<model::Model> one = storedModel(extras);
    if (!one || one->objects.size() != 1) return std::nullopt;
    return std::move(one->objects[0]);
}

// The sum of the faces' corner positions as the export writes them: an index past the list is
// the origin, a value that is not finite 0.
std::uint64_t storedPositionSum(const model::GeomObject& g) {
    const model::Mesh& m = g.mesh;
    std::uint64_t sum = 0;
    for (std::size_t f = 0; f < m.faces.size(); ++f) {
        std::array<std::array<float, 3>, 3> corner{};
        for (std::size_t k = 0; k < 3; ++k) {
            const std::int32_t index = m.faces.intAt(f, k);
            if (index < 0 || static_cast<std::size_t>(index) >= m.vertices.size()) continue;
            for (std::size_t i = 0; i < 3; ++i) {
                const float v = m.vertices.floatAt(static_cast<std::size_t>(index), i);
                corner[k][i] = std::isfinite(v) ? v : 0;
            }
        }
        sum += faceHash(corner);
    }
    return sum;
}

void Importer::node(std::size_t index) {
    const tinygltf::Node& n = doc_.nodes[index];
    Json holder;
    const Json* extras = extrasOf(n.extras, holder);
    if (extras && !extras->is_object()) extras = nullptr;
    Record r{extras ? *extras : Json::object()};
    const std::string kind = r.at("kind").is_string() ? r.at("kind").get<std::string>() : std::string();
    const model::NodeTM placed = tmOf(multiply(placement_[index], frame_[index]), std::nullopt);
    auto scaledTm = [&](model::NodeTM tm) {
        if (o_.scale != 1)
            for (float& v : tm.rows[3]) v = static_cast<float>(v * o_.scale);
        return tm;
    };
    auto name = [&](bool optional) -> model::OptName {
        if (optional && n.name.empty()) return std::nullopt;
        return keep(uniqueName(n.name, !kind.empty()));
    };

    if (extras && !kind.empty() && kind != "GEOMOBJECT" && n.mesh < 0) {
        if (std::optional<model::Object> stored = storedObject(*extras)) {
            if (stored->index() != 0) {
                m_.objects.push_back(std::move(*stored));
                return;
            }
        }
    }
    if (n.mesh >= static_cast<int>(doc_.meshes.size()))
        fail("node " + std::to_string(index) + " refers to a mesh that does not exist");
    if (n.mesh >= 0 || kind == "GEOMOBJECT") {
        mesh(index, extras);
        return;
    }
    if (n.camera >= 0) ++counts_.cameras;
    if (n.skin >= 0) ++counts_.skins;
    auto light = n.extensions.find("KHR_lights_punctual");
    if (light != n.extensions.end() || kind == "LIGHT") {
        model::Light l;
        l.name = name(false);
        l.tm = scaledTm(placed);
        l.tm.name = l.name;
        l.useLight = 1;
        l.aspect = 1;
        l.attnEnd = 200;
        l.tdist = 240;
        l.attnStart = 0;
        if (light != n.extensions.end() && light->second.Has("light")) {
            const int li = light->second.Get("light").GetNumberAsInt();
            if (li >= 0 && static_cast<std::size_t>(li) < doc_.lights.size()) {
                const tinygltf::Light& gl = doc_.lights[static_cast<std::size_t>(li)];
                if (gl.type != "point") ++counts_.omniLights;
                if (gl.color.size() == 3)
                    l.colour = {linearToSrgbByte(gl.color[0]), linearToSrgbByte(gl.color[1]),
                                linearToSrgbByte(gl.color[2])};
                l.intensity = static_cast<float>(gl.intensity / kCandelaPerIntensity * o_.lightScale);
                if (gl.range > 0) l.attnEnd = static_cast<float>(gl.range);
            }
        }
        if (kind == "LIGHT") {
            l.tm = tmFromExtras(*extras, l.name, l.tm);
            l.type = r.i("type");
            l.shadows = r.i("shadows");
            l.useLight = r.i("useLight");
            l.colour = rgbOf(r.at("colour"));
            l.intensity = r.f("intensity");
            l.aspect = r.f("aspect");
            l.attnStart = r.f("attnStart");
            l.attnEnd = r.f("attnEnd");
            l.tdist = r.f("tdist");
            l.useFarAttenuation = r.i("useFarAttenuation");
        }
        m_.objects.emplace_back(l);
        return;
    }
    if (kind == "GMID_HAVOK_SIMOBJECT") {
        model::SimObject s;
        s.name = name(true);
        r.floats("gravity", s.gravity);
        s.worldScale = r.f("worldScale");
        s.simTolerance = r.f("simTolerance");
        s.resolver = r.i("resolver");
        s.includeDrag = r.i("includeDrag");
        s.linearDrag = r.f("linearDrag");
        s.angularDrag = r.f("angularDrag");
        s.includeDeactivator = r.i("includeDeactivator");
        s.shortFreq = r.f("shortFreq");
        s.longFreq = r.f("longFreq");
        s.useFastSubspace = r.i("useFastSubspace");
        s.updatesPerTimestep = r.f("updatesPerTimestep");
        s.numCollisionPairs = r.i("numCollisionPairs");
        m_.objects.emplace_back(s);
        return;
    }
    auto str = [&](const Record& rec, const char* key) -> std::string_view {
        return keep(rec.at(key).is_string() ? rec.at(key).get<std::string>() : std::string());
    };
    auto optStr = [&](const Record& rec, const char* key) -> model::OptName {
        if (!rec.at(key).is_string() || rec.at(key).get<std::string>().empty()) return std::nullopt;
        return keep(rec.at(key).get<std::string>());
    };
    if (kind == "GMID_HAVOK_RBCOLLECTION") {
        model::RBCollection c;
        c.name = name(false);
        c.numDisabledPairs = r.i("numDisabledPairs");
        c.solverType = r.i("solverType");
        auto bodiesOf = [&](const Json& list) {
            model::RigidBodyList bodies;
            if (list.is_array())
                for (const Json& bj : list) {
                    Record b{bj};
                    model::RigidBody x;
                    x.name = str(b, "name");
                    x.mass = b.f("mass");
                    x.elasticity = b.f("elasticity");
                    x.friction = b.f("friction");
                    x.optimizationLevel = b.f("optimizationLevel");
                    x.unyielding = b.i("unyielding");
                    x.simulationGeometry = b.i("simulationGeometry");
                    x.geometryProxy = optStr(b, "geometryProxy");
                    x.useDisplayProxy = b.i("useDisplayProxy");
                    x.disableCollisions = b.i("disableCollisions");
                    x.inactive = b.i("inactive");
                    x.displayProxy = optStr(b, "displayProxy");
                    x.tm = tmFromExtras(bj, x.name, model::NodeTM{});
                    x.geoType = b.i("geoType");
                    x.children = b.i("children");
                    bodies.bodies.push_back(x);
                }
            bodies.count = static_cast<std::int32_t>(bodies.bodies.size());
            return bodies;
        };
        auto pairsOf = [&](const Json& pairs) {
            model::DisabledPairList list;
            if (pairs.is_array())
                for (const Json& p : pairs)
                    if (p.is_array() && p.size() == 2 && p[0].is_string() && p[1].is_string())
                        list.pairs.push_back({keep(p[0].get<std::string>()), keep(p[1].get<std::string>())});
            list.count = static_cast<std::int32_t>(list.pairs.size());
            return list;
        };
        // A list's count as stored, where it agrees with its entries as the model reader reads
        // them (that many entries, or none after a negative count); otherwise the entries' number,
        // so that an edited count cannot make a binary that does not read back.
        auto countOf = [](const Record& k, std::size_t entries) {
            const auto size = static_cast<std::int32_t>(entries);
            const std::int32_t stored = k.i("count", size);
            return stored == size || (stored < 0 && entries == 0) ? stored : size;
        };
        const Json& children = r.at("children");
        if (children.is_array()) {
            // The lists in the order the collection holds them, with their counts as stored.
            for (const Json& child : children) {
                Record k{child};
                if (k.at("kind") == "GMID_HAVOK_DIS_COLLISION_PAIRS") {
                    model::DisabledPairList list = pairsOf(k.at("pairs"));
                    list.count = countOf(k, list.pairs.size());
                    c.lists.emplace_back(std::move(list));
                } else {
                    model::RigidBodyList list = bodiesOf(k.at("bodies"));
                    list.count = countOf(k, list.bodies.size());
                    c.lists.emplace_back(std::move(list));
                }
            }
        } else {
            const Json& lists = r.at("rigidBodyLists");
            const Json& pairs = r.at("disabledPairs");
            const Json& listOrder = r.at("listOrder");
            // The lists in their order where it is given and fits the arrays, each with its
            // count as stored.
            std::size_t bodyLists = 0, pairCount = 0;
            bool fits = listOrder.is_array();
            if (fits)
                for (const Json& e : listOrder) {
                    Record k{e};
                    if (k.has("bodies") && k.at("bodies").is_number_integer())
                        bodyLists += k.i("bodies") > 0;
                    else if (k.has("pairs") && k.at("pairs").is_number_integer() && k.i("pairs") >= 0)
                        pairCount += static_cast<std::size_t>(k.i("pairs"));
                    else
                        fits = false;
                }
            const std::size_t listCount = lists.is_array() ? lists.size() : 0;
            fits = fits && bodyLists == listCount && pairCount == (pairs.is_array() ? pairs.size() : 0);
            if (fits) {
                std::size_t nextList = 0, nextPair = 0;
                for (const Json& e : listOrder) {
                    Record k{e};
                    if (k.has("bodies")) {
                        model::RigidBodyList list =
                            k.i("bodies") > 0 ? bodiesOf(lists[nextList++]) : model::RigidBodyList{};
                        list.count = countOf(k, list.bodies.size());
                        c.lists.emplace_back(std::move(list));
                    } else {
                        Json part = Json::array();
                        for (std::int32_t n = 0; n < k.i("pairs"); ++n) part.push_back(pairs[nextPair++]);
                        model::DisabledPairList list = pairsOf(part);
                        list.count = countOf(k, list.pairs.size());
                        c.lists.emplace_back(std::move(list));
                    }
                }
            } else {
                if (lists.is_array())
                    for (const Json& list : lists) c.lists.emplace_back(bodiesOf(list));
                if (pairs.is_array() && !pairs.empty()) c.lists.emplace_back(pairsOf(pairs));
            }
        }
        m_.objects.emplace_back(std::move(c));
        return;
    }
    if (kind == "GMID_HAVOK_CONSTRAINTSOLVER") {
        model::ConstraintSolver s;
        s.name = name(false);
        s.threshold = r.f("threshold");
        s.collection = str(r, "collection");
        s.constraintCount = r.i("constraintCount");
        const Json& list = r.at("constraints");
        if (list.is_array())
            for (const Json& kj : list) {
                Record k{kj};
                const std::string kk =
                    k.at("kind").is_string() ? k.at("kind").get<std::string>() : std::string();
                auto head = [&](auto& c) {
                    c.name = str(k, "name");
                    c.tm = tmFromExtras(kj, c.name, model::NodeTM{});
                    c.body1 = str(k, "body1");
                    c.body2 = str(k, "body2");
                };
                if (kk == "GMID_HAVOK_HINGE_CONSTRAINT") {
                    model::HingeConstraint h;
                    head(h);
                    k.floats("point", h.point);
                    k.floats("spinAxis", h.spinAxis);
                    h.isLimited = k.i("isLimited");
                    h.friction = k.f("friction");
                    k.floats("angleLimits", h.angleLimits);
                    s.order.push_back(
                        {model::ConstraintRef::Hinge, static_cast<std::uint32_t>(s.hinges.size())});
                    s.hinges.push_back(h);
                } else if (kk == "GMID_HAVOK_WHEEL_CONSTRAINT") {
                    model::WheelConstraint w;
                    head(w);
                    k.floats("point", w.point);
                    k.floats("spinAxis", w.spinAxis);
                    k.floats("suspensionAxis", w.suspensionAxis);
                    k.floats("suspensionLimits", w.suspensionLimits);
                    w.suspensionFriction = k.f("suspensionFriction");
                    w.angularSpeed = k.f("angularSpeed");
                    w.gain = k.f("gain");
                    s.order.push_back(
                        {model::ConstraintRef::Wheel, static_cast<std::uint32_t>(s.wheels.size())});
                    s.wheels.push_back(w);
                } else if (kk == "GMID_HAVOK_POINTTOPOINT") {
                    model::PointToPoint p;
                    head(p);
                    const Json& points = k.at("points");
                    for (std::size_t a = 0; a < 2; ++a)
                        for (std::size_t b = 0; b < 3; ++b)
                            p.points[a][b] = points.is_array() && a < points.size() && points[a].is_array() &&
                                                     b < points[a].size()
                                                 ? floatOf(points[a][b])
                                                 : 0;
                    s.order.push_back({model::ConstraintRef::PointToPoint,
                                       static_cast<std::uint32_t>(s.pointToPoints.size())});
                    s.pointToPoints.push_back(p);
                } else if (kk == "unknown" && k.u("type") != 0) {
                    // An entry of a kind the format does not know, kept by its type and version.
                    // Type 0 could not be: the zero bytes after a hinge or a wheel are passed over.
                    s.order.push_back(
                        {model::ConstraintRef::Unknown, static_cast<std::uint32_t>(s.unknown.size())});
                    s.unknown.push_back({k.u("type"), k.u("version")});
                }
            }
        if (s.constraintCount > 0) s.listCount = static_cast<std::int32_t>(s.order.size());
        m_.objects.emplace_back(std::move(s));
        return;
    }
    if (kind == "GMID_HAVOK_ANGULAR_DASHPOT") {
        model::AngularDashpot a;
        a.name = name(false);
        a.tm = tmFromExtras(*extras, a.name, scaledTm(placed));
        a.body1 = str(r, "body1");
        a.body2 = str(r, "body2");
        a.strength = r.f("strength");
        a.damping = r.f("damping");
        a.allowInterpenetrations = r.i("allowInterpenetrations");
        r.floats("quaternion", a.quaternion);
        m_.objects.emplace_back(a);
        return;
    }
    if (n.camera >= 0 && kind.empty()) return;
    // An empty node: an attachment point, with its string user data.
    model::AttachmentPt a;
    a.name = name(false);
    a.tm = scaledTm(placed);
    a.tm.name = a.name;
    if (extras) {
        a.tm = tmFromExtras(*extras, a.name, a.tm);
        if (r.at("userData").is_string()) a.userData = keep(r.at("userData").get<std::string>());
    }
    m_.objects.emplace_back(a);
}

void Importer::run() {
    if (!doc_.animations.empty()) counts_.animations = doc_.animations.size();
    if (doc_.extensionsUsed.end() !=
        std::find(doc_.extensionsUsed.begin(), doc_.extensionsUsed.end(), "KHR_physics_rigid_bodies"))
        ++counts_.physics;
    // The scene.
    int sceneIndex = o_.scene >= 0 ? o_.scene : doc_.defaultScene >= 0 ? doc_.defaultScene : 0;
    std::vector<int> roots;
    if (!doc_.scenes.empty()) {
        if (sceneIndex < 0 || static_cast<std::size_t>(sceneIndex) >= doc_.scenes.size())
            fail("the file has no scene " + std::to_string(sceneIndex) + " (it has " +
                 std::to_string(doc_.scenes.size()) + ")");
        roots = doc_.scenes[static_cast<std::size_t>(sceneIndex)].nodes;
    } else {
        if (o_.scene > 0) fail("the file has no scenes");
        // Without scenes, every node that is no node's child.
        std::vector<bool> child(doc_.nodes.size(), false);
        for (const tinygltf::Node& n : doc_.nodes)
            for (int c : n.children)
                if (c >= 0 && static_cast<std::size_t>(c) < child.size())
                    child[static_cast<std::size_t>(c)] = true;
        for (std::size_t i = 0; i < doc_.nodes.size(); ++i)
            if (!child[i]) roots.push_back(static_cast<int>(i));
    }
    // The hierarchy, checked: indices in range, no node twice (no cycles, no shared children).
    const std::size_t count = doc_.nodes.size();
    placement_.assign(count, kIdentity);
    frame_.assign(count, kIdentity);
    parent_.assign(count, -1);
    inScene_.assign(count, false);
    std::vector<int> stack;
    for (int root : roots) {
        if (root < 0 || static_cast<std::size_t>(root) >= count)
            fail("a scene refers to a node that does not exist");
        if (inScene_[static_cast<std::size_t>(root)])
            fail("node " + std::to_string(root) + " appears twice in the scene's hierarchy");
        const tinygltf::Node& rn = doc_.nodes[static_cast<std::size_t>(root)];
        const bool turn = isRootTurn(rn);
        if (turn && frameRoot_ < 0) frameRoot_ = root;
        inScene_[static_cast<std::size_t>(root)] = true;
        // Under the export's turn the coordinates are the model's already; elsewhere they are
        // glTF's, turned to Z-up.
        placement_[static_cast<std::size_t>(root)] =
            turn ? kIdentity : snapped(multiply(kToZUp, localOf(rn)));
        frame_[static_cast<std::size_t>(root)] = turn ? kIdentity : kToYUp;
        stack.push_back(root);
        while (!stack.empty()) {
            const auto at = static_cast<std::size_t>(stack.back());
            stack.pop_back();
            for (int c : doc_.nodes[at].children) {
                if (c < 0 || static_cast<std::size_t>(c) >= count)
                    fail("node " + std::to_string(at) + " has a child that does not exist");
                const auto ci = static_cast<std::size_t>(c);
                if (inScene_[ci])
                    fail("node " + std::to_string(c) +
                         " appears twice in the hierarchy (a cycle or a shared child)");
                inScene_[ci] = true;
                parent_[ci] = static_cast<int>(at);
                placement_[ci] = snapped(multiply(placement_[at], localOf(doc_.nodes[ci])));
                frame_[ci] = frame_[at];
                stack.push_back(c);
            }
        }
    }
    for (const Matrix& m : placement_)
        for (double v : m)
            if (!std::isfinite(v)) fail("a node's transform is not made of finite numbers");

    // The scene's own fields.
    Json holder;
    const Json* root =
        frameRoot_ >= 0 ? extrasOf(doc_.nodes[static_cast<std::size_t>(frameRoot_)].extras, holder) : nullptr;
    m_.version = 3;
    std::int32_t storedMaterialCount = 1, storedObjectCount = 1;
    if (root && root->is_object() && root->contains("version")) {
        Record r{*root};
        m_.version = r.i("version", 3);
        // A count as stored that is not the list's size: a count of 0 or less of an empty list.
        if (r.at("materialCount").is_number()) storedMaterialCount = r.i("materialCount");
        if (r.at("objectCount").is_number()) storedObjectCount = r.i("objectCount");
        const Json& scenes = r.at("scenes");
        if (scenes.is_array())
            for (const Json& sj : scenes) {
                Record s{sj};
                model::Scene scene;
                scene.fileName =
                    keep(s.at("fileName").is_string() ? s.at("fileName").get<std::string>() : std::string());
                scene.firstFrame = s.i("firstFrame");
                scene.lastFrame = s.i("lastFrame");
                scene.frameSpeed = s.i("frameSpeed");
                scene.ticksPerFrame = s.i("ticksPerFrame");
                scene.background = rgbOf(s.at("background"));
                scene.ambient = rgbOf(s.at("ambient"));
                m_.scenes.push_back(scene);
            }
    } else {
        model::Scene scene;
        std::string fileName =
            !doc_.scenes.empty() && !doc_.scenes[static_cast<std::size_t>(sceneIndex)].name.empty()
                ? doc_.scenes[static_cast<std::size_t>(sceneIndex)].name
                : std::string("scene");
        scene.fileName = keep(fileName);
        scene.lastFrame = 100;
        scene.frameSpeed = 30;
        scene.ticksPerFrame = 160;
        m_.scenes.push_back(scene);
    }
    modelSpaceGeometry_ =
        root && root->is_object() && root->contains("positions") && (*root)["positions"] == "model";
    // The scenes and the material list as the binary held them, names and tree and all.
    if (root)
        if (std::optional<model::Model> stored = storedModel(*root); stored && stored->objects.empty()) {
            m_.version = stored->version;
            m_.scenes = std::move(stored->scenes);
            m_.materials = std::move(stored->materials);
            m_.materialCount = stored->materialCount;
            materialsFromExtras_ = true;
        }
    materials();
    // The objects in the export's order where the nodes' extras number them ("objectIndex", which
    // survives programs that write the nodes in an order of their own); the others after them, in
    // node order with each parent before its children.
    std::vector<std::size_t> order;
    std::vector<bool> placed(count, false);
    std::function<void(std::size_t)> place = [&](std::size_t i) {
        if (placed[i]) return;
        placed[i] = true;
        if (parent_[i] >= 0) place(static_cast<std::size_t>(parent_[i]));
        order.push_back(i);
    };
    std::vector<std::pair<double, std::size_t>> numbered;
    for (std::size_t i = 0; i < count; ++i) {
        if (!inScene_[i] || static_cast<int>(i) == frameRoot_) continue;
        const tinygltf::Value& e = doc_.nodes[i].extras;
        if (!o_.ignoreExtras && e.IsObject() && e.Has("objectIndex") && e.Get("objectIndex").IsNumber())
            numbered.emplace_back(e.Get("objectIndex").GetNumberAsDouble(), i);
    }
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, i] : numbered) {
        placed[i] = true;
        order.push_back(i);
    }
    if (frameRoot_ >= 0) placed[static_cast<std::size_t>(frameRoot_)] = true;
    for (std::size_t i = 0; i < count; ++i)
        if (inScene_[i]) place(i);
    for (std::size_t i : order)
        if (static_cast<int>(i) != frameRoot_) node(i);
    if (storedMaterialCount <= 0 && m_.materials.empty() && !m_.materialCount)
        m_.materialCount = storedMaterialCount;
    if (storedObjectCount <= 0 && m_.objects.empty()) m_.objectCount = storedObjectCount;

    auto warn = [&](std::size_t n, const std::string& text) {
        if (n) out_.warnings += "Warning: " + std::to_string(n) + " " + text + "\n";
    };
    warn(counts_.omniLights, "spot or directional light(s) became omni lights");
    warn(counts_.cameras, "camera(s) were dropped");
    warn(counts_.animations, "animation(s) were dropped");
    warn(counts_.skins, "skin(s) were dropped");
    warn(counts_.morphTargets, "primitive(s) lost their morph targets");
    warn(counts_.pointsAndLines, "primitive(s) of points or lines were dropped");
    warn(counts_.badTriangles, "degenerate or out-of-range triangle(s) were dropped");
    warn(counts_.renamed, "name(s) were made unique");
    if (counts_.physics) out_.warnings += "Warning: the file's KHR_physics_rigid_bodies were not imported\n";
}

// The extensions whose meaning the importer keeps or may ignore.
bool isHandled(const std::string& e) {
    static const char* const kHandled[] = {"KHR_lights_punctual", "KHR_mesh_quantization",
                                           "KHR_texture_transform", "KHR_materials_emissive_strength",
                                           "KHR_materials_unlit"};
    for (const char* h : kHandled)
        if (e == h) return true;
    return false;
}

// The JSON of the document (of a .glb, its first chunk), for the checks made before tinygltf
// reads it.
std::string_view jsonOf(std::string_view bytes) {
    if (bytes.size() >= 20 && bytes.substr(0, 4) == "glTF") {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
        const std::uint32_t length = gmf::loadU32(b + 12);
        if (bytes.substr(16, 4) != "JSON" || length > bytes.size() - 20)
            fail("the .glb file's JSON chunk is damaged");
        return bytes.substr(20, length);
    }
    return bytes;
}

void checkDocument(std::string_view jsonText) {
    Json doc = Json::parse(jsonText.begin(), jsonText.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) fail("the file is not glTF: its JSON cannot be read");
    if (doc.contains("extensionsRequired") && doc["extensionsRequired"].is_array())
        for (const Json& e : doc["extensionsRequired"]) {
            const std::string name = e.is_string() ? e.get<std::string>() : std::string("?");
            if (decodesCompression(name)) continue;
            if (name == "KHR_draco_mesh_compression" || name == "EXT_meshopt_compression" ||
                name == "KHR_meshopt_compression")
                fail("the file needs " + name + ", which this importer does not support");
            if (!isHandled(name))
                fail("the file needs the extension " + name + ", which this importer does not handle");
        }
    // Buffers are the files read; an image's URI is only a name for the model (images beside the
    // input are never opened).
    for (const char* list : {"buffers"}) {
        if (!doc.contains(list) || !doc[list].is_array()) continue;
        for (const Json& item : doc[list]) {
            if (!item.is_object() || !item.contains("uri") || !item["uri"].is_string()) continue;
            const std::string uri = item["uri"].get<std::string>();
            if (uri.rfind("data:", 0) == 0) continue;
            if (!isSafeRelativeUri(uri, true) || !isSafeRelativeUri(decodePercent(uri), false))
                fail("refused the URI \"" + uri + "\": only files in the input's folder are read");
        }
    }
}

}  // namespace

bool readGltf(std::string_view bytes, const std::string& folder, const ImportOptions& options, Import& out,
              std::string& error) {
    try {
        checkDocument(jsonOf(bytes));
        std::string readable;
        if (readableByParser(bytes, jsonOf(bytes), readable)) bytes = readable;
        tinygltf::TinyGLTF io;
        FileAccess access{folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder)};
        io.SetFsCallbacks({fileExists, expandPath, readWholeFile, writeWholeFile, &access});
        io.SetImageLoader(keepImageBytes, nullptr);
        tinygltf::Model doc;
        std::string err, warn;
        const std::string base = access.folder.string();
        bool ok = bytes.size() >= 4 && bytes.substr(0, 4) == "glTF"
                      ? io.LoadBinaryFromMemory(&doc, &err, &warn,
                                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                                static_cast<unsigned int>(bytes.size()), base)
                      : io.LoadASCIIFromString(&doc, &err, &warn, bytes.data(),
                                               static_cast<unsigned int>(bytes.size()), base);
        if (!ok) {
            while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
            for (char& c : err)
                if (c == '\n') c = ';';
            error = err.empty() ? "the glTF file cannot be read" : err;
            return false;
        }
        if (const std::string failure = decodeCompressedMeshes(doc); !failure.empty()) fail(failure);
        Importer(doc, options, out).run();
        return true;
    } catch (const Failure& f) {
        error = f.reason;
        return false;
    } catch (const std::bad_alloc&) {
        error = "not enough memory to import the file";
        return false;
    } catch (const std::exception& e) {
        error = std::string("the glTF file cannot be read: ") + e.what();
        return false;
    }
}

}  // namespace gltf
