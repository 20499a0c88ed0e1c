#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <variant>

#include "bench/bench.h"
#include "tests/support/model_generator.h"

namespace gmf_bench {
namespace {

namespace gen = testing_support::gen;

void writeWhole(const std::string& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot create " + path);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) throw std::runtime_error("cannot write " + path);
}

// Well-formed and plain: no reserved words, codes, sizes or counts out of the ordinary, and
// floats as a mesh has them (six decimals keep them), so the text is what real models give.
gen::GeneratorOptions plainOptions() {
    gen::GeneratorOptions o;
    o.junk = false;
    o.outOfTableCodes = false;
    o.negativeCounts = false;
    o.inexactFloats = false;
    o.textChanging = false;
    return o;
}

void appendU32(std::string& out, std::uint32_t v) {
    char b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    out.append(b, 4);
}
void appendF32(std::string& out, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    appendU32(out, bits);
}

std::string plyOf(const gen::Mesh& m) {
    const auto vertexCount = static_cast<std::size_t>(m.v);
    // Each vertex's normal: the first vertex normal that a face gives it.
    std::vector<float> normals(3 * vertexCount, 0.0f);
    std::vector<bool> seen(vertexCount, false);
    for (std::size_t f = 0; f < m.faces.size(); ++f) {
        const std::int32_t corners[3] = {m.faces[f].a, m.faces[f].b, m.faces[f].c};
        for (int k = 0; k < 3; ++k) {
            auto v = static_cast<std::size_t>(corners[k]);
            if (v >= vertexCount || seen[v]) continue;
            seen[v] = true;
            std::memcpy(&normals[3 * v], &m.normals[12 * f + 3 + 3 * static_cast<std::size_t>(k)],
                        3 * sizeof(float));
        }
    }
    std::string ply =
        "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(vertexCount) +
        "\nproperty float x\nproperty float y\nproperty float z\nproperty float nx\nproperty float ny\n"
        "property float nz\nelement face " +
        std::to_string(m.faces.size()) + "\nproperty list uchar int vertex_indices\nend_header\n";
    ply.reserve(ply.size() + vertexCount * 24 + m.faces.size() * 13);
    for (std::size_t v = 0; v < vertexCount; ++v) {
        for (int k = 0; k < 3; ++k) appendF32(ply, m.verts[3 * v + static_cast<std::size_t>(k)]);
        for (int k = 0; k < 3; ++k) appendF32(ply, normals[3 * v + static_cast<std::size_t>(k)]);
    }
    for (const gen::Face& face : m.faces) {
        ply.push_back(3);
        appendU32(ply, static_cast<std::uint32_t>(face.a));
        appendU32(ply, static_cast<std::uint32_t>(face.b));
        appendU32(ply, static_cast<std::uint32_t>(face.c));
    }
    return ply;
}

ModelInfo infoOf(const gen::Model& model) {
    ModelInfo info;
    info.objects = model.objects.objects.size();
    for (const gen::Object& o : model.objects.objects) {
        if (const auto* g = std::get_if<gen::GeomObject>(&o)) info.faces += g->mesh.faces.size();
    }
    return info;
}

}  // namespace

ModelInfo writeMeshModel(const std::string& path, const std::string& plyPath, std::int32_t faces,
                         std::int32_t vertices, std::uint64_t seed, bool anyDigits) {
    gen::GeneratorOptions o = plainOptions();
    o.inexactFloats = anyDigits;
    o.objects = {1, 1};
    o.lights = o.attachmentPoints = o.simObjects = o.rbCollections = o.constraintSolvers = false;
    o.materials = {1, 1};
    o.textures = {1, 1};
    o.materialDepth = 0;
    o.vertices = {vertices, vertices};
    o.faces = {faces, faces};
    o.textureVertices = {vertices, vertices};
    o.colourVertices = {vertices, vertices};
    o.channels = {2, 2};
    o.texturedPercent = 100;
    o.colouredPercent = 100;
    o.wildIndices = false;
    // The references agree (node name, parent, material), so belmire's time is not spent on
    // warnings.
    o.consistentReferences = true;
    gen::Model model = gen::generateModel(seed, o);
    writeWhole(path, gen::writeModel(model));
    if (!plyPath.empty()) {
        const auto& mesh = std::get<gen::GeomObject>(model.objects.objects.at(0)).mesh;
        writeWhole(plyPath, plyOf(mesh));
    }
    return infoOf(model);
}

ModelInfo writeObjectsModel(const std::string& path, std::int32_t count, std::uint64_t seed) {
    gen::GeneratorOptions o = plainOptions();
    o.objects = {count, count};
    gen::Model model = gen::generateModel(seed, o);
    writeWhole(path, gen::writeModel(model));
    return infoOf(model);
}

ModelInfo writeManyObjectsModel(const std::string& path, std::int32_t count, std::int32_t materials,
                                std::uint64_t seed) {
    gen::GeneratorOptions o = plainOptions();
    o.objects = {count, count};
    o.materials = {materials, materials};
    o.materialDepth = 0;  // nested lists draw from the same range: thousands each
    o.textures = {1, 3};
    o.vertices = {4, 24};
    o.faces = {4, 32};
    o.textureVertices = {4, 24};
    o.colourVertices = {0, 12};
    o.channels = {0, 2};
    o.texturedPercent = 80;
    o.colouredPercent = 40;
    o.wildIndices = false;
    o.rigidBodies = {1, 4};
    o.collectionChildren = {1, 3};
    o.pairs = {0, 4};
    o.constraints = {1, 4};
    // The references agree, so belmire's time is not spent on warnings.
    o.consistentReferences = true;
    gen::Model model = gen::generateModel(seed, o);
    writeWhole(path, gen::writeModel(model));
    return infoOf(model);
}

}  // namespace gmf_bench
