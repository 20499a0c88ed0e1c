// The glTF writer: one node per object, one mesh per geometry object with one primitive per
// face material id, the materials as metallic-roughness materials, lights as
// KHR_lights_punctual, and everything glTF has no place for in extras. The document is built
// and written by tinygltf; this file only decides what goes where.
#include "gltf/gltf_writer.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>

#include "model/summary.h"
#include "platform/thread_pool.h"

namespace gltf {
namespace {

using Json = nlohmann::ordered_json;
using model::ListView;

// The format is Z-up, glTF Y-up: a turn of -90 degrees about X on the root node.
constexpr double kHalfSqrt2 = 0.70710678118654752440;

// glTF is UTF-8 throughout; names are whatever bytes the model holds. Invalid sequences become
// U+FFFD, as the JSON library's own replacement does.
std::string utf8(std::string_view bytes) {
    // The work goes lead byte by lead byte: the lead byte gives the length, the bytes behind it
    // must be continuation bytes, and the decoded code point must be one that UTF-8 allows. The
    // output can grow past the reserved size, since one bad byte becomes three.
    std::string out;
    out.reserve(bytes.size());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned c = b[i];
        // The high bits of the lead byte give the sequence's length: 0xC3 >> 5 is 6, so two bytes;
        // 0xE2 >> 4 is 14, so three. A stray continuation byte such as 0x80 fits no case and gets
        // 0, which marks it invalid.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length test comes before the continuation bytes are read, so a sequence cut off by
        // the end of the string is not read past it.
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) ok = (b[i + k] & 0xC0) == 0x80;
        if (ok && len > 1) {
            // The mask keeps the lead byte's payload: 0x7F >> 2 is 0x1F for two bytes, 0x0F for
            // three and 0x07 for four. Each further byte adds six bits.
            std::uint32_t cp = c & (0x7F >> len);
            for (std::size_t k = 1; k < len; ++k) cp = cp << 6 | (b[i + k] & 0x3F);
            // The least code point that needs each length, indexed by that length. It turns down
            // overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
            // Surrogates and values above 0x10FFFF fail in the same test.
            const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= least[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            // One replacement for one byte, and the scan goes on at the very next byte, so valid
            // text behind a broken sequence is kept: E2 82 41 gives two replacements and then "A".
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// Converts recursively into the library's own value type, the form in which extras are attached.
// Strings and keys pass through utf8() here, so the functions that build the records may put the
// model's raw bytes into them.
tinygltf::Value toValue(const Json& j) {
    switch (j.type()) {
        case Json::value_t::object: {
            tinygltf::Value::Object o;
            // Null members are left out of an object. tmJson() relies on this for a transform
            // without a name: its "name" key simply does not appear.
            for (auto it = j.begin(); it != j.end(); ++it)
                if (!it.value().is_null()) o[utf8(it.key())] = toValue(it.value());
            return tinygltf::Value(std::move(o));
        }
        case Json::value_t::array: {
            tinygltf::Value::Array a;
            // Unlike object members, null array elements are kept as empty values, so that the
            // positions of the others do not shift.
            for (const Json& e : j) a.push_back(toValue(e));
            return tinygltf::Value(std::move(a));
        }
        case Json::value_t::string:
            return tinygltf::Value(utf8(j.get<std::string>()));
        case Json::value_t::boolean:
            return tinygltf::Value(j.get<bool>());
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: {
            // The library's integer is an int, so a wider value goes out as a double: 3000000000
            // becomes 3e9 rather than wrapping to a negative number.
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

// A missing name and an empty one both come out as "". build() counts on that: an empty parent
// means none, and an empty node name is not entered in its lookup.
std::string text(const model::OptName& n) {
    return n ? utf8(*n) : std::string();
}

// An array of the three components as the model stores them. No conversion to linear is made here,
// unlike for the base colour and the light colour, so the extras keep the source values.
Json rgbJson(const model::Rgb& c) {
    return {c.r, c.g, c.b};
}

// The four rows as the model has them, the translation last. This is the untouched transform for
// the extras; the node's own transform can lose shear and is relative to the parent.
Json tmJson(const model::NodeTM& tm) {
    Json rows = Json::array();
    for (const auto& row : tm.rows) rows.push_back({num(row[0]), num(row[1]), num(row[2])});
    return {{"name", tm.name ? Json(std::string(*tm.name)) : Json(nullptr)}, {"rows", rows}};
}

// The array's length is taken from its type, so the same code serves three-component vectors,
// limits and the quaternion.
template <std::size_t N>
Json floats(const float (&v)[N]) {
    Json a = Json::array();
    for (float f : v) a.push_back(num(f));
    return a;
}

// A 4x4 matrix, column-major as glTF stores it.
using Matrix = std::array<double, 16>;

// The model's row c becomes column c of the result, so the fourth row, the translation, lands in
// m[12] to m[14]: a last row of 5, 6, 7 gives m[12] = 5, m[13] = 6, m[14] = 7. The bottom row
// stays 0, 0, 0, 1, which invertAffine() takes for granted.
Matrix worldOf(const model::NodeTM& tm) {
    Matrix m{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r) m[static_cast<std::size_t>(4 * c + r)] = tm.rows[c][r];
    m[15] = 1;
    return m;
}

// The product a * b for column vectors: b is applied first, then a. Swapping the arguments changes
// the result; build() passes the parent's inverse as a and the node's own place as b.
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
    // The letters name the upper 3x3 part row by row, a b c over d e f over g h i, while m is
    // stored by columns; hence the steps of four in the indices.
    const double a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // A matrix that flattens space has no inverse. inv is left as it was then, so the caller may
    // read it only after a true result.
    if (!std::isfinite(det) || std::fabs(det) < 1e-30) return false;
    // The adjugate divided by the determinant, written out row by row.
    const double r[9] = {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
                         (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
                         (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
    inv = {};
    // r is row-major: r[3 * row + col].
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) inv[static_cast<std::size_t>(4 * col + row)] = r[3 * row + col];
    // The inverse's translation is the old one taken through the inverted 3x3 part and negated.
    // For a scale of 2 and a translation of 4 along X it is -(0.5 * 4) = -2.
    for (int row = 0; row < 3; ++row)
        inv[static_cast<std::size_t>(12 + row)] =
            -(r[3 * row] * m[12] + r[3 * row + 1] * m[13] + r[3 * row + 2] * m[14]);
    inv[15] = 1;
    return true;
}

// Translation, rotation and scale of an affine matrix (any shear is dropped: glTF nodes hold
// TRS only). Non-finite parts leave the node without a transform.
void setTransform(tinygltf::Node& node, const Matrix& m) {
    // The test runs over all sixteen values before the node is touched, so a bad matrix cannot
    // leave it half set.
    for (double v : m)
        if (!std::isfinite(v)) return;
    double col[3][3];
    double s[3];
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) col[c][r] = m[static_cast<std::size_t>(4 * c + r)];
        s[c] = std::sqrt(col[c][0] * col[c][0] + col[c][1] * col[c][1] + col[c][2] * col[c][2]);
    }
    // A negative determinant means that the matrix mirrors, which a quaternion cannot express. The
    // mirroring is put into the X scale and leaves a pure rotation: diag(1, 1, -1) has scales 1,
    // 1, 1 and determinant -1, so s[0] becomes -1, the divided columns become diag(-1, 1, -1), and
    // that is a half turn about Y.
    const double det = col[0][0] * (col[1][1] * col[2][2] - col[2][1] * col[1][2]) -
                       col[1][0] * (col[0][1] * col[2][2] - col[2][1] * col[0][2]) +
                       col[2][0] * (col[0][1] * col[1][2] - col[1][1] * col[0][2]);
    if (det < 0) s[0] = -s[0];
    node.translation = {m[12], m[13], m[14]};
    bool rotates = true;
    for (int c = 0; c < 3; ++c) {
        // A column of almost no length has no direction to divide out. Its scale is still written,
        // but the node then gets no rotation, as the three axes are no longer known.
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
    // The quaternion part with the largest share is found first by a square root and the others
    // are divided by it. Choosing the branch by the trace and the largest diagonal entry keeps the
    // divisor t away from zero.
    const double trace = m00 + m11 + m22;
    double x, y, z, w;
    if (trace > 0) {
        const double t = std::sqrt(trace + 1) * 2;
        w = t / 4;
        x = (col[1][2] - col[2][1]) / t;
        y = (col[2][0] - col[0][2]) / t;
        z = (col[0][1] - col[1][0]) / t;
    } else if (m00 > m11 && m00 > m22) {
        // Taken by a half turn about X, for example: the diagonal is 1, -1, -1, so t = sqrt(4) * 2
        // = 4, which gives x = 1 and w = 0. The first branch would have divided by the root of a
        // trace plus one of 0.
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
    // Under shear the columns have unit length but are not perpendicular, and the four parts need
    // not have length 1 then. glTF requires a unit quaternion, so they are divided by their
    // length; if that is not usable, the node keeps its translation and scale alone.
    const double n = std::sqrt(x * x + y * y + z * z + w * w);
    if (!(n > 0) || !std::isfinite(n)) return;
    node.rotation = {x / n, y / n, z / n, w / n};
}

// The sRGB transfer curve, since glTF's colour factors and light colours are linear. A byte of 128
// is about 0.502 and becomes about 0.216; bytes up to 10 lie on the straight part near black.
double srgbToLinear(std::uint8_t c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// A file name as a relative URI: the last part of a Windows or POSIX path, with every byte
// outside the unreserved set percent-encoded.
std::string fileUri(std::string_view path) {
    // The colon counts as a separator too, for a drive without a slash: "C:wood.tga" gives
    // "wood.tga". A path without any separator is used whole.
    std::size_t cut = path.find_last_of("/\\:");
    if (cut != std::string_view::npos) path.remove_prefix(cut + 1);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri;
    for (char ch : path) {
        // The cast matters: std::isalnum is undefined for negative values, which a plain char can
        // hold for bytes above 127.
        const auto b = static_cast<unsigned char>(ch);
        if (std::isalnum(b) || b == '-' || b == '_' || b == '.' || b == '~') {
            uri += ch;
        } else {
            // The byte as two hex digits, high half first: a space, 0x20, becomes %20, so
            // "C:\\maps\\old wood.tga" ends up as "old%20wood.tga".
            uri += '%';
            uri += kHex[b >> 4];
            uri += kHex[b & 15];
        }
    }
    return uri;
}

// The material's full record for the extras, including the values that materialFor() has no glTF
// field for. Sub-materials are only counted here, because each of them becomes a glTF material
// with a record of its own.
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

// Builds one document: build() is called once, then document(), binary() and warnings() give the
// results. Meshes put their bytes into bin_ and their views into doc_, and the views refer to
// buffer 0, a placeholder without data. The model and the options are held by reference, and nodes
// and materials are remembered by pointers into the model, so both must outlive the writer and
// stay unchanged.
class Writer {
public:
    Writer(const model::Model& m, const GltfOptions& options) : m_(m), options_(options) {}

    // Appends to doc_ and to the lists beside it without clearing them, so a second call would add
    // everything again. On false, error holds the reason and the document is incomplete.
    bool build(std::string& error);
    tinygltf::Model& document() { return doc_; }
    Buffer& binary() { return bin_; }
    // One line for each kind of problem, however often it came up, because only flags are kept. It
    // is complete once build() has returned.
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
        // Depth first, with a material before its sub-materials. Only the order is recorded; the
        // glTF materials are made later by materialFor(). The pointers hold as long as the model's
        // vectors are not changed.
        for (const model::Material& mat : list) {
            materialOrder_.push_back(&mat);
            collectMaterials(mat.subMaterials);
        }
    }
    // glTF keeps the texture reference and the double-sided flag in the material, while here both
    // depend on the mesh. So one model material can become up to four glTF materials, one for each
    // combination in use, and the index of the matching one is returned.
    int materialFor(const model::Material* mat, bool hasUv, bool doubleSided);
    // A view of count elements at offset in the binary buffer (already written there) and its
    // accessor.
    int addAccessor(std::size_t offset, std::size_t count, int componentType, int type, int target);
    // Returns the index of the new mesh, or -1 for none, which is also what the library uses for a
    // node without a mesh. -1 covers both a mesh without faces and data that is too large;
    // tooLarge_ tells the two apart.
    int buildMesh(const model::GeomObject& g);
    // For single values such as transparency and intensity. The vertex loops have their own form
    // of this, which collects the flag for a whole part first.
    float finite(float v) {
        if (std::isfinite(v)) return v;
        nonFinite_ = true;
        return 0;
    }
    // Adds to doc_.nodes, nodeTms_ and geometry_ together. The three share one index, so nodes
    // must not be added in any other way.
    int addNode(tinygltf::Node node, const model::NodeTM* tm, Json extras);

    const model::Model& m_;
    const GltfOptions& options_;
    tinygltf::Model doc_;
    Buffer bin_;  // the binary chunk; the document's buffer holds no data
    // Used at the end of build() to find the materials that no mesh took.
    std::vector<const model::Material*> materialOrder_;
    // Material, has texture coordinates, double-sided: the key of each form made so far, with its
    // index in doc_.materials.
    std::map<std::tuple<const model::Material*, bool, bool>, int> materialForms_;
    std::vector<const model::NodeTM*> nodeTms_;  // by node index; null for nodes without one
    std::vector<bool> geometry_;                 // by node index
    // Set from the worker threads too.
    std::atomic<bool> outOfRange_ = false, nonFinite_ = false, badNormals_ = false;
    // Set by buildMesh() on the calling thread, so it need not be atomic. It makes build() stop
    // and fail.
    bool tooLarge_ = false;
};

// Makes one buffer view for each accessor, starting exactly at offset, with the elements packed
// without gaps. Only the kinds used here are told apart: unsigned short is 2 bytes and everything
// else 4; scalar and VEC2 are recognised and everything else counts as VEC3. Another kind needs
// its size added here first.
int Writer::addAccessor(std::size_t offset, std::size_t count, int componentType, int type, int target) {
    const std::size_t component = componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ? 2 : 4;
    const std::size_t width = type == TINYGLTF_TYPE_SCALAR ? 1 : type == TINYGLTF_TYPE_VEC2 ? 2 : 3;
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = offset;
    // For 24 positions, VEC3 of floats, this is 24 * 4 * 3 = 288 bytes.
    view.byteLength = count * component * width;
    view.target = target;
    doc_.bufferViews.push_back(view);
    tinygltf::Accessor a;
    a.bufferView = static_cast<int>(doc_.bufferViews.size() - 1);
    a.componentType = componentType;
    a.type = type;
    a.count = count;
    doc_.accessors.push_back(a);
    return static_cast<int>(doc_.accessors.size() - 1);
}

int Writer::materialFor(const model::Material* mat, bool hasUv, bool doubleSided) {
    auto key = std::make_tuple(mat, hasUv, doubleSided);
    // A form made before is shared, so meshes and primitives with the same material and needs
    // point to one glTF material.
    if (auto it = materialForms_.find(key); it != materialForms_.end()) return it->second;
    tinygltf::Material g;
    g.name = utf8(mat->name);
    // Transparency turned into opacity and kept in glTF's range: 0.25 gives 0.75, and 1.25 gives
    // 0. A value that is not finite counts as 0, so the material stays opaque and a warning is
    // noted.
    const double alpha = std::clamp(1.0 - static_cast<double>(finite(mat->transparency)), 0.0, 1.0);
    g.pbrMetallicRoughness.baseColorFactor = {srgbToLinear(mat->diffuse.r), srgbToLinear(mat->diffuse.g),
                                              srgbToLinear(mat->diffuse.b), alpha};
    // Both factors are 1 by default in glTF, which would show the surface as bare metal. 0 and 1
    // make it a matt, non-metallic one.
    g.pbrMetallicRoughness.metallicFactor = 0;
    g.pbrMetallicRoughness.roughnessFactor = 1;
    // Without BLEND the alpha would be ignored, as the default mode is opaque.
    if (alpha < 1) g.alphaMode = "BLEND";
    g.doubleSided = doubleSided;
    // A texture needs TEXCOORD_0 to be the mesh's own texture vertices, and buildMesh() arranges
    // that exactly when hasUv is true. Without them the form goes without a texture, though its
    // record in the extras still lists them.
    if (hasUv) {
        for (const model::Texture& t : mat->textures) {
            // The first texture that names a bitmap and is not in slot 5 or 6 becomes the base
            // colour texture. The others are found only in the extras.
            if (t.slot == 5 || t.slot == 6 || t.bitmap.empty()) continue;
            tinygltf::Image image;
            // The image is a reference to a file by its bare name; no pixels are read or embedded.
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
    // Every form carries the complete record, so nothing of the model's material depends on which
    // form a reader looks at.
    g.extras = toValue(materialRecord(*mat));
    doc_.materials.push_back(std::move(g));
    const int index = static_cast<int>(doc_.materials.size() - 1);
    materialForms_[key] = index;
    return index;
}

// Parts of [0, n) for the worker pool: a few for each thread, none smaller than kGrain items;
// one part when n is small.
constexpr std::size_t kGrain = 1 << 14;
std::size_t partsFor(std::size_t n) {
    // With 8 workers the limit is 32 parts; 100000 items give 100000 / 16384 = 6 parts, and fewer
    // than 16384 give 0, which is raised to 1.
    const std::size_t most = std::size_t(gmf::workerCount()) * 4;
    return std::max<std::size_t>(1, std::min(most, n / kGrain));
}

// Runs work(part, begin, end) for each of parts parts of [0, n), as tasks of the process's worker
// pool with the calling thread among them; a single part on this thread.
void forEachPart(std::size_t parts, std::size_t n,
                 const std::function<void(std::size_t, std::size_t, std::size_t)>& work) {
    // Also the path for n = 0, where work is still called once with an empty range.
    if (parts <= 1) {
        work(0, 0, n);
        return;
    }
    gmf::TaskGroup group;
    // Neighbouring parts share a bound, so the ranges cover [0, n) without gap or overlap: 10
    // items in 3 parts are [0, 3), [3, 6) and [6, 10). The same parts and n give the same ranges
    // each time, which the count-then-write passes below depend on.
    for (std::size_t p = 0; p < parts; ++p)
        group.run([&work, p, parts, n] { work(p, n * p / parts, n * (p + 1) / parts); });
    // The tasks hold a reference to work, so the function must not return before they are done.
    group.wait();
}

// Mixes the words one after another, so their order counts. The final shift brings high bits down
// into the low ones; firstOfEqualCorners() uses the top bits for the bucket and the low bits for
// the slot. Different keys may share a hash, so equality must still be checked on the keys.
std::uint64_t hashWords(const std::uint32_t* w, std::size_t n) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= w[i];
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    return h;
}

// A copy rather than a store through a float pointer, as the target is raw bytes. The bytes go out
// in the processor's own order, which is glTF's on a little-endian machine.
void putFloat(unsigned char* at, float v) {
    std::memcpy(at, &v, 4);
}

// The corners of a mesh and the attributes that make a corner a vertex of its own: position
// index, normal, texture, colour and channel indices, as 32-bit words.
struct Corners {
    // Normals count only when there is one record for each face, since they are looked up by face.
    // words is the key's length: with normals, texture vertices, no colours and one channel it is
    // 1 + 3 + 1 + 0 + 1 = 6.
    explicit Corners(const model::Mesh& m)
        : mesh(m),
          hasNormals(m.normals.size() == m.faces.size()),
          hasUv(!m.tfaces.empty()),
          hasColour(!m.cfaces.empty()),
          words(1 + (hasNormals ? 3 : 0) + (hasUv ? 1 : 0) + (hasColour ? 1 : 0) + m.channels.size()) {}

    // Corner c's words into key (words of them).
    void keyOf(std::size_t c, std::uint32_t* key) const {
        // Corners are numbered through the faces, three to each: corner 7 is corner 1 of face 2.
        // The words written below must match the sum in the constructor, for callers size the key
        // by it.
        const std::size_t f = c / 3, k = c % 3;
        std::size_t w = 0;
        // The index is compared, not the position itself, so two entries with equal coordinates
        // stay separate vertices.
        key[w++] = static_cast<std::uint32_t>(mesh.faces.intAt(f, k));
        if (hasNormals) {
            for (std::size_t i = 0; i < 3; ++i) {
                // A normal record starts with the face's normal in words 0 to 2, followed by three
                // words for each corner, so corner 1 starts at word 6. The bits are compared, not
                // the values: 0 and -0 make different vertices.
                const float v = mesh.normals.floatAt(f, 3 + 3 * k + i);
                std::memcpy(&key[w++], &v, 4);
            }
        }
        if (hasUv) key[w++] = static_cast<std::uint32_t>(mesh.tfaces.intAt(f, k));
        if (hasColour) key[w++] = static_cast<std::uint32_t>(mesh.cfaces.intAt(f, k));
        for (const model::MappingChannel& ch : mesh.channels) key[w++] = channelIndex(ch, f, k);
    }
    static std::uint32_t channelIndex(const model::MappingChannel& ch, std::size_t f, std::size_t k) {
        // A channel may have fewer faces than the mesh. The largest index stands in for the
        // missing ones: they compare equal to each other, and buildMesh() finds the index outside
        // the list and writes the replacement values.
        return f < ch.tfaces.size() ? static_cast<std::uint32_t>(ch.tfaces.intAt(f, k)) : 0xFFFFFFFFu;
    }

    // Members are initialised in the order of their declaration, and words is computed from the
    // flags and the mesh, so it must stay last.
    const model::Mesh& mesh;
    const bool hasNormals, hasUv, hasColour;
    const std::size_t words;
};

// Which corner each corner shares its vertex with: the first corner of the mesh with the same
// attributes (itself for the first). The corners are spread over buckets by their hash, so that
// equal corners meet in one bucket, each bucket's corners in corner order; each bucket is an
// open-addressing table of its own, on a thread of its own. Every part writes only runs of its
// own, never the cache lines of another.
std::vector<std::uint32_t> firstOfEqualCorners(const Corners& corners) {
    // Four steps: hash each corner and count the buckets, turn the counts into places, sort the
    // corners into their buckets, then look for equal ones within each bucket. For the result,
    // first[c] <= c holds, and the corner it names is its own first.
    const std::size_t n = corners.mesh.faces.size() * 3;
    const std::size_t words = corners.words;
    const std::size_t parts = partsFor(n);
    // The least power of two that is at least four times the parts: 6 parts ask for 24, so bits is
    // 5 and there are 32 buckets. More buckets than parts even out the work when some are fuller.
    unsigned bits = 0;
    while ((std::size_t(1) << bits) < parts * 4) ++bits;
    const std::size_t buckets = std::size_t(1) << bits;
    auto bucketOf = [bits](std::uint64_t h) {
        // The top bits choose the bucket, and the low bits choose the slot in its table. With the
        // same bits for both, the corners of a bucket would crowd into the same slots. No bits at
        // all is a case of its own, as a shift by 64 is undefined.
        return bits == 0 ? std::size_t(0) : std::size_t(h >> (64 - bits));
    };

    std::vector<std::uint64_t> hash(n);
    // One row of counters for each part, so the threads can count without locking.
    std::vector<std::size_t> counts(parts * buckets, 0);  // of each part, by bucket
    forEachPart(parts, n, [&](std::size_t part, std::size_t begin, std::size_t end) {
        std::vector<std::uint32_t> key(words);
        std::size_t* mine = &counts[part * buckets];
        for (std::size_t c = begin; c < end; ++c) {
            corners.keyOf(c, key.data());
            hash[c] = hashWords(key.data(), words);
            ++mine[bucketOf(hash[c])];
        }
    });
    // Each bucket's corners, part after part: where each part's run begins.
    std::vector<std::size_t> bucketStart(buckets + 1, 0);
    // A running sum, buckets outside and parts inside, replaces each count by the place where that
    // part's run starts. With counts 3 and 2 for bucket 0 and 1 and 4 for bucket 1, the starts are
    // 0, 3, 5 and 6, and bucketStart becomes 0, 5, 10.
    for (std::size_t b = 0, at = 0; b < buckets; ++b) {
        bucketStart[b] = at;
        for (std::size_t part = 0; part < parts; ++part) {
            const std::size_t count = counts[part * buckets + b];
            counts[part * buckets + b] = at;
            at += count;
        }
        bucketStart[b + 1] = at;
    }
    // The corners in bucket order, with their hashes; where each corner went.
    std::vector<std::uint32_t> order(n), placeOf(n);
    std::vector<std::uint64_t> orderedHash(n);
    // Must split the corners exactly as the counting pass did, or the runs would overlap. Parts
    // and corners both go upwards, so each bucket holds its corners in rising order; the search
    // below needs that to find the first one.
    forEachPart(parts, n, [&](std::size_t part, std::size_t begin, std::size_t end) {
        std::size_t* next = &counts[part * buckets];
        for (std::size_t c = begin; c < end; ++c) {
            const std::size_t i = next[bucketOf(hash[c])]++;
            order[i] = static_cast<std::uint32_t>(c);
            orderedHash[i] = hash[c];
            placeOf[c] = static_cast<std::uint32_t>(i);
        }
    });
    hash = {};

    // The first equal corner of each place in bucket order.
    std::vector<std::uint32_t> firstAt(n);
    // As many parts as items, so each bucket is a task of its own. The tables and keys are kept
    // across the buckets of a range to save allocations.
    forEachPart(buckets, buckets, [&](std::size_t, std::size_t from, std::size_t to) {
        std::vector<std::uint32_t> table, key(words), other(words);
        for (std::size_t b = from; b < to; ++b) {
            const std::size_t start = bucketStart[b], size = bucketStart[b + 1] - start;
            // A power of two, for the mask, and at least twice the bucket's size: 100 corners get
            // 256 slots. So at least half of the slots stay empty and each search ends.
            std::size_t slots = 16;
            while (slots < size * 2) slots <<= 1;
            table.assign(slots, 0);  // the place in the bucket + 1; 0 for an empty slot
            for (std::size_t j = 0; j < size; ++j) {
                const std::uint64_t h = orderedHash[start + j];
                bool keyRead = false;
                // Linear probing: from the slot the hash names, step by step and around the end,
                // up to an equal corner or an empty slot.
                for (std::size_t s = h & (slots - 1);; s = (s + 1) & (slots - 1)) {
                    const std::uint32_t e = table[s];
                    if (e == 0) {
                        // An empty slot means that no earlier corner is equal, so this one is the
                        // first of its kind and stands for itself.
                        table[s] = static_cast<std::uint32_t>(j + 1);
                        firstAt[start + j] = order[start + j];
                        break;
                    }
                    // The stored hashes are compared first, as they lie close together, while the
                    // keys have to be fetched from the mesh's lists.
                    if (orderedHash[start + e - 1] != h) continue;
                    // The corner's own key is read at the first equal hash and then kept for the
                    // rest of the probing.
                    if (!keyRead) corners.keyOf(order[start + j], key.data()), keyRead = true;
                    corners.keyOf(order[start + e - 1], other.data());
                    // Decides by the full key, because two different corners can have the same
                    // 64-bit hash.
                    if (std::memcmp(key.data(), other.data(), 4 * words) == 0) {
                        // The entry in the table came earlier in corner order, so it is the
                        // smallest corner with these attributes.
                        firstAt[start + j] = order[start + e - 1];
                        break;
                    }
                }
            }
        }
    });
    orderedHash = {};
    order = {};
    std::vector<std::uint32_t> first(n);
    forEachPart(parts, n, [&](std::size_t, std::size_t begin, std::size_t end) {
        // Takes the results from bucket order back to corner order.
        for (std::size_t c = begin; c < end; ++c) first[c] = firstAt[placeOf[c]];
    });
    return first;
}

// The faces of each material id: the ids in the order they first appear, and each face's place
// among them. An open-addressing table, as a mesh may have as many ids as faces.
struct FaceIds {
    explicit FaceIds(const ListView& faces) : slotOfFace(faces.size()) {
        std::size_t slots = 16;
        // An entry holds the slot plus one in the upper 32 bits and the id in the lower 32. So id
        // 0 in slot 0 is 1 << 32 and not mistaken for empty, and id -1 in slot 2 is 0x3FFFFFFFF.
        std::vector<std::uint64_t> table(slots, 0);  // slot + 1 above the id's bits; 0 empty
        std::int32_t lastId = 0;
        std::uint32_t lastSlot = 0;
        for (std::size_t f = 0; f < faces.size(); ++f) {
            const std::int32_t id = faces.intAt(f, 3);
            // Faces with the same id usually come in runs, so the table is asked only when the id
            // changes. The first face always asks, since lastId starts at 0 and 0 may be a real
            // id.
            if (f == 0 || id != lastId) {
                // Done before the insertion, so the table is never more than half full and a
                // search always meets an empty slot. The eighth id fits; the next lookup after it
                // grows 16 slots to 32. Places depend on the table's size, so the ids are all
                // entered anew, with the slots they had.
                if (ids.size() * 2 >= slots) {  // grown, the ids put in again
                    slots *= 2;
                    table.assign(slots, 0);
                    for (std::size_t i = 0; i < ids.size(); ++i)
                        insert(table, slots, ids[i], std::uint32_t(i));
                }
                // The next free slot is offered; getting it back means that the id is new, and ids
                // and faceCount grow together. Otherwise the answer is the slot of an earlier
                // face.
                lastSlot = insert(table, slots, id, static_cast<std::uint32_t>(ids.size()));
                if (lastSlot == ids.size()) {
                    ids.push_back(id);
                    faceCount.push_back(0);
                }
                lastId = id;
            }
            slotOfFace[f] = lastSlot;
            ++faceCount[lastSlot];
        }
    }
    // The id's slot, with fresh as its slot when it is not in the table yet.
    static std::uint32_t insert(std::vector<std::uint64_t>& table, std::size_t slots, std::int32_t id,
                                std::uint32_t fresh) {
        const auto bits = static_cast<std::uint32_t>(id);
        // The multiplication wraps at 32 bits by design, and the mask keeps the low bits, so slots
        // must be a power of two.
        for (std::size_t s = (bits * 0x9E3779B9u) & (slots - 1);; s = (s + 1) & (slots - 1)) {
            if (table[s] == 0) {
                table[s] = (std::uint64_t(fresh) + 1) << 32 | bits;
                return fresh;
            }
            if (static_cast<std::uint32_t>(table[s]) == bits)
                return static_cast<std::uint32_t>((table[s] >> 32) - 1);
        }
    }

    std::vector<std::int32_t> ids;
    std::vector<std::size_t> faceCount;     // by slot
    std::vector<std::uint32_t> slotOfFace;  // by face
};

// First equal corners are merged into vertices, then the place of each view is fixed, then the
// threads fill the buffer, and last the accessors and primitives are entered in the document. The
// sizes are checked before the buffer grows, so a mesh that is too large leaves both bin_ and doc_
// as they were.
int Writer::buildMesh(const model::GeomObject& g) {
    const model::Mesh& mesh = g.mesh;
    const std::size_t faces = mesh.faces.size();
    if (faces == 0) return -1;
    const Corners corners(mesh);
    const bool hasNormals = corners.hasNormals, hasUv = corners.hasUv, hasColour = corners.hasColour;
    const std::size_t channels = mesh.channels.size();
    const std::size_t n = faces * 3;
    if (n >= 0xFFFFFFFFu) {  // corners are counted in 32 bits; the file could not hold them anyway
        tooLarge_ = true;
        return -1;
    }

    // Which corners share a vertex, and how many vertices there are.
    const std::vector<std::uint32_t> first = firstOfEqualCorners(corners);
    std::vector<std::uint32_t> cornerVertex(n);
    // The same parts are used for counting and for numbering the vertices below.
    const std::size_t parts = partsFor(n);
    std::vector<std::size_t> partVertices(parts + 1, 0);
    forEachPart(parts, n, [&](std::size_t part, std::size_t begin, std::size_t end) {
        std::size_t count = 0;
        // A corner that is its own first makes a vertex. The count goes to part + 1, so that the
        // sum below gives the number of each part's first vertex: counts of 5, 3 and 4 become 0,
        // 5, 8, 12, and the last is the total.
        for (std::size_t c = begin; c < end; ++c) count += first[c] == c;
        partVertices[part + 1] = count;
    });
    for (std::size_t p = 0; p < parts; ++p) partVertices[p + 1] += partVertices[p];
    const std::size_t unique = partVertices[parts];

    // The faces of each material id, in the order the ids first appear.
    const FaceIds ids(mesh.faces);
    const std::vector<std::int32_t>& order = ids.ids;
    const std::vector<std::size_t>& idFaces = ids.faceCount;
    // With fewer than 65535 vertices the largest index is 65533, clear of 65535, which glTF does
    // not allow as a 16-bit index.
    const bool shortIndices = unique < 65535;
    const std::size_t indexBytes = shortIndices ? 2 : 4;

    // The mesh's views in the binary buffer, each on a 4-byte boundary after zeros.
    std::vector<std::pair<std::size_t, std::size_t>> padding;  // from, to
    std::size_t at = bin_.size();
    // Only reckons, it writes nothing: with at = 10, a view of 6 bytes is placed at 12, the gap
    // from 10 to 12 is noted, and at becomes 18.
    auto place = [&](std::size_t bytes) {
        const std::size_t aligned = (at + 3) / 4 * 4;
        if (aligned != at) padding.emplace_back(at, aligned);
        at = aligned + bytes;
        return aligned;
    };
    const std::size_t positionAt = place(unique * 12);
    const std::size_t normalAt = hasNormals ? place(unique * 12) : 0;
    const std::size_t uvAt = hasUv ? place(unique * 8) : 0;
    std::vector<std::size_t> channelAt(channels);
    for (std::size_t& c : channelAt) c = place(unique * 8);
    const std::size_t colourAt = hasColour ? place(unique * 12) : 0;
    std::vector<std::size_t> indicesAt(order.size());
    for (std::size_t s = 0; s < order.size(); ++s) indicesAt[s] = place(idFaces[s] * 3 * indexBytes);
    // Brings the end to a multiple of four as well. writeGlb() adds no padding to the binary
    // chunk, whose length the container wants so aligned.
    place(0);
    // The container counts its length in 32 bits. The limit stays 16 MiB below 4 GiB to leave room
    // for the JSON text and the headers.
    if (at > (std::size_t(1) << 32) - (std::size_t(1) << 24)) {
        tooLarge_ = true;
        return -1;
    }
    // May move the storage, so the pointer is taken afterwards. The new bytes are not initialised:
    // the gaps are zeroed here, and the loops below must fill each view completely.
    bin_.grow(at);
    unsigned char* bin = bin_.data();
    for (const auto& [from, to] : padding) std::memset(bin + from, 0, to - from);

    // Vertices are numbered in the order of the corners that make them; the other corners take
    // their first corner's vertex, numbered by then (it comes before them).
    std::vector<std::uint32_t> cornerOf(unique);  // the corner that made each vertex
    forEachPart(parts, n, [&](std::size_t part, std::size_t begin, std::size_t end) {
        // Each part begins at its own first vertex number, so the parts number without waiting for
        // each other and the result does not depend on how many there are.
        std::size_t u = partVertices[part];
        for (std::size_t c = begin; c < end; ++c) {
            if (first[c] != c) continue;
            cornerVertex[c] = static_cast<std::uint32_t>(u);
            cornerOf[u++] = static_cast<std::uint32_t>(c);
        }
    });
    // A pass of its own, because a corner's first one may lie in another part, and its number has
    // to be written by then.
    forEachPart(parts, n, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t c = begin; c < end; ++c)
            if (first[c] != c) cornerVertex[c] = cornerVertex[first[c]];
    });

    // Each vertex's attributes from the corner that made it, written in place, one attribute at a
    // time: the entries lie anywhere in the input's lists, and a short loop of independent loads
    // lets the processor wait on many of them at once. The positions' bounds on the way.
    const std::size_t vertexParts = partsFor(unique);
    std::vector<std::array<double, 6>> bounds(vertexParts);
    forEachPart(vertexParts, unique, [&](std::size_t part, std::size_t begin, std::size_t end) {
        // Plain flags for this part, passed on to the shared atomics once at the end, so the
        // threads do not contend for them in the inner loops.
        bool outOfRange = false, nonFinite = false, badNormals = false;
        auto entry = [&](const ListView& list, std::uint32_t index, std::size_t word) -> float {
            // Negative indices are caught too: cast to unsigned, -1 is 4294967295, beyond any list
            // here.
            if (index >= list.size()) {
                outOfRange = true;
                return 0;
            }
            const float v = list.floatAt(index, word);
            if (std::isfinite(v)) return v;
            nonFinite = true;
            return 0;
        };
        // For each vertex, the index into list that its corner's index list gives (3 per face).
        auto gather = [&](const ListView& list, auto indexOf, std::size_t at, std::size_t width, bool flipV,
                          bool clamp) {
            for (std::size_t u = begin; u < end; ++u) {
                const std::size_t c = cornerOf[u];
                const std::uint32_t index = indexOf(c / 3, c % 3);
                for (std::size_t i = 0; i < width; ++i) {
                    float v = entry(list, index, i);
                    // glTF counts V from the top of the image: 0.25 becomes 0.75. The flip comes
                    // after the replacement of missing entries, so such a corner ends with V = 1.
                    if (flipV && i == 1) v = 1 - v;
                    if (clamp) v = std::clamp(v, 0.0f, 1.0f);
                    putFloat(bin + at + 4 * (width * u + i), v);
                }
            }
        };
        auto listIndex = [](const ListView& faceList) {
            // The returned function keeps a reference to the list, so it may be given only lists
            // that outlive the call, as the mesh's own do.
            return [&faceList](std::size_t f, std::size_t k) {
                return static_cast<std::uint32_t>(faceList.intAt(f, k));
            };
        };
        gather(mesh.vertices, listIndex(mesh.faces), positionAt, 3, false, false);
        std::array<double, 6> box = {
            std::numeric_limits<double>::infinity(),  std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity(),  -std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
        // Reads back what was written instead of the input, so the bounds describe exactly the
        // stored floats, replaced values included. glTF requires them for positions.
        for (std::size_t u = begin; u < end; ++u)
            for (std::size_t i = 0; i < 3; ++i) {
                float p;
                std::memcpy(&p, bin + positionAt + 12 * u + 4 * i, 4);
                box[i] = std::min<double>(box[i], p);
                box[3 + i] = std::max<double>(box[3 + i], p);
            }
        bounds[part] = box;
        if (hasNormals) {
            for (std::size_t u = begin; u < end; ++u) {
                const std::size_t c = cornerOf[u], f = c / 3, k = c % 3;
                model::Vec3 nv = mesh.normals.vec3(f, 3 + 3 * k);
                // Computed in double, where the squares of large floats do not overflow. The test
                // is written as a negated "greater than" so that a NaN length fails it as well.
                double len = std::sqrt(double(nv.x) * nv.x + double(nv.y) * nv.y + double(nv.z) * nv.z);
                if (!(len > 1e-12) || !std::isfinite(len)) {
                    badNormals = true;
                    // The fallback goes in steps: the corner's normal, then the face's at word 0,
                    // then +Z. The flag is set as soon as the corner's own normal is unusable.
                    nv = mesh.normals.vec3(f, 0);
                    len = std::sqrt(double(nv.x) * nv.x + double(nv.y) * nv.y + double(nv.z) * nv.z);
                    if (!(len > 1e-12) || !std::isfinite(len)) nv = {0, 0, 1}, len = 1;
                }
                // Divided by the length because glTF asks for unit normals.
                putFloat(bin + normalAt + 12 * u, static_cast<float>(nv.x / len));
                putFloat(bin + normalAt + 12 * u + 4, static_cast<float>(nv.y / len));
                putFloat(bin + normalAt + 12 * u + 8, static_cast<float>(nv.z / len));
            }
        }
        if (hasUv) gather(mesh.tverts, listIndex(mesh.tfaces), uvAt, 2, true, false);
        for (std::size_t ch = 0; ch < channels; ++ch) {
            const model::MappingChannel& channel = mesh.channels[ch];
            gather(
                channel.tverts,
                [&channel](std::size_t f, std::size_t k) { return Corners::channelIndex(channel, f, k); },
                channelAt[ch], 2, true, false);
        }
        // Colours are limited to 0 to 1 and otherwise go out as stored, without the sRGB
        // conversion that the materials get.
        if (hasColour) gather(mesh.cverts, listIndex(mesh.cfaces), colourAt, 3, false, true);
        if (outOfRange) outOfRange_ = true;
        if (nonFinite) nonFinite_ = true;
        if (badNormals) badNormals_ = true;
    });

    // The index lists, one for each material id: each part of the faces writes its faces of an
    // id after those of the parts before it (one part when there are very many ids).
    const std::size_t slots = order.size();
    // There is a counter for each pair of part and id, and this keeps them to about four million:
    // 300000 ids in 20 parts would need 6000000, so a single part does the work.
    const std::size_t indexParts = slots * partsFor(faces) <= (std::size_t(1) << 22) ? partsFor(faces) : 1;
    // Holds face counts at first and byte offsets into the binary buffer after the loop below.
    std::vector<std::size_t> nextIndex(indexParts * slots, 0);
    forEachPart(indexParts, faces, [&](std::size_t part, std::size_t begin, std::size_t end) {
        std::size_t* mine = &nextIndex[part * slots];
        for (std::size_t f = begin; f < end; ++f) ++mine[ids.slotOfFace[f]];
    });
    // Turns counts into offsets: if part 0 has 10 faces of an id and indices take 2 bytes, part 1
    // starts 10 * 3 * 2 = 60 bytes later. The faces of an id thus keep the mesh's order.
    for (std::size_t s = 0; s < slots; ++s) {
        std::size_t to = indicesAt[s];
        for (std::size_t part = 0; part < indexParts; ++part) {
            const std::size_t count = nextIndex[part * slots + s];
            nextIndex[part * slots + s] = to;
            to += count * 3 * indexBytes;
        }
    }
    // The same split as the counting pass, or the parts would write into each other's runs.
    forEachPart(indexParts, faces, [&](std::size_t part, std::size_t begin, std::size_t end) {
        std::size_t* next = &nextIndex[part * slots];
        for (std::size_t f = begin; f < end; ++f) {
            // A reference, so that the offset stays advanced for the part's next face with this
            // id.
            std::size_t& to = next[ids.slotOfFace[f]];
            for (std::size_t k = 0; k < 3; ++k, to += indexBytes) {
                const std::uint32_t v = cornerVertex[3 * f + k];
                if (shortIndices) {
                    const auto small = static_cast<std::uint16_t>(v);
                    std::memcpy(bin + to, &small, 2);
                } else {
                    std::memcpy(bin + to, &v, 4);
                }
            }
        }
    });

    // All primitives of the mesh share these attribute accessors and differ in their index list,
    // material and extras.
    tinygltf::Primitive base;
    base.mode = TINYGLTF_MODE_TRIANGLES;
    const int pos = addAccessor(positionAt, unique, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3,
                                TINYGLTF_TARGET_ARRAY_BUFFER);
    {
        // The reference is valid only until the next addAccessor(), which may move the accessors;
        // hence the block around it.
        tinygltf::Accessor& a = doc_.accessors[static_cast<std::size_t>(pos)];
        a.minValues.assign(3, std::numeric_limits<double>::infinity());
        a.maxValues.assign(3, -std::numeric_limits<double>::infinity());
        for (const auto& box : bounds)
            for (std::size_t c = 0; c < 3; ++c) {
                a.minValues[c] = std::min(a.minValues[c], box[c]);
                a.maxValues[c] = std::max(a.maxValues[c], box[3 + c]);
            }
    }
    base.attributes["POSITION"] = pos;
    if (hasNormals)
        base.attributes["NORMAL"] = addAccessor(normalAt, unique, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                                TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER);
    // TEXCOORD_0 is the texture vertices when there are any; the channels follow in order.
    int texcoord = 0;
    if (hasUv)
        base.attributes["TEXCOORD_" + std::to_string(texcoord++)] = addAccessor(
            uvAt, unique, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, TINYGLTF_TARGET_ARRAY_BUFFER);
    // Without texture vertices the first channel becomes TEXCOORD_0. Materials are not affected,
    // as they take a texture only when hasUv is true.
    for (std::size_t c = 0; c < channels; ++c)
        base.attributes["TEXCOORD_" + std::to_string(texcoord++)] =
            addAccessor(channelAt[c], unique, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2,
                        TINYGLTF_TARGET_ARRAY_BUFFER);
    if (hasColour)
        base.attributes["COLOR_0"] = addAccessor(colourAt, unique, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                                 TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER);

    // A reference outside the model's materials, -1 among them, leaves the primitives without a
    // material. The number itself is kept in the node's extras.
    const model::Material* meshMaterial =
        mesh.materialRef >= 0 && static_cast<std::size_t>(mesh.materialRef) < m_.materials.size()
            ? &m_.materials[static_cast<std::size_t>(mesh.materialRef)]
            : nullptr;
    const bool doubleSided = mesh.backfaceCull == 0;
    tinygltf::Mesh out;
    out.name = text(g.name);
    for (std::size_t s = 0; s < order.size(); ++s) {
        const std::int32_t id = order[s];
        tinygltf::Primitive p = base;
        p.indices = addAccessor(
            indicesAt[s], idFaces[s] * 3,
            shortIndices ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT : TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT,
            TINYGLTF_TYPE_SCALAR, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
        // A face's material id picks a sub-material of the mesh's material (wrapping around,
        // as the ids of a multi-material do); without sub-materials every face has the material.
        if (meshMaterial) {
            const model::Material* mat = meshMaterial;
            if (!mat->subMaterials.empty()) {
                const auto count = static_cast<std::int64_t>(mat->subMaterials.size());
                // The remainder is made non-negative, as the ids are signed: with 3 sub-materials,
                // id 7 picks 1, and id -1 gives -1 + 3 = 2. Only one level is followed;
                // sub-materials of the chosen one are not looked at.
                mat = &mat->subMaterials[static_cast<std::size_t>(((std::int64_t(id) % count) + count) %
                                                                  count)];
            }
            p.material = materialFor(mat, hasUv, doubleSided);
        }
        // The id as stored, since the wrapped choice of material no longer tells it.
        p.extras = tinygltf::Value(tinygltf::Value::Object{{"materialId", tinygltf::Value(int(id))}});
        out.primitives.push_back(std::move(p));
    }
    doc_.meshes.push_back(std::move(out));
    return static_cast<int>(doc_.meshes.size() - 1);
}

int Writer::addNode(tinygltf::Node node, const model::NodeTM* tm, Json extras) {
    // The full transform goes into the extras for any node that has one, even where the node
    // itself is given none, as for geometry in model space.
    if (tm) extras["tm"] = tmJson(*tm);
    node.extras = toValue(extras);
    doc_.nodes.push_back(std::move(node));
    nodeTms_.push_back(tm);
    // Read from the extras, so the "kind" that build() writes for geometry must stay the same
    // string as here.
    geometry_.push_back(extras.contains("kind") && extras["kind"] == "GEOMOBJECT");
    return static_cast<int>(doc_.nodes.size() - 1);
}

bool Writer::build(std::string& error) {
    doc_.asset.version = "2.0";
    doc_.asset.generator = std::string("ardune ") + GMF_VERSION;
    // The buffer that the views refer to. It stays without data; writeGlb() puts in the real
    // length.
    doc_.buffers.emplace_back();
    collectMaterials(m_.materials);

    // The root turns Z-up into Y-up; every object without a parent hangs from it.
    tinygltf::Node root;
    root.name = m_.scenes.empty() ? "model" : utf8(m_.scenes.front().fileName);
    // A quaternion as x, y, z, w. It takes (x, y, z) to (x, z, -y), so the model's up direction
    // (0, 0, 1) becomes (0, 1, 0). Vertices and the nodes below keep the model's own axes.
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
    // Must be the first node: index 0 stands for the root in the parent links and in the scene.
    addNode(root, nullptr, {{"version", m_.version}, {"scenes", sceneExtras}});

    // Starts with the root's empty entry, so that the list runs along with the node indices.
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
                    // Only geometry objects name a parent here; the other kinds go directly under
                    // the root.
                    parent = text(o.parent);
                    extras["shadeVerts"] = o.shadeVerts;
                    extras["timeValue"] = o.mesh.timeValue;
                    extras["materialRef"] = o.mesh.materialRef;
                    extras["backfaceCull"] = o.mesh.backfaceCull;
                    // Comes back as -1 when there are no faces, and the node then stays without a
                    // mesh but keeps its extras.
                    node.mesh = buildMesh(o);
                } else if constexpr (std::is_same_v<T, model::Light>) {
                    extras["kind"] = "LIGHT";
                    tm = &o.tm;
                    tinygltf::Light light;
                    light.name = node.name;
                    // Each light goes out as a point light, whatever its own type; that type is
                    // kept in the extras with the other settings.
                    light.type = "point";
                    light.color = {srgbToLinear(o.colour.r), srgbToLinear(o.colour.g),
                                   srgbToLinear(o.colour.b)};
                    // The extension does not take negative intensities, so they become 0. The
                    // value as stored is in the extras.
                    light.intensity = std::max(0.0f, finite(o.intensity));
                    doc_.lights.push_back(light);
                    // The node refers to the light by its index in the document's list, so the
                    // light must have been added just before.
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
                    // The children are of two kinds. The pairs of all pair lists are joined into
                    // one array, while each list of bodies remains an array of its own.
                    for (const auto& child : o.lists) {
                        if (const auto* found = std::get_if<model::DisabledPairList>(&child)) {
                            for (const model::DisabledPair& p : found->pairs)
                                pairs.push_back({p.first, p.second});
                            continue;
                        }
                        Json bodies = Json::array();
                        // Bodies become records in the extras, not nodes; their transforms are
                        // kept there as data and do not place anything in the scene.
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
                            // A constraint of a kind not handled above leaves its type and version
                            // numbers, so that it is still visible in the output.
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
        // The flag is asked rather than the mesh index, since -1 also stands for a mesh without
        // faces.
        if (tooLarge_) break;
        const int index = addNode(std::move(node), tm, std::move(extras));
        parentOf.push_back(parent);
        // try_emplace does not overwrite, so with equal names the first node is the one that
        // children find. Node and parent names have both been through utf8(), so they are compared
        // in the same form.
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
    // Ends the walk up the chain; only the root has no parent.
    parentIndex[0] = -1;
    for (std::size_t i = 1; i < doc_.nodes.size(); ++i) {
        if (parentOf[i].empty()) continue;
        auto it = byName.find(parentOf[i]);
        if (it == byName.end()) continue;
        int p = it->second;
        bool cycle = false;
        // Walks up from the intended parent through the links set so far; meeting the node itself
        // means a ring. If node 1 names node 2 and node 2 names node 1, the first link is made,
        // the second is refused, and node 2 stays under the root. The links therefore never form a
        // ring, so the walk always ends.
        for (int a = p; a > 0; a = parentIndex[static_cast<std::size_t>(a)])
            if (a == static_cast<int>(i)) cycle = true;
        if (!cycle) parentIndex[i] = p;
    }
    // Done once the links are final, so each node is in exactly one list of children, in the order
    // of the objects.
    for (std::size_t i = 1; i < doc_.nodes.size(); ++i)
        doc_.nodes[static_cast<std::size_t>(parentIndex[i])].children.push_back(static_cast<int>(i));

    // Transforms: each node's place in model space (none for geometry stored in model space,
    // unless positions are local; otherwise its transform), made relative to its parent's.
    auto placeOf = [&](std::size_t i, Matrix& place) {
        // False means that the node's frame is model space itself: there is no transform, or the
        // vertices are already in model space and a transform would be applied to them twice.
        if (!nodeTms_[i] || (geometry_[i] && !options_.localPositions)) return false;
        place = worldOf(*nodeTms_[i]);
        return true;
    };
    for (std::size_t i = 1; i < doc_.nodes.size(); ++i) {
        Matrix place, parentPlace, inv;
        const bool placed = placeOf(i, place);
        const int p = parentIndex[i];
        // The parent's inverse is needed to cancel the transform it hands down. A parent whose
        // matrix has no inverse is treated as one without a place, and the root is left out
        // because its turn applies to everything.
        const bool parentPlaced =
            p > 0 && placeOf(static_cast<std::size_t>(p), parentPlace) && invertAffine(parentPlace, inv);
        if (!placed && !parentPlaced) continue;
        // An unplaced node under a placed parent still needs a transform, the inverse of the
        // parent's, to stay in model space: below a parent at (10, 0, 0) it gets a translation of
        // (-10, 0, 0).
        if (!placed) place = worldOf(model::NodeTM{{}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}});
        setTransform(doc_.nodes[i], parentPlaced ? multiply(inv, place) : place);
    }

    // Every material is in the file, in the form a mesh used it or else its plain one.
    for (const model::Material* mat : materialOrder_) {
        // The forms are searched by the material alone, as any combination of the other two parts
        // of the key counts as used.
        bool used = false;
        for (const auto& [key, index] : materialForms_)
            if (std::get<0>(key) == mat) used = true;
        // The plain form is single-sided and has its texture. These materials come after those
        // that meshes use, so an index in the document is not a material's place in the model.
        if (!used) materialFor(mat, true, false);
    }

    if (usesLights) doc_.extensionsUsed.push_back("KHR_lights_punctual");
    // glTF does not allow a buffer of length 0, so a model without mesh data has none at all. No
    // views refer to it in that case.
    if (bin_.empty()) doc_.buffers.clear();
    tinygltf::Scene scene;
    scene.name = root.name;
    scene.nodes = {0};
    doc_.scenes.push_back(scene);
    doc_.defaultScene = 0;
    return true;
}

}  // namespace

// Makes the buffer at least size bytes long; it does not shrink. Growing by half saves copying
// when many meshes are added: from a capacity of 1000, asking for 1100 gives 1500, while asking
// for 4000 gives 4000. Pointers from data() are invalid after a reallocation, and the bytes added
// hold no defined values until they are written.
void Buffer::grow(std::size_t size) {
    if (size > capacity_) {
        const std::size_t capacity = std::max(size, capacity_ + capacity_ / 2);
        // Not value-initialised: the bytes are the writer's to set.
        std::unique_ptr<unsigned char[]> larger(new unsigned char[capacity]);
        if (size_ > 0) std::memcpy(larger.get(), data_.get(), size_);
        data_ = std::move(larger);
        capacity_ = capacity;
    }
    size_ = std::max(size_, size);
}

// The result comes in two pieces to be written one after the other: head has the container's
// header, the JSON chunk and the header of the binary chunk, and bin has the binary data. On
// false, error is set and glb should not be used.
bool writeGlb(const model::Model& m, const GltfOptions& options, Glb& glb, std::string& error,
              std::string& warnings) {
    try {
        Writer w(m, options);
        if (!w.build(error)) return false;
        tinygltf::Model& doc = w.document();
        // tinygltf writes the document; the binary buffer, which it would copy three times on
        // its way into the container, is never handed to it and goes to the file from here.
        Buffer& bin = w.binary();
        tinygltf::TinyGLTF io;
        // The images are only names of files, so the library is given nothing to write them with.
        io.SetImageWriter(nullptr, nullptr);
        std::ostringstream stream;
        // Neither indented nor binary: the search below needs the compact text, and the container
        // is put together by hand.
        if (!io.WriteGltfSceneToStream(&doc, stream, false, false)) {
            error = "the glTF library could not write the file";
            return false;
        }
        // The buffer as tinygltf writes one without data becomes the container's: its length
        // alone. The text is searched for rather than parsed and written again (a mesh of many
        // material ids makes megabytes of it); a key and its bracket never stand inside a JSON
        // string, where the quotes would be escaped.
        std::string json = std::move(stream).str();
        while (!json.empty() && (json.back() == '\n' || json.back() == '\r')) json.pop_back();
        // Must match the library's output to the letter, order of keys included. If it does not,
        // the slower path below still gives a correct length.
        static constexpr std::string_view kDatalessBuffer =
            R"("buffers":[{"byteLength":0,"uri":"data:application/octet-stream;base64,"}])";
        const std::size_t at = bin.empty() ? std::string::npos : json.find(kDatalessBuffer);
        if (at != std::string::npos) {
            json.replace(at, kDatalessBuffer.size(),
                         "\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) + "}]");
        } else {
            // Taken when the text is not found, and also when there is no binary data, where the
            // document has no buffer to set.
            Json document = Json::parse(json);
            if (!bin.empty()) document["buffers"][0] = Json{{"byteLength", bin.size()}};
            // Bytes that are not valid UTF-8 are replaced here; the default handler would throw.
            json = document.dump(-1, ' ', false, Json::error_handler_t::replace);
        }
        while (json.size() % 4) json += ' ';
        // 12 bytes of file header and 8 for each chunk's header: 100 bytes of JSON and 40 of data
        // make 12 + 8 + 100 + 8 + 40 = 168. The JSON has been padded with spaces by now, so the
        // size counted is the one written.
        const std::size_t total = 12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size());
        // Least significant byte first, as the container requires on any machine: 168 goes out as
        // A8 00 00 00.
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
            // The length is given because the chunk type ends in a zero byte, at which a plain
            // string append would stop.
            glb.head.append("BIN\0", 4);
        }
        // Comes last, as the sizes above are read from the buffer that is moved away here.
        glb.bin = std::move(bin);
        warnings = w.warnings();
        return true;
    } catch (const std::exception& e) {
        // Running out of memory and errors thrown by the JSON library end here too, so callers get
        // them as an error text like the other failures.
        error = std::string("the glTF file could not be made: ") + e.what();
        return false;
    }
}

}  // namespace gltf
