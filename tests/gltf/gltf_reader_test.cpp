// The glTF import: what ardune's export gives comes back (byte for byte where the extras carry
// every field); glTF written by hand in the forms other producers use (shared corners, strips and
// fans, strides, normalised integers, sparse values, Y-up nodes, mirrored nodes) maps onto the
// format's lists; and hostile files fail with one line and no output.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "ardune/views.h"
#include "common/little_endian.h"
#include "gltf/compression.h"
#include "gltf/gltf_reader.h"
#include "model/model.h"
#include "model/writer.h"
#include "tests/support/bytes.h"
#include "tests/support/model_generator.h"
#include "tests/support/run.h"
#include "tests/support/scripted_ui.h"

namespace {

using namespace testing_support;
using Json = nlohmann::json;

bool import(const std::string& bytes, gltf::Import& in, std::string& error,
            gltf::ImportOptions options = {}) {
    return gltf::readGltf(bytes, ".", options, in, error);
}

std::string base64(const std::string& bytes) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16 |
                           unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += k[(v >> s) & 63];
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
        out += k[(v >> 18) & 63];
        out += k[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16 |
                           unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += k[(v >> 18) & 63];
        out += k[(v >> 12) & 63];
        out += k[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

template <class T>
void put(std::string& b, T v) {
    b.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// A document with one buffer (a data URI of bytes); views and accessors are added by the test.
struct Doc {
    Json j = {{"asset", {{"version", "2.0"}}}};
    std::string bin;
    int view(std::size_t offset, std::size_t length, int stride = 0) {
        Json v = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", length}};
        if (stride) v["byteStride"] = stride;
        j["bufferViews"].push_back(v);
        return static_cast<int>(j["bufferViews"].size() - 1);
    }
    int accessor(int view, int componentType, std::size_t count, const char* type, std::size_t offset = 0,
                 bool normalized = false) {
        Json a = {{"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", type}};
        if (offset) a["byteOffset"] = offset;
        if (normalized) a["normalized"] = true;
        j["accessors"].push_back(a);
        return static_cast<int>(j["accessors"].size() - 1);
    }
    // Floats appended as a tight view and its accessor.
    int floats(const std::vector<float>& v, const char* type, std::size_t width) {
        const std::size_t at = bin.size();
        for (float f : v) put(bin, f);
        return accessor(view(at, v.size() * 4), 5126, v.size() / width, type);
    }
    int indices(const std::vector<std::uint16_t>& v) {
        const std::size_t at = bin.size();
        for (auto i : v) put(bin, i);
        while (bin.size() % 4) bin.push_back(0);
        return accessor(view(at, v.size() * 2), 5123, v.size(), "SCALAR");
    }
    std::string text() {
        Json d = j;
        if (!bin.empty())
            d["buffers"] = Json::array({{{"byteLength", bin.size()},
                                         {"uri", "data:application/octet-stream;base64," + base64(bin)}}});
        if (!d.contains("scenes")) {
            Json roots = Json::array();
            for (std::size_t i = 0; i < d["nodes"].size(); ++i) roots.push_back(i);
            d["scenes"] = Json::array({{{"nodes", roots}}});
        }
        return d.dump();
    }
};

// Where two texts part, by line.
std::string lineDifference(const std::string& got, const std::string& want) {
    std::size_t line = 1, start = 0, i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) {
        if (got[i] == '\n') ++line, start = i + 1;
        ++i;
    }
    auto lineOf = [&](const std::string& s) {
        return s.substr(std::min(start, s.size()), s.find('\n', start) - start);
    };
    return "line " + std::to_string(line) + "\n  got:  " + lineOf(got) + "\n  want: " + lineOf(want);
}

const model::GeomObject& firstMesh(const model::Model& m) {
    for (const model::Object& o : m.objects)
        if (const auto* g = std::get_if<model::GeomObject>(&o)) return *g;
    throw std::runtime_error("no mesh");
}

// The glTF without what the export stores for the import (the buffer views of the stored
// objects, as Blender drops them when it writes the file again): the fields of the extras alone.
std::string withoutStoredBytes(const std::string& glb) {
    const auto* b = reinterpret_cast<const unsigned char*>(glb.data());
    const std::uint32_t length = gmf::loadU32(b + 12);
    Json doc = Json::parse(glb.substr(20, length));
    for (Json& node : doc["nodes"])
        if (node.contains("extras")) node["extras"].erase("stored");
    return glbWithJson(glb, doc.dump());
}

// The examples through ardune --gltf and back: byte for byte from the stored objects, and from
// the extras' fields alone the same text (the floats that six decimals show).
TEST(GltfImport, TheExamplesComeBackFromArdunesExport) {
    int examples = 0;
    for (const auto& entry : std::filesystem::directory_iterator(GMF_EXAMPLES_DIR)) {
        if (entry.path().extension() != ".gmf") continue;
        SCOPED_TRACE(entry.path().filename().string());
        CompileRun compiled = compileText(readFile(entry.path().string()));
        ASSERT_EQ(compiled.status, 0);
        const std::string glb = glbOf(compiled.binary);
        gltf::Import in;
        std::string error;
        ASSERT_TRUE(import(glb, in, error)) << error;
        EXPECT_EQ(in.warnings, "");
        EXPECT_TRUE(model::writeBinary(in.model) == compiled.binary);
        gltf::Import fields;
        ASSERT_TRUE(import(withoutStoredBytes(glb), fields, error)) << error;
        EXPECT_EQ(decompileBytes(model::writeBinary(fields.model)).text,
                  decompileBytes(compiled.binary).text);
        ++examples;
    }
    EXPECT_GT(examples, 3);
}
// Generated models of every kind through ardune --gltf and back: the stored objects and the
// root's stored scenes and materials give back the binary byte for byte, and with the stored
// bytes ignored (--ignore-extras, or a file whose fields were edited) the import still gives a
// model that reads back.
TEST(GltfImport, GeneratedModelsComeBackByteForByte) {
    struct Case {
        const char* what;
        gen::GeneratorOptions options;
        int seeds;
    };
    std::vector<Case> cases(3);
    cases[0] = {"the default forms", {}, 150};
    cases[1].what = "forms whose text the compiler changes";
    cases[1].options.textChanging = true;
    cases[1].seeds = 60;
    cases[2].what = "floats of any bits";
    cases[2].options.anyFloatBits = true;
    cases[2].seeds = 60;
    std::uint64_t seed = 80'001;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < c.seeds; ++i, ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            const std::string generated = gen::writeModel(gen::generateModel(seed, c.options));
            CompileRun compiled = compileText(decompileBytes(generated, true).text);
            ASSERT_EQ(compiled.status, 0);
            const std::string glb = glbOf(compiled.binary);
            gltf::Import in;
            std::string error;
            ASSERT_TRUE(import(glb, in, error)) << error;
            const std::string back = model::writeBinary(in.model);
            EXPECT_TRUE(back == compiled.binary)
                << "differs:\n"
                << lineDifference(decompileBytes(back, true).text,
                                  decompileBytes(compiled.binary, true).text);
            gltf::ImportOptions plain;
            plain.ignoreExtras = true;
            gltf::Import without;
            ASSERT_TRUE(import(glb, without, error, plain)) << error;
            EXPECT_NO_THROW(model::readModel(model::writeBinary(without.model)));
            if (HasFailure()) return;
        }
    }
}

// A large .glb's own buffer is read where the file holds it, not copied by the parser: the same
// model as the same document with its buffer as a data URI (which the parser copies), from the
// stored bytes and from the fields alone; its views checked against the real chunk; a chunk
// shorter than its buffer still refused.
TEST(GltfImport, ALargeGlbsBufferIsReadWhereTheFileHoldsIt) {
    gen::GeneratorOptions o;
    o.junk = o.outOfTableCodes = o.negativeCounts = o.textChanging = false;
    o.objects = {1, 1};
    o.lights = o.attachmentPoints = o.simObjects = o.rbCollections = o.constraintSolvers = false;
    o.materials = {1, 1};
    o.materialDepth = 0;
    o.vertices = o.textureVertices = {20'000, 20'000};
    o.faces = {30'000, 30'000};
    o.texturedPercent = 100;
    o.wildIndices = false;
    CompileRun compiled = compileText(decompileBytes(gen::writeModel(gen::generateModel(7, o)), true).text);
    ASSERT_EQ(compiled.status, 0);
    const std::string glb = glbOf(compiled.binary);
    const std::uint32_t jsonLength = gmf::loadU32(reinterpret_cast<const unsigned char*>(glb.data()) + 12);
    const std::size_t binAt = 20 + jsonLength;
    const std::uint32_t binLength = gmf::loadU32(reinterpret_cast<const unsigned char*>(glb.data()) + binAt);
    ASSERT_GT(binLength, 1u << 20) << "large enough for the buffer to be read in place";
    Json doc = Json::parse(glb.substr(20, jsonLength));
    doc["buffers"][0]["uri"] =
        "data:application/octet-stream;base64," +
        base64(glb.substr(binAt + 8, doc["buffers"][0]["byteLength"].get<std::size_t>()));
    const std::string gltfText = doc.dump();
    for (bool ignoreExtras : {false, true}) {
        SCOPED_TRACE(ignoreExtras ? "the fields alone" : "the stored bytes");
        gltf::ImportOptions options;
        options.ignoreExtras = ignoreExtras;
        gltf::Import fromGlb, fromText;
        std::string error;
        ASSERT_TRUE(import(glb, fromGlb, error, options)) << error;
        ASSERT_TRUE(import(gltfText, fromText, error, options)) << error;
        EXPECT_TRUE(model::writeBinary(fromGlb.model) == model::writeBinary(fromText.model));
        if (!ignoreExtras) {
            EXPECT_TRUE(model::writeBinary(fromGlb.model) == compiled.binary);
        }
    }
    // A view past the real chunk, and a chunk shorter than the buffer it holds.
    auto glbWith = [](std::string json, const std::string& bin) {
        while (json.size() % 4) json += ' ';
        std::string out = "glTF";
        auto word = [&out](std::size_t v) {
            for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
        };
        word(2);
        word(12 + 8 + json.size() + 8 + bin.size());
        word(json.size());
        out += "JSON" + json;
        word(bin.size());
        out += std::string("BIN\0", 4) + bin;
        return out;
    };
    const std::string bin = glb.substr(binAt + 8, binLength);
    Json past = Json::parse(glb.substr(20, jsonLength));
    const int position = past["meshes"][0]["primitives"][0]["attributes"]["POSITION"].get<int>();
    past["bufferViews"][past["accessors"][position]["bufferView"].get<int>()]["byteOffset"] = binLength;
    const std::string shortened = glbWith(glb.substr(20, jsonLength), bin.substr(0, binLength - 8));
    gltf::ImportOptions fields;
    fields.ignoreExtras = true;
    for (const std::string& damaged : {glbWith(past.dump(), bin), shortened}) {
        gltf::Import in;
        std::string error;
        EXPECT_FALSE(import(damaged, in, error, fields));
        EXPECT_FALSE(error.empty());
    }
    gltf::Import in;
    std::string error;
    EXPECT_FALSE(import(glbWith(past.dump(), bin), in, error, fields));
    EXPECT_NE(error.find("outside its buffer"), std::string::npos) << error;
}

// A cube as glTF producers write it, 24 corners (4 per side, each with the side's normal) in a
// Y-up file: the import welds 8 vertices, turns Y-up to Z-up with no -0, and keeps the corner
// normals.
TEST(GltfImport, SharedCornersAreWeldedAndYUpBecomesZUp) {
    Doc d;
    std::vector<float> pos, nor;
    std::vector<std::uint16_t> idx;
    const float sides[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& n : sides) {
        // The four corners of the side whose normal is n.
        const int axis = n[0] ? 0 : n[1] ? 1 : 2;
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        const std::uint16_t base = static_cast<std::uint16_t>(pos.size() / 3);
        for (int k = 0; k < 4; ++k) {
            float p[3];
            p[axis] = n[axis];
            p[u] = (k == 1 || k == 2) ? 1.f : -1.f;
            p[v] = (k >= 2) ? 1.f : -1.f;
            pos.insert(pos.end(), p, p + 3);
            nor.insert(nor.end(), n, n + 3);
        }
        idx.insert(idx.end(), {base, std::uint16_t(base + 1), std::uint16_t(base + 2), base,
                               std::uint16_t(base + 2), std::uint16_t(base + 3)});
    }
    const int p = d.floats(pos, "VEC3", 3), n = d.floats(nor, "VEC3", 3), i = d.indices(idx);
    d.j["meshes"] =
        Json::array({{{"primitives",
                       Json::array({{{"attributes", {{"POSITION", p}, {"NORMAL", n}}}, {"indices", i}}})}}});
    d.j["nodes"] = Json::array({{{"name", "Cube"}, {"mesh", 0}}});
    gltf::Import in;
    std::string error;
    ASSERT_TRUE(import(d.text(), in, error)) << error;
    const model::GeomObject& g = firstMesh(in.model);
    EXPECT_EQ(g.mesh.vertexCount, 8);
    EXPECT_EQ(g.mesh.faceCount, 12);
    EXPECT_EQ(*g.name, "Cube");
    // glTF's (x, y, z) is the format's (x, -z, y): the first corner (1, -1, -1) is (1, 1, -1),
    // and no coordinate is -0.
    const model::Vec3 first = g.mesh.vertices.vec3(0);
    EXPECT_EQ(first.x, 1.f);
    EXPECT_EQ(first.y, 1.f);
    EXPECT_EQ(first.z, -1.f);
    for (std::size_t f = 0; f < 12; ++f)
        for (std::size_t w = 0; w < 12; ++w)
            EXPECT_FALSE(std::signbit(g.mesh.normals.floatAt(f, w)) && g.mesh.normals.floatAt(f, w) == 0);
    // The +X side's corners keep their normal; the face normal is the side's too.
    EXPECT_EQ(g.mesh.normals.floatAt(0, 0), 1.f);
    EXPECT_EQ(g.mesh.normals.floatAt(0, 3), 1.f);
    // glTF's +Y side is the format's +Z.
    EXPECT_EQ(g.mesh.normals.floatAt(4, 2), 1.f);
}

// Strips and fans unrolled; a stride, normalised short positions and a sparse value; a mirrored
// node reverses the winding.
TEST(GltfImport, StripsFansStridesQuantisedAndSparseAccessors) {
    Doc d;
    // Four positions interleaved with a padding float each (stride 16).
    const std::size_t at = d.bin.size();
    for (float v : {0.f, 0.f, 0.f, 9.f, 1.f, 0.f, 0.f, 9.f, 0.f, 0.f, 1.f, 9.f, 1.f, 0.f, 1.f, 9.f})
        put(d.bin, v);
    const int strided = d.accessor(d.view(at, 64, 16), 5126, 4, "VEC3");
    // The same four as normalised shorts (32767 is 1), with a sparse value moving vertex 3.
    const std::size_t q = d.bin.size();
    for (std::int16_t v : {0, 0, 0, 0, 32767, 0, 0, 0, 0, 0, 32767, 0, 32767, 0, 32767, 0}) put(d.bin, v);
    const int quantised = d.accessor(d.view(q, 32, 8), 5122, 4, "VEC3", 0, true);
    const std::size_t s = d.bin.size();
    put(d.bin, std::uint16_t(3));
    put(d.bin, std::uint16_t(0));
    for (float v : {2.f, 0.f, 2.f}) put(d.bin, v);
    const int sparseIdx = d.view(s, 2), sparseVal = d.view(s + 4, 12);
    d.j["accessors"][static_cast<std::size_t>(quantised)]["sparse"] = {
        {"count", 1},
        {"indices", {{"bufferView", sparseIdx}, {"componentType", 5123}}},
        {"values", {{"bufferView", sparseVal}}}};
    const int strip = d.indices({0, 1, 2, 3});
    d.j["extensionsUsed"] = {"KHR_mesh_quantization"};
    d.j["extensionsRequired"] = {"KHR_mesh_quantization"};
    d.j["meshes"] = Json::array(
        {{{"primitives",
           Json::array({{{"attributes", {{"POSITION", strided}}}, {"indices", strip}, {"mode", 5}},
                        {{"attributes", {{"POSITION", strided}}}, {"indices", strip}, {"mode", 6}}})}},
         {{"primitives",
           Json::array({{{"attributes", {{"POSITION", quantised}}}, {"indices", strip}, {"mode", 4}}})}}});
    d.j["nodes"] = Json::array({{{"name", "strip"}, {"mesh", 0}},
                                {{"name", "quantised"}, {"mesh", 1}},
                                {{"name", "mirrored"}, {"mesh", 1}, {"scale", {-1, 1, 1}}}});
    gltf::Import in;
    std::string error;
    ASSERT_TRUE(import(d.text(), in, error)) << error;
    ASSERT_EQ(in.model.objects.size(), 3u);
    const auto& strip0 = std::get<model::GeomObject>(in.model.objects[0]);
    // A strip of 4 indices is 2 triangles (the second turned back), a fan of 4 is 2 more.
    ASSERT_EQ(strip0.mesh.faceCount, 4);
    EXPECT_EQ(strip0.mesh.vertexCount, 4);
    auto face = [](const model::GeomObject& g, std::size_t f) {
        return std::vector<int>{g.mesh.faces.intAt(f, 0), g.mesh.faces.intAt(f, 1), g.mesh.faces.intAt(f, 2)};
    };
    EXPECT_EQ(face(strip0, 0), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(face(strip0, 1), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(face(strip0, 2), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(face(strip0, 3), (std::vector<int>{0, 2, 3}));
    // The strided floats: vertex 1 is glTF's (1, 0, 0), the format's (1, 0, 0).
    EXPECT_EQ(strip0.mesh.vertices.floatAt(1, 0), 1.f);
    const auto& quant = std::get<model::GeomObject>(in.model.objects[1]);
    ASSERT_EQ(quant.mesh.faceCount, 1);  // 4 indices of a triangle list: one whole triangle
    // Normalised 32767 is 1; glTF z = 1 is the format's y = -1.
    EXPECT_EQ(quant.mesh.vertices.floatAt(2, 1), -1.f);
    const auto& mirrored = std::get<model::GeomObject>(in.model.objects[2]);
    // The same triangle with its winding reversed, and x mirrored.
    EXPECT_EQ(face(mirrored, 0), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(mirrored.mesh.vertices.floatAt(1, 0), 0.f);
    EXPECT_EQ(mirrored.mesh.vertices.floatAt(2, 0), -1.f);
    // The sparse value moved vertex 3, which a triangle list of 4 indices leaves unused: the
    // third index list entry is vertex 2.
    EXPECT_EQ(quant.mesh.vertexCount, 3);
}

// Files that must not be imported: each fails with its one-line reason.
TEST(GltfImport, HostileFilesFailWithAReason) {
    auto withBuffer = [](const std::string& uri) {
        return Json({{"asset", {{"version", "2.0"}}}, {"buffers", {{{"uri", uri}, {"byteLength", 4}}}}})
            .dump();
    };
    Doc cyclic;
    cyclic.j["nodes"] = Json::array({{{"children", {1}}}, {{"children", {0}}}});
    cyclic.j["scenes"] = Json::array({{{"nodes", {0}}}});
    Doc outOfRange;
    const int p = outOfRange.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    outOfRange.j["accessors"][0]["count"] = 4;  // one more than the view holds
    outOfRange.j["meshes"] =
        Json::array({{{"primitives", Json::array({{{"attributes", {{"POSITION", p}}}}})}}});
    outOfRange.j["nodes"] = Json::array({{{"mesh", 0}}});
    Doc infinite;
    const int q =
        infinite.floats({0, 0, 0, 1, 0, 0, 0, std::numeric_limits<float>::infinity(), 0}, "VEC3", 3);
    infinite.j["meshes"] =
        Json::array({{{"primitives", Json::array({{{"attributes", {{"POSITION", q}}}}})}}});
    infinite.j["nodes"] = Json::array({{{"mesh", 0}}});
    // A primitive whose Draco data is not Draco's, and one whose data is nowhere.
    Doc draco, dracoNowhere;
    for (Doc* d : {&draco, &dracoNowhere}) {
        const int position = d->floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
        const std::size_t at = d->bin.size();
        d->bin += std::string(16, 'Z');
        const int data = d == &draco ? d->view(at, 16) : 99;
        d->j["extensionsRequired"] = {"KHR_draco_mesh_compression"};
        d->j["meshes"] = Json::array(
            {{{"primitives",
               Json::array({{{"attributes", {{"POSITION", position}}},
                             {"extensions",
                              {{"KHR_draco_mesh_compression",
                                {{"bufferView", data}, {"attributes", {{"POSITION", 0}}}}}}}}})}}});
        d->j["nodes"] = Json::array({{{"mesh", 0}}});
    }
    const bool decodesDraco = gltf::decodesCompression("KHR_draco_mesh_compression");
    const char* refusedDraco = "needs KHR_draco_mesh_compression, which this importer does not support";
    Doc meshopt;
    meshopt.j["extensionsRequired"] = {"EXT_meshopt_compression"};
    Doc unknown;
    unknown.j["extensionsRequired"] = {"EXT_something_new"};
    const struct {
        const char* what;
        std::string file;
        const char* reason;
    } cases[] = {
        {"a parent folder", withBuffer("../secret.bin"), "refused the URI \"../secret.bin\""},
        {"an encoded parent folder", withBuffer("a/%2e%2e/%2e%2e/secret.bin"), "refused the URI"},
        {"an absolute path", withBuffer("/etc/passwd"), "refused the URI \"/etc/passwd\""},
        {"a file: URI", withBuffer("file:///etc/passwd"), "refused the URI"},
        {"a web URI", withBuffer("https://example.com/a.bin"), "refused the URI"},
        {"a node cycle", cyclic.text(), "appears twice in the hierarchy"},
        {"an accessor past its view", outOfRange.text(), "reaches past the end of its buffer view"},
        {"an infinity", infinite.text(), "not a finite number"},
        {"Draco data that is not Draco's", draco.text(),
         decodesDraco ? "primitive 0's Draco data is not a Draco triangle mesh" : refusedDraco},
        {"Draco data nowhere", dracoNowhere.text(),
         decodesDraco ? "Draco data refers to a buffer view that does not exist" : refusedDraco},
        {"meshopt", meshopt.text(), "needs EXT_meshopt_compression, which this importer does not support"},
        {"an unknown required extension", unknown.text(), "needs the extension EXT_something_new"},
        {"not JSON", "{\"asset\": ", "its JSON cannot be read"},
        {"a cut .glb", std::string("glTF\x02\0\0\0\x40\0\0\0\x30\0\0\0JSON{", 21), "JSON chunk is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gltf::Import in;
        std::string error;
        EXPECT_FALSE(import(c.file, in, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// Indices past the positions and degenerate triangles are dropped and counted in a warning.
TEST(GltfImport, BadTrianglesAreDroppedWithACount) {
    Doc d;
    const int p = d.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    const int i = d.indices({0, 1, 2, 0, 1, 7, 1, 1, 2});
    d.j["meshes"] =
        Json::array({{{"primitives", Json::array({{{"attributes", {{"POSITION", p}}}, {"indices", i}},
                                                  {{"attributes", {{"POSITION", p}}}, {"mode", 1}}})}}});
    d.j["nodes"] = Json::array({{{"mesh", 0}}, {{"camera", 0}}});
    d.j["cameras"] =
        Json::array({{{"type", "perspective"}, {"perspective", {{"yfov", 1.0}, {"znear", 0.1}}}}});
    gltf::Import in;
    std::string error;
    ASSERT_TRUE(import(d.text(), in, error)) << error;
    EXPECT_EQ(firstMesh(in.model).mesh.faceCount, 1);
    EXPECT_NE(in.warnings.find("Warning: 2 degenerate or out-of-range triangle(s) were dropped\n"),
              std::string::npos)
        << in.warnings;
    EXPECT_NE(in.warnings.find("Warning: 1 primitive(s) of points or lines were dropped\n"),
              std::string::npos);
    EXPECT_NE(in.warnings.find("Warning: 1 camera(s) were dropped\n"), std::string::npos);
}

// The faces' material ids come back without the stored objects: from _MATERIAL_ID where the faces
// of one glTF material have several (any 32 bits, in face order), and from each primitive's
// extras as the export wrote them before it joined the ids of a material in one primitive.
TEST(GltfImport, MaterialIdsComeBackFromTheVerticesOrThePrimitives) {
    gen::Model model;
    model.scene.fileName = "ids";
    gen::GeomObject g;
    g.name = "Strip";
    gen::Mesh& m = g.mesh;
    m.v = 6;
    m.verts = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 2, 0, 1, 2, 0};
    const std::vector<std::int32_t> ids = {5, -3, 70'000, 5, std::numeric_limits<std::int32_t>::min()};
    for (std::size_t f = 0; f < ids.size(); ++f) {
        const auto v = static_cast<std::int32_t>(f);
        m.faces.push_back(f % 2 ? gen::Face{v, v + 2, v + 1, ids[f]} : gen::Face{v, v + 1, v + 2, ids[f]});
        for (int k = 0; k < 4; ++k) m.normals.insert(m.normals.end(), {0, 0, 1});
    }
    m.f = static_cast<std::int32_t>(m.faces.size());
    model.objects.count = 1;
    model.objects.objects = {g};
    const std::string binary = gen::writeModel(model);
    const std::string glb = glbOf(binary);
    EXPECT_NE(glb.find("\"_MATERIAL_ID\""), std::string::npos);
    gltf::Import in;
    std::string error;
    ASSERT_TRUE(import(withoutStoredBytes(glb), in, error)) << error;
    const model::Mesh& back = firstMesh(in.model).mesh;
    ASSERT_EQ(back.faces.size(), ids.size());
    for (std::size_t f = 0; f < ids.size(); ++f) EXPECT_EQ(back.faces.intAt(f, 3), ids[f]) << f;
    gltf::Import stored;
    ASSERT_TRUE(import(glb, stored, error)) << error;
    EXPECT_TRUE(model::writeBinary(stored.model) == binary);

    Doc d;
    const int p = d.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, "VEC3", 3);
    const int first = d.indices({0, 1, 2}), second = d.indices({1, 3, 2});
    d.j["meshes"] = Json::array({{{"primitives", Json::array({{{"attributes", {{"POSITION", p}}},
                                                               {"indices", first},
                                                               {"extras", {{"materialId", 7}}}},
                                                              {{"attributes", {{"POSITION", p}}},
                                                               {"indices", second},
                                                               {"extras", {{"materialId", -9}}}}})}}});
    d.j["nodes"] = Json::array({{{"mesh", 0}}});
    gltf::Import old;
    ASSERT_TRUE(import(d.text(), old, error)) << error;
    const model::Mesh& two = firstMesh(old.model).mesh;
    ASSERT_EQ(two.faces.size(), 2u);
    EXPECT_EQ(two.faces.intAt(0, 3), 7);
    EXPECT_EQ(two.faces.intAt(1, 3), -9);

    // A _MATERIAL_ID of another program's making (floats) is passed over, not a failure.
    const int foreign = d.floats({1.5f, 2.5f, 3.5f, 4.5f}, "SCALAR", 1);
    for (Json& primitive : d.j["meshes"][0]["primitives"]) primitive["attributes"]["_MATERIAL_ID"] = foreign;
    gltf::Import other;
    ASSERT_TRUE(import(d.text(), other, error)) << error;
    EXPECT_EQ(firstMesh(other.model).mesh.faces.intAt(1, 3), -9);
}

// The command: the binary written, the output untouched after a failure, --info without output.
TEST(GltfImport, TheCommandWritesOnlyOnSuccess) {
    TempDir dir;
    CompileRun compiled = compileText(readFile(std::string(GMF_EXAMPLES_DIR) + "/lights.gmf"));
    ASSERT_EQ(compiled.status, 0);
    const std::string glb = dir.path("lights.glb"), out = dir.path("lights.gmf");
    writeFile(glb, glbOf(compiled.binary));
    ProcessResult ok = runProcess(GMF_BELMIRE_EXE, {"--gltf", glb, out});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_TRUE(readFile(out) == compiled.binary);
    ProcessResult info = runProcess(GMF_BELMIRE_EXE, {"--gltf", "--info", glb});
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("LIGHT Lamp01"), std::string::npos) << info.out;
    writeFile(dir.path("bad.gltf"), "{\"asset\":{\"version\":\"2.0\"},\"extensionsRequired\":[\"X\"]}");
    writeFile(out, "kept");
    ProcessResult bad = runProcess(GMF_BELMIRE_EXE, {"--gltf", dir.path("bad.gltf"), out});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("needs the extension X"), std::string::npos) << bad.err;
    EXPECT_EQ(readFile(out), "kept");
}

}  // namespace
