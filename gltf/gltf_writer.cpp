// The glTF writer: one node per object, one mesh per geometry object with one primitive per
// face material id, the materials as metallic-roughness materials, lights as
// KHR_lights_punctual, and everything glTF has no place for in extras. The document is built
// and written by tinygltf; this file only decides what goes where.
#include "gltf/gltf_writer.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>

#include "model/summary.h"

namespace gltf {
namespace {

using Json = nlohmann::ordered_json;
using model::ListView;

// The format is Z-up, glTF Y-up: a turn of -90 degrees about X on the root node.
constexpr double kHalfSqrt2 = 0.70710678118654752440;

// glTF is UTF-8 throughout; names are whatever bytes the model holds. Invalid sequences become
// U+FFFD, as the JSON library's own replacement does.
std::string utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned c = b[i];
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) ok = (b[i + k] & 0xC0) == 0x80;
        if (ok && len > 1) {
            std::uint32_t cp = c & (0x7F >> len);
            for (std::size_t k = 1; k < len; ++k) cp = cp << 6 | (b[i + k] & 0x3F);
            const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= least[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

tinygltf::Value toValue(const Json& j) {
    switch (j.type()) {
        case Json::value_t::object: {
            tinygltf::Value::Object o;
            for (auto it = j.begin(); it != j.end(); ++it)
                if (!it.value().is_null()) o[utf8(it.key())] = toValue(it.value());
            return tinygltf::Value(std::move(o));
        }
        case Json::value_t::array: {
            tinygltf::Value::Array a;
            for (const Json& e : j) a.push_back(toValue(e));
            return tinygltf::Value(std::move(a));
        }
        case Json::value_t::string:
            return tinygltf::Value(utf8(j.get<std::string>()));
        case Json::value_t::boolean:
            return tinygltf::Value(j.get<bool>());
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: {
            const auto v = j.get<std::int64_t>();
            if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
                return tinygltf::Value(static_cast<int>(v));
            return tinygltf::Value(static_cast<double>(v));
        }
        case Json::value_t::number_float:
            return tinygltf::Value(j.get<double>());
        default:
            return tinygltf::Value();
    }
}

Json num(float v) {
    return model::jsonNumber(v);
}

std::string text(const model::OptName& n) {
    return n ? utf8(*n) : std::string();
}

Json rgbJson(const model::Rgb& c) {
    return {c.r, c.g, c.b};
}

Json tmJson(const model::NodeTM& tm) {
    Json rows = Json::array();
    for (const auto& row : tm.rows) rows.push_back({num(row[0]), num(row[1]), num(row[2])});
    return {{"name", tm.name ? Json(std::string(*tm.name)) : Json(nullptr)}, {"rows", rows}};
}

template <std::size_t N>
Json floats(const float (&v)[N]) {
    Json a = Json::array();
    for (float f : v) a.push_back(num(f));
    return a;
}

// A 4x4 matrix, column-major as glTF stores it.
using Matrix = std::array<double, 16>;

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

// The inverse of an affine matrix; false when it has none.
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

// Translation, rotation and scale of an affine matrix (any shear is dropped: glTF nodes hold
// TRS only). Non-finite parts leave the node without a transform.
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

double srgbToLinear(std::uint8_t c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// A file name as a relative URI: the last part of a Windows or POSIX path, with every byte
// outside the unreserved set percent-encoded.
std::string fileUri(std::string_view path) {
    std::size_t cut = path.find_last_of("/\\:");
    if (cut != std::string_view::npos) path.remove_prefix(cut + 1);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri;
    for (char ch : path) {
        const auto b = static_cast<unsigned char>(ch);
        if (std::isalnum(b) || b == '-' || b == '_' || b == '.' || b == '~') {
            uri += ch;
        } else {
            uri += '%';
            uri += kHex[b >> 4];
            uri += kHex[b & 15];
        }
    }
    return uri;
}

Json materialRecord(const model::Material& m) {
    Json textures = Json::array();
    for (const model::Texture& t : m.textures)
        textures.push_back({{"mapName", t.mapName},
                            {"mapClass", t.mapClass},
                            {"bitmap", t.bitmap},
                            {"amount", num(t.amount)},
                            {"slot", t.slot},
                            {"mapType", t.mapType},
                            {"uOffset", num(t.uOffset)},
                            {"vOffset", num(t.vOffset)},
                            {"uTiling", num(t.uTiling)},
                            {"vTiling", num(t.vTiling)},
                            {"angle", num(t.angle)},
                            {"blur", num(t.blur)},
                            {"blurOffset", num(t.blurOffset)},
                            {"noiseAmount", num(t.noiseAmount)},
                            {"noiseSize", num(t.noiseSize)},
                            {"noiseLevel", t.noiseLevel},
                            {"noisePhase", num(t.noisePhase)},
                            {"filter", t.filter},
                            {"mapChannel", t.mapChannel}});
    return {{"refNo", m.refNo},
            {"name", m.name},
            {"class", m.materialClass},
            {"ambient", rgbJson(m.ambient)},
            {"diffuse", rgbJson(m.diffuse)},
            {"specular", rgbJson(m.specular)},
            {"shine", num(m.shine)},
            {"shineStrength", num(m.shineStrength)},
            {"transparency", num(m.transparency)},
            {"wireSize", num(m.wireSize)},
            {"shading", m.shading},
            {"xpFalloff", num(m.xpFalloff)},
            {"selfIllum", num(m.selfIllum)},
            {"falloff", m.falloff},
            {"xpType", m.xpType},
            {"textures", textures},
            {"subMaterials", m.subMaterials.size()}};
}

class Writer {
public:
    Writer(const model::Model& m, const GltfOptions& options) : m_(m), options_(options) {}

    bool build(std::string& error);
    tinygltf::Model& document() { return doc_; }
    std::string warnings() const {
        std::string w;
        if (outOfRange_)
            w += "Warning: corners that refer to entries the mesh does not have were given zeros\n";
        if (nonFinite_) w += "Warning: values that are not finite numbers were written as 0\n";
        if (badNormals_) w += "Warning: normals of zero length were replaced by the face's or by +Z\n";
        return w;
    }

private:
    // Every material of the tree in order, with the index of its first glTF form.
    void collectMaterials(const std::vector<model::Material>& list) {
        for (const model::Material& mat : list) {
            materialOrder_.push_back(&mat);
            collectMaterials(mat.subMaterials);
        }
    }
    int materialFor(const model::Material* mat, bool hasUv, bool doubleSided);
    int addView(const void* data, std::size_t bytes, int target);
    int addAccessor(const void* data, std::size_t count, int componentType, int type, int target);
    int buildMesh(const model::GeomObject& g);
    float finite(float v) {
        if (std::isfinite(v)) return v;
        nonFinite_ = true;
        return 0;
    }
    int addNode(tinygltf::Node node, const model::NodeTM* tm, Json extras);

    const model::Model& m_;
    const GltfOptions& options_;
    tinygltf::Model doc_;
    std::vector<unsigned char>* bin_ = nullptr;
    std::vector<const model::Material*> materialOrder_;
    std::map<std::tuple<const model::Material*, bool, bool>, int> materialForms_;
    std::vector<const model::NodeTM*> nodeTms_;  // by node index; null for nodes without one
    std::vector<bool> geometry_;                 // by node index
    bool outOfRange_ = false, nonFinite_ = false, badNormals_ = false, tooLarge_ = false;
};

int Writer::addView(const void* data, std::size_t bytes, int target) {
    std::vector<unsigned char>& bin = *bin_;
    while (bin.size() % 4) bin.push_back(0);
    if (bin.size() + bytes > (std::size_t(1) << 32) - (std::size_t(1) << 24)) {
        tooLarge_ = true;
        return -1;
    }
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = bin.size();
    view.byteLength = bytes;
    view.target = target;
    const auto* p = static_cast<const unsigned char*>(data);
    bin.insert(bin.end(), p, p + bytes);
    doc_.bufferViews.push_back(view);
    return static_cast<int>(doc_.bufferViews.size() - 1);
}

int Writer::addAccessor(const void* data, std::size_t count, int componentType, int type, int target) {
    const std::size_t component = componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ? 2 : 4;
    const std::size_t width = type == TINYGLTF_TYPE_SCALAR ? 1 : type == TINYGLTF_TYPE_VEC2 ? 2 : 3;
    const int view = addView(data, count * component * width, target);
    if (view < 0) return -1;
    tinygltf::Accessor a;
    a.bufferView = view;
    a.componentType = componentType;
    a.type = type;
    a.count = count;
    doc_.accessors.push_back(a);
    return static_cast<int>(doc_.accessors.size() - 1);
}

int Writer::materialFor(const model::Material* mat, bool hasUv, bool doubleSided) {
    auto key = std::make_tuple(mat, hasUv, doubleSided);
    if (auto it = materialForms_.find(key); it != materialForms_.end()) return it->second;
    tinygltf::Material g;
    g.name = utf8(mat->name);
    const double alpha = std::clamp(1.0 - static_cast<double>(finite(mat->transparency)), 0.0, 1.0);
    g.pbrMetallicRoughness.baseColorFactor = {srgbToLinear(mat->diffuse.r), srgbToLinear(mat->diffuse.g),
                                              srgbToLinear(mat->diffuse.b), alpha};
    g.pbrMetallicRoughness.metallicFactor = 0;
    g.pbrMetallicRoughness.roughnessFactor = 1;
    if (alpha < 1) g.alphaMode = "BLEND";
    g.doubleSided = doubleSided;
    if (hasUv) {
        for (const model::Texture& t : mat->textures) {
            if (t.slot == 5 || t.slot == 6 || t.bitmap.empty()) continue;
            tinygltf::Image image;
            image.uri = fileUri(t.bitmap);
            image.name = utf8(t.mapName);
            doc_.images.push_back(image);
            tinygltf::Texture texture;
            texture.source = static_cast<int>(doc_.images.size() - 1);
            doc_.textures.push_back(texture);
            g.pbrMetallicRoughness.baseColorTexture.index = static_cast<int>(doc_.textures.size() - 1);
            g.pbrMetallicRoughness.baseColorTexture.texCoord = 0;
            break;
        }
    }
    g.extras = toValue(materialRecord(*mat));
    doc_.materials.push_back(std::move(g));
    const int index = static_cast<int>(doc_.materials.size() - 1);
    materialForms_[key] = index;
    return index;
}

// The attributes of a corner that make it a vertex of its own: position index, normal, texture,
// colour and channel indices, as 32-bit words.
struct CornerKeys {
    std::size_t words = 0;
    std::vector<std::uint32_t> store;  // words per unique vertex
};

std::uint64_t hashWords(const std::uint32_t* w, std::size_t n) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= w[i];
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    return h;
}

int Writer::buildMesh(const model::GeomObject& g) {
    const model::Mesh& mesh = g.mesh;
    const std::size_t faces = mesh.faces.size();
    if (faces == 0) return -1;
    const bool hasNormals = mesh.normals.size() == faces;
    const bool hasUv = !mesh.tfaces.empty();
    const bool hasColour = !mesh.cfaces.empty();
    const std::size_t channels = mesh.channels.size();
    const std::size_t words = 1 + (hasNormals ? 3 : 0) + (hasUv ? 1 : 0) + (hasColour ? 1 : 0) + channels;

    std::vector<std::uint32_t> key(words);
    auto keyOf = [&](std::size_t f, std::size_t k) {
        std::size_t w = 0;
        key[w++] = static_cast<std::uint32_t>(mesh.faces.intAt(f, k));
        if (hasNormals) {
            for (std::size_t i = 0; i < 3; ++i) {
                float v = mesh.normals.floatAt(f, 3 + 3 * k + i);
                std::uint32_t bits;
                std::memcpy(&bits, &v, 4);
                key[w++] = bits;
            }
        }
        if (hasUv) key[w++] = static_cast<std::uint32_t>(mesh.tfaces.intAt(f, k));
        if (hasColour) key[w++] = static_cast<std::uint32_t>(mesh.cfaces.intAt(f, k));
        for (const model::MappingChannel& ch : mesh.channels)
            key[w++] = f < ch.tfaces.size() ? static_cast<std::uint32_t>(ch.tfaces.intAt(f, k)) : 0xFFFFFFFFu;
    };

    // Open addressing over the unique vertices' keys; each slot holds the key's hash above its
    // vertex number, so that most probes settle without reading the keys.
    std::size_t slots = 16;
    while (slots < faces * 6) slots <<= 1;
    std::vector<std::uint64_t> table(slots, 0);
    std::vector<std::uint32_t> keys;
    std::vector<std::uint32_t> cornerVertex(faces * 3);
    std::size_t unique = 0;
    for (std::size_t f = 0; f < faces; ++f) {
        for (std::size_t k = 0; k < 3; ++k) {
            keyOf(f, k);
            const std::uint64_t h = hashWords(key.data(), words);
            const std::uint64_t tag = h & 0xFFFFFFFF00000000ull;
            std::size_t s = h & (slots - 1);
            for (;;) {
                const std::uint64_t e = table[s];
                if (e == 0) {
                    keys.insert(keys.end(), key.begin(), key.end());
                    table[s] = tag | ++unique;
                    cornerVertex[3 * f + k] = static_cast<std::uint32_t>(unique - 1);
                    break;
                }
                const std::size_t v = (e & 0xFFFFFFFFu) - 1;
                if ((e & 0xFFFFFFFF00000000ull) == tag &&
                    std::memcmp(&keys[v * words], key.data(), 4 * words) == 0) {
                    cornerVertex[3 * f + k] = static_cast<std::uint32_t>(v);
                    break;
                }
                s = (s + 1) & (slots - 1);
            }
        }
    }

    // The attributes of each unique vertex, from the first corner that made it.
    std::vector<float> position(unique * 3), normal(hasNormals ? unique * 3 : 0), uv(hasUv ? unique * 2 : 0),
        colour(hasColour ? unique * 3 : 0);
    std::vector<std::vector<float>> channelUv(channels, std::vector<float>(unique * 2));
    std::vector<bool> done(unique, false);
    auto entry = [&](const ListView& list, std::uint32_t index, std::size_t word) -> float {
        if (index >= list.size()) {
            outOfRange_ = true;
            return 0;
        }
        return finite(list.floatAt(index, word));
    };
    for (std::size_t f = 0; f < faces; ++f) {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t u = cornerVertex[3 * f + k];
            if (done[u]) continue;
            done[u] = true;
            const auto v = static_cast<std::uint32_t>(mesh.faces.intAt(f, k));
            for (std::size_t i = 0; i < 3; ++i) position[3 * u + i] = entry(mesh.vertices, v, i);
            if (hasNormals) {
                model::Vec3 n = mesh.normals.vec3(f, 3 + 3 * k);
                double len = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
                if (!(len > 1e-12) || !std::isfinite(len)) {
                    badNormals_ = true;
                    n = mesh.normals.vec3(f, 0);
                    len = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
                    if (!(len > 1e-12) || !std::isfinite(len)) n = {0, 0, 1}, len = 1;
                }
                normal[3 * u] = static_cast<float>(n.x / len);
                normal[3 * u + 1] = static_cast<float>(n.y / len);
                normal[3 * u + 2] = static_cast<float>(n.z / len);
            }
            if (hasUv) {
                const auto t = static_cast<std::uint32_t>(mesh.tfaces.intAt(f, k));
                uv[2 * u] = entry(mesh.tverts, t, 0);
                uv[2 * u + 1] = 1 - entry(mesh.tverts, t, 1);
            }
            if (hasColour) {
                const auto c = static_cast<std::uint32_t>(mesh.cfaces.intAt(f, k));
                for (std::size_t i = 0; i < 3; ++i)
                    colour[3 * u + i] = std::clamp(entry(mesh.cverts, c, i), 0.0f, 1.0f);
            }
            for (std::size_t c = 0; c < channels; ++c) {
                const model::MappingChannel& ch = mesh.channels[c];
                const std::uint32_t t =
                    f < ch.tfaces.size() ? static_cast<std::uint32_t>(ch.tfaces.intAt(f, k)) : 0xFFFFFFFFu;
                channelUv[c][2 * u] = entry(ch.tverts, t, 0);
                channelUv[c][2 * u + 1] = 1 - entry(ch.tverts, t, 1);
            }
        }
    }

    // Room for this mesh's data at once, so that the buffer is not copied as it grows.
    const std::size_t perVertex =
        12 + (hasNormals ? 12 : 0) + (hasUv ? 8 : 0) + (hasColour ? 12 : 0) + 8 * channels;
    const std::size_t needed = bin_->size() + unique * perVertex + faces * 12 + 64;
    if (needed > bin_->capacity()) bin_->reserve(std::max(needed, 2 * bin_->capacity()));

    tinygltf::Primitive base;
    base.mode = TINYGLTF_MODE_TRIANGLES;
    const int pos = addAccessor(position.data(), unique, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3,
                                TINYGLTF_TARGET_ARRAY_BUFFER);
    if (pos < 0) return -1;
    {
        tinygltf::Accessor& a = doc_.accessors[static_cast<std::size_t>(pos)];
        a.minValues.assign(3, std::numeric_limits<double>::infinity());
        a.maxValues.assign(3, -std::numeric_limits<double>::infinity());
        for (std::size_t i = 0; i < unique; ++i)
            for (std::size_t c = 0; c < 3; ++c) {
                a.minValues[c] = std::min<double>(a.minValues[c], position[3 * i + c]);
                a.maxValues[c] = std::max<double>(a.maxValues[c], position[3 * i + c]);
            }
    }
    base.attributes["POSITION"] = pos;
    if (hasNormals)
        base.attributes["NORMAL"] = addAccessor(normal.data(), unique, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                                TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER);
    // TEXCOORD_0 is the texture vertices when there are any; the channels follow in order.
    int texcoord = 0;
    if (hasUv)
        base.attributes["TEXCOORD_" + std::to_string(texcoord++)] =
            addAccessor(uv.data(), unique, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2,
                        TINYGLTF_TARGET_ARRAY_BUFFER);
    for (std::size_t c = 0; c < channels; ++c)
        base.attributes["TEXCOORD_" + std::to_string(texcoord++)] =
            addAccessor(channelUv[c].data(), unique, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2,
                        TINYGLTF_TARGET_ARRAY_BUFFER);
    if (hasColour)
        base.attributes["COLOR_0"] = addAccessor(colour.data(), unique, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                                 TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER);
    for (const auto& [name, index] : base.attributes)
        if (index < 0) return -1;

    // The faces of each material id, in the order the ids first appear.
    std::map<std::int32_t, std::vector<std::uint32_t>> byId;
    std::vector<std::int32_t> order;
    for (std::size_t f = 0; f < faces; ++f) {
        const std::int32_t id = mesh.faces.intAt(f, 3);
        auto [it, added] = byId.try_emplace(id);
        if (added) order.push_back(id);
        for (std::size_t k = 0; k < 3; ++k) it->second.push_back(cornerVertex[3 * f + k]);
    }
    const model::Material* meshMaterial =
        mesh.materialRef >= 0 && static_cast<std::size_t>(mesh.materialRef) < m_.materials.size()
            ? &m_.materials[static_cast<std::size_t>(mesh.materialRef)]
            : nullptr;
    const bool doubleSided = mesh.backfaceCull == 0;
    const bool shortIndices = unique < 65535;
    tinygltf::Mesh out;
    out.name = text(g.name);
    for (std::int32_t id : order) {
        const std::vector<std::uint32_t>& indices = byId[id];
        tinygltf::Primitive p = base;
        if (shortIndices) {
            std::vector<std::uint16_t> small(indices.begin(), indices.end());
            p.indices = addAccessor(small.data(), small.size(), TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                                    TINYGLTF_TYPE_SCALAR, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
        } else {
            p.indices = addAccessor(indices.data(), indices.size(), TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT,
                                    TINYGLTF_TYPE_SCALAR, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
        }
        if (p.indices < 0) return -1;
        // A face's material id picks a sub-material of the mesh's material (wrapping around,
        // as the ids of a multi-material do); without sub-materials every face has the material.
        if (meshMaterial) {
            const model::Material* mat = meshMaterial;
            if (!mat->subMaterials.empty()) {
                const auto n = static_cast<std::int64_t>(mat->subMaterials.size());
                mat = &mat->subMaterials[static_cast<std::size_t>(((std::int64_t(id) % n) + n) % n)];
            }
            p.material = materialFor(mat, hasUv, doubleSided);
        }
        p.extras = tinygltf::Value(tinygltf::Value::Object{{"materialId", tinygltf::Value(int(id))}});
        out.primitives.push_back(std::move(p));
    }
    doc_.meshes.push_back(std::move(out));
    return static_cast<int>(doc_.meshes.size() - 1);
}

int Writer::addNode(tinygltf::Node node, const model::NodeTM* tm, Json extras) {
    if (tm) extras["tm"] = tmJson(*tm);
    node.extras = toValue(extras);
    doc_.nodes.push_back(std::move(node));
    nodeTms_.push_back(tm);
    geometry_.push_back(extras.contains("kind") && extras["kind"] == "GEOMOBJECT");
    return static_cast<int>(doc_.nodes.size() - 1);
}

bool Writer::build(std::string& error) {
    doc_.asset.version = "2.0";
    doc_.asset.generator = std::string("ardune ") + GMF_VERSION;
    doc_.buffers.emplace_back();
    bin_ = &doc_.buffers[0].data;
    collectMaterials(m_.materials);

    // The root turns Z-up into Y-up; every object without a parent hangs from it.
    tinygltf::Node root;
    root.name = m_.scenes.empty() ? "model" : utf8(m_.scenes.front().fileName);
    root.rotation = {-kHalfSqrt2, 0, 0, kHalfSqrt2};
    Json sceneExtras = Json::array();
    for (const model::Scene& s : m_.scenes)
        sceneExtras.push_back({{"fileName", s.fileName},
                               {"firstFrame", s.firstFrame},
                               {"lastFrame", s.lastFrame},
                               {"frameSpeed", s.frameSpeed},
                               {"ticksPerFrame", s.ticksPerFrame},
                               {"background", rgbJson(s.background)},
                               {"ambient", rgbJson(s.ambient)}});
    addNode(root, nullptr, {{"version", m_.version}, {"scenes", sceneExtras}});

    std::vector<std::string> parentOf(1);  // by node; "" for none
    std::map<std::string, int> byName;     // the first node of each name
    bool usesLights = false;
    for (const model::Object& object : m_.objects) {
        tinygltf::Node node;
        const model::NodeTM* tm = nullptr;
        Json extras = Json::object();
        std::string parent;
        std::visit(
            [&](const auto& o) {
                using T = std::decay_t<decltype(o)>;
                node.name = text(o.name);
                if constexpr (std::is_same_v<T, model::GeomObject>) {
                    extras["kind"] = "GEOMOBJECT";
                    tm = &o.tm;
                    parent = text(o.parent);
                    extras["shadeVerts"] = o.shadeVerts;
                    extras["timeValue"] = o.mesh.timeValue;
                    extras["materialRef"] = o.mesh.materialRef;
                    extras["backfaceCull"] = o.mesh.backfaceCull;
                    node.mesh = buildMesh(o);
                } else if constexpr (std::is_same_v<T, model::Light>) {
                    extras["kind"] = "LIGHT";
                    tm = &o.tm;
                    tinygltf::Light light;
                    light.name = node.name;
                    light.type = "point";
                    light.color = {srgbToLinear(o.colour.r), srgbToLinear(o.colour.g),
                                   srgbToLinear(o.colour.b)};
                    light.intensity = std::max(0.0f, finite(o.intensity));
                    doc_.lights.push_back(light);
                    node.extensions["KHR_lights_punctual"] = tinygltf::Value(tinygltf::Value::Object{
                        {"light", tinygltf::Value(static_cast<int>(doc_.lights.size() - 1))}});
                    usesLights = true;
                    extras.update(Json{{"type", o.type},
                                       {"shadows", o.shadows},
                                       {"useLight", o.useLight},
                                       {"colour", rgbJson(o.colour)},
                                       {"intensity", num(o.intensity)},
                                       {"aspect", num(o.aspect)},
                                       {"attnStart", num(o.attnStart)},
                                       {"attnEnd", num(o.attnEnd)},
                                       {"tdist", num(o.tdist)},
                                       {"useFarAttenuation", o.useFarAttenuation}});
                } else if constexpr (std::is_same_v<T, model::AttachmentPt>) {
                    extras["kind"] = "GMID_ATTACHMENTPT";
                    tm = &o.tm;
                    extras["userData"] = o.userData;
                } else if constexpr (std::is_same_v<T, model::SimObject>) {
                    extras.update(Json{{"kind", "GMID_HAVOK_SIMOBJECT"},
                                       {"gravity", floats(o.gravity)},
                                       {"worldScale", num(o.worldScale)},
                                       {"simTolerance", num(o.simTolerance)},
                                       {"resolver", o.resolver},
                                       {"includeDrag", o.includeDrag},
                                       {"linearDrag", num(o.linearDrag)},
                                       {"angularDrag", num(o.angularDrag)},
                                       {"includeDeactivator", o.includeDeactivator},
                                       {"shortFreq", num(o.shortFreq)},
                                       {"longFreq", num(o.longFreq)},
                                       {"useFastSubspace", o.useFastSubspace},
                                       {"updatesPerTimestep", num(o.updatesPerTimestep)},
                                       {"numCollisionPairs", o.numCollisionPairs}});
                } else if constexpr (std::is_same_v<T, model::RBCollection>) {
                    Json lists = Json::array();
                    Json pairs = Json::array();
                    for (const auto& child : o.lists) {
                        if (const auto* found = std::get_if<model::DisabledPairList>(&child)) {
                            for (const model::DisabledPair& p : found->pairs)
                                pairs.push_back({p.first, p.second});
                            continue;
                        }
                        Json bodies = Json::array();
                        for (const model::RigidBody& b : std::get<model::RigidBodyList>(child).bodies)
                            bodies.push_back({{"name", text(b.name)},
                                              {"mass", num(b.mass)},
                                              {"elasticity", num(b.elasticity)},
                                              {"friction", num(b.friction)},
                                              {"optimizationLevel", num(b.optimizationLevel)},
                                              {"unyielding", b.unyielding},
                                              {"simulationGeometry", b.simulationGeometry},
                                              {"geometryProxy", text(b.geometryProxy)},
                                              {"useDisplayProxy", b.useDisplayProxy},
                                              {"disableCollisions", b.disableCollisions},
                                              {"inactive", b.inactive},
                                              {"displayProxy", text(b.displayProxy)},
                                              {"tm", tmJson(b.tm)},
                                              {"geoType", b.geoType},
                                              {"children", b.children}});
                        lists.push_back(bodies);
                    }
                    extras.update(Json{{"kind", "GMID_HAVOK_RBCOLLECTION"},
                                       {"numDisabledPairs", o.numDisabledPairs},
                                       {"solverType", o.solverType},
                                       {"rigidBodyLists", lists},
                                       {"disabledPairs", pairs}});
                } else if constexpr (std::is_same_v<T, model::ConstraintSolver>) {
                    Json constraints = Json::array();
                    o.forEachConstraint([&](const auto& k) {
                        using K = std::decay_t<decltype(k)>;
                        if constexpr (std::is_same_v<K, model::HingeConstraint>) {
                            constraints.push_back({{"kind", "GMID_HAVOK_HINGE_CONSTRAINT"},
                                                   {"name", text(k.name)},
                                                   {"tm", tmJson(k.tm)},
                                                   {"body1", k.body1},
                                                   {"body2", k.body2},
                                                   {"point", floats(k.point)},
                                                   {"spinAxis", floats(k.spinAxis)},
                                                   {"isLimited", k.isLimited},
                                                   {"friction", num(k.friction)},
                                                   {"angleLimits", floats(k.angleLimits)}});
                        } else if constexpr (std::is_same_v<K, model::WheelConstraint>) {
                            constraints.push_back({{"kind", "GMID_HAVOK_WHEEL_CONSTRAINT"},
                                                   {"name", text(k.name)},
                                                   {"tm", tmJson(k.tm)},
                                                   {"body1", k.body1},
                                                   {"body2", k.body2},
                                                   {"point", floats(k.point)},
                                                   {"spinAxis", floats(k.spinAxis)},
                                                   {"suspensionAxis", floats(k.suspensionAxis)},
                                                   {"suspensionLimits", floats(k.suspensionLimits)},
                                                   {"suspensionFriction", num(k.suspensionFriction)},
                                                   {"angularSpeed", num(k.angularSpeed)},
                                                   {"gain", num(k.gain)}});
                        } else if constexpr (std::is_same_v<K, model::PointToPoint>) {
                            constraints.push_back({{"kind", "GMID_HAVOK_POINTTOPOINT"},
                                                   {"name", text(k.name)},
                                                   {"tm", tmJson(k.tm)},
                                                   {"body1", k.body1},
                                                   {"body2", k.body2},
                                                   {"points", {floats(k.points[0]), floats(k.points[1])}}});
                        } else {
                            constraints.push_back(
                                {{"kind", "unknown"}, {"type", k.type}, {"version", k.version}});
                        }
                    });
                    extras.update(Json{{"kind", "GMID_HAVOK_CONSTRAINTSOLVER"},
                                       {"threshold", num(o.threshold)},
                                       {"collection", text(o.collection)},
                                       {"constraintCount", o.constraintCount},
                                       {"constraints", constraints}});
                } else if constexpr (std::is_same_v<T, model::AngularDashpot>) {
                    tm = &o.tm;
                    extras.update(Json{{"kind", "GMID_HAVOK_ANGULAR_DASHPOT"},
                                       {"body1", o.body1},
                                       {"body2", o.body2},
                                       {"strength", num(o.strength)},
                                       {"damping", num(o.damping)},
                                       {"allowInterpenetrations", o.allowInterpenetrations},
                                       {"quaternion", floats(o.quaternion)}});
                }
            },
            object);
        if (tooLarge_) break;
        const int index = addNode(std::move(node), tm, std::move(extras));
        parentOf.push_back(parent);
        if (!doc_.nodes[static_cast<std::size_t>(index)].name.empty())
            byName.try_emplace(doc_.nodes[static_cast<std::size_t>(index)].name, index);
    }
    if (tooLarge_) {
        error = "the model is too large for a .glb file (its data must stay below 4 GiB)";
        return false;
    }

    // Parents by name; a parent that is missing, the node itself or one of its descendants
    // leaves the node under the root.
    std::vector<int> parentIndex(doc_.nodes.size(), 0);
    parentIndex[0] = -1;
    for (std::size_t i = 1; i < doc_.nodes.size(); ++i) {
        if (parentOf[i].empty()) continue;
        auto it = byName.find(parentOf[i]);
        if (it == byName.end()) continue;
        int p = it->second;
        bool cycle = false;
        for (int a = p; a > 0; a = parentIndex[static_cast<std::size_t>(a)])
            if (a == static_cast<int>(i)) cycle = true;
        if (!cycle) parentIndex[i] = p;
    }
    for (std::size_t i = 1; i < doc_.nodes.size(); ++i)
        doc_.nodes[static_cast<std::size_t>(parentIndex[i])].children.push_back(static_cast<int>(i));

    // Transforms: each node's place in model space (none for geometry stored in model space,
    // unless positions are local; otherwise its transform), made relative to its parent's.
    auto placeOf = [&](std::size_t i, Matrix& place) {
        if (!nodeTms_[i] || (geometry_[i] && !options_.localPositions)) return false;
        place = worldOf(*nodeTms_[i]);
        return true;
    };
    for (std::size_t i = 1; i < doc_.nodes.size(); ++i) {
        Matrix place, parentPlace, inv;
        const bool placed = placeOf(i, place);
        const int p = parentIndex[i];
        const bool parentPlaced =
            p > 0 && placeOf(static_cast<std::size_t>(p), parentPlace) && invertAffine(parentPlace, inv);
        if (!placed && !parentPlaced) continue;
        if (!placed) place = worldOf(model::NodeTM{{}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}});
        setTransform(doc_.nodes[i], parentPlaced ? multiply(inv, place) : place);
    }

    // Every material is in the file, in the form a mesh used it or else its plain one.
    for (const model::Material* mat : materialOrder_) {
        bool used = false;
        for (const auto& [key, index] : materialForms_)
            if (std::get<0>(key) == mat) used = true;
        if (!used) materialFor(mat, true, false);
    }

    if (usesLights) doc_.extensionsUsed.push_back("KHR_lights_punctual");
    doc_.buffers[0].data.resize((bin_->size() + 3) / 4 * 4);
    if (doc_.buffers[0].data.empty()) doc_.buffers.clear();
    tinygltf::Scene scene;
    scene.name = root.name;
    scene.nodes = {0};
    doc_.scenes.push_back(scene);
    doc_.defaultScene = 0;
    return true;
}

}  // namespace

bool writeGlb(const model::Model& m, const GltfOptions& options, Glb& glb, std::string& error,
              std::string& warnings) {
    try {
        Writer w(m, options);
        if (!w.build(error)) return false;
        tinygltf::Model& doc = w.document();
        // tinygltf writes the document; the binary buffer, which it would copy three times on
        // its way into the container, stays where it is and goes to the file from here.
        std::vector<unsigned char> bin;
        if (!doc.buffers.empty()) bin.swap(doc.buffers[0].data);
        tinygltf::TinyGLTF io;
        io.SetImageWriter(nullptr, nullptr);
        std::ostringstream stream;
        if (!io.WriteGltfSceneToStream(&doc, stream, false, false)) {
            error = "the glTF library could not write the file";
            return false;
        }
        Json document = Json::parse(std::move(stream).str());
        if (!bin.empty()) document["buffers"][0] = Json{{"byteLength", bin.size()}};
        std::string json = document.dump(-1, ' ', false, Json::error_handler_t::replace);
        while (json.size() % 4) json += ' ';
        const std::size_t total = 12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size());
        auto word = [](std::string& out, std::size_t v) {
            for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
        };
        glb.head.clear();
        glb.head += "glTF";
        word(glb.head, 2);
        word(glb.head, total);
        word(glb.head, json.size());
        glb.head += "JSON";
        glb.head += json;
        if (!bin.empty()) {
            word(glb.head, bin.size());
            glb.head.append("BIN\0", 4);
        }
        glb.bin = std::move(bin);
        warnings = w.warnings();
        return true;
    } catch (const std::exception& e) {
        error = std::string("the glTF file could not be made: ") + e.what();
        return false;
    }
}

}  // namespace gltf
