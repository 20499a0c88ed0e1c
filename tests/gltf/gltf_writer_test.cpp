// The glTF of a hand-built model (a parent and a child, two materials, one texture, a mapping
// channel, colours), read back with tinygltf and checked field by field, in both position modes.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "ardune/views.h"
#include "tests/support/model_generator.h"
#include "tests/support/run.h"

namespace {

using namespace testing_support;

gen::NodeTM tmAt(const std::string& name, float x, float y, float z) {
    gen::NodeTM tm;
    tm.name = name;
    const float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z};
    std::memcpy(tm.m, m, sizeof m);
    return tm;
}

gen::Material material(const std::string& name, gen::Rgb diffuse, float transparency) {
    gen::Material m;
    m.name = name;
    m.materialClass = "Standard";
    m.diffuse = diffuse;
    m.transparency = transparency;
    return m;
}

// Normals of each face: the face's, then one per corner (a, b, c), all distinct per corner.
std::vector<float> normalsFor(const std::vector<gen::Face>& faces) {
    std::vector<float> n;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        n.insert(n.end(), {0, 0, 1});
        for (int k = 0; k < 3; ++k) n.insert(n.end(), {0, 0, 2});  // length 2: written unit length
    }
    return n;
}

gen::Model fixture() {
    gen::Model m;
    m.version = 3;
    m.scene.fileName = "fixture.max";
    gen::Material red = material("Red", {255, 0, 0}, 0);
    gen::Texture brick;
    brick.mapName = "Brick";
    brick.mapClass = "Bitmap";
    brick.bitmap = "C:\\maps\\red brick.tga";
    brick.slot = 1;
    red.textureSlot = 1;
    red.textures = gen::TextureList{{}, 1, {brick}};
    m.materials.count = 2;
    m.materials.materials = {red, material("Blue", {0, 0, 255}, 0.25f)};

    gen::GeomObject parent;
    parent.name = "Parent";
    parent.tm = tmAt("Parent", 1, 2, 3);
    gen::Mesh& p = parent.mesh;
    p.v = 4;
    p.f = 2;
    p.verts = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    p.faces = {{0, 1, 2, 0}, {0, 2, 3, 1}};
    p.t = 4;
    p.tverts = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0.25f, 0};
    p.tfaces = {0, 1, 2, 0, 2, 3};
    p.channelFlag = 1;
    p.channelCount = 1;
    gen::MappingChannel ch;
    ch.number = 2;
    ch.t = 2;
    ch.f = 2;
    ch.tverts = {0.5f, 0.5f, 0, 0.75f, 0.125f, 0};
    ch.tfaces = {0, 1, 0, 1, 0, 1};
    p.channels = {ch};
    p.normals = normalsFor(p.faces);
    p.backfaceCull = 1;
    p.materialRef = 0;

    gen::GeomObject child;
    child.name = "Child";
    child.parent = "Parent";
    child.tm = tmAt("Child", 1, 2, 4);
    gen::Mesh& c = child.mesh;
    c.v = 3;
    c.f = 1;
    c.verts = {1, 2, 4, 2, 2, 4, 1, 3, 4};
    c.faces = {{0, 1, 2, 0}};
    c.k = 2;
    c.cverts = {1, 0.5f, 0, 0, 0, 1};
    c.cfaces = {0, 1, 1};
    c.normals = normalsFor(c.faces);
    c.backfaceCull = 0;
    c.materialRef = 1;

    m.objects.count = 2;
    m.objects.objects = {parent, child};
    return m;
}

tinygltf::Model glbOf(const std::string& binary, bool localPositions) {
    std::string glb, console;
    ScriptedUi ui;
    {
        ardune::TextWriter out([&](std::string_view s) { console.append(s); });
        gltf::GltfOptions options;
        options.localPositions = localPositions;
        EXPECT_EQ(ardune::convertToGlb(binary, options, glb, out, ui), 0) << console;
    }
    EXPECT_EQ(console, "");
    tinygltf::Model doc;
    tinygltf::TinyGLTF io;
    std::string err, warn;
    EXPECT_TRUE(io.LoadBinaryFromMemory(&doc, &err, &warn, reinterpret_cast<const unsigned char*>(glb.data()),
                                        static_cast<unsigned>(glb.size())))
        << err;
    return doc;
}

template <class T>
std::vector<T> accessorData(const tinygltf::Model& doc, int index, std::size_t width) {
    const tinygltf::Accessor& a = doc.accessors.at(static_cast<std::size_t>(index));
    const tinygltf::BufferView& v = doc.bufferViews.at(static_cast<std::size_t>(a.bufferView));
    const auto& data = doc.buffers.at(static_cast<std::size_t>(v.buffer)).data;
    std::vector<T> out(a.count * width);
    EXPECT_LE(v.byteOffset + a.byteOffset + out.size() * sizeof(T), data.size());
    std::memcpy(out.data(), data.data() + v.byteOffset + a.byteOffset, out.size() * sizeof(T));
    return out;
}

std::vector<std::uint32_t> indicesOf(const tinygltf::Model& doc, const tinygltf::Primitive& p) {
    const tinygltf::Accessor& a = doc.accessors.at(static_cast<std::size_t>(p.indices));
    EXPECT_EQ(a.componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);  // few vertices: 16 bits
    std::vector<std::uint16_t> small = accessorData<std::uint16_t>(doc, p.indices, 1);
    return {small.begin(), small.end()};
}

double extraNumber(const tinygltf::Value& v) {
    return v.IsInt() ? v.Get<int>() : v.Get<double>();
}

// Each corner of each face, through the primitive's indices, has the attributes of its source.
void expectCorners(const tinygltf::Model& doc, const tinygltf::Mesh& mesh, const gen::Mesh& src) {
    std::size_t face = 0;
    for (const tinygltf::Primitive& p : mesh.primitives) {
        const std::vector<std::uint32_t> idx = indicesOf(doc, p);
        const auto pos = accessorData<float>(doc, p.attributes.at("POSITION"), 3);
        const auto nrm = accessorData<float>(doc, p.attributes.at("NORMAL"), 3);
        // The faces' one material id in the extras, or each corner's in _MATERIAL_ID.
        const bool perVertex = p.attributes.count("_MATERIAL_ID") != 0;
        EXPECT_NE(perVertex, p.extras.Has("materialId"));
        const auto ids = perVertex ? accessorData<std::uint16_t>(doc, p.attributes.at("_MATERIAL_ID"), 2)
                                   : std::vector<std::uint16_t>{};
        for (std::size_t i = 0; i < idx.size(); ++i, face += (i % 3 == 0)) {
            const gen::Face& f = src.faces.at(face);
            const std::size_t k = i % 3;
            const std::int32_t v = k == 0 ? f.a : k == 1 ? f.b : f.c;
            if (perVertex)
                EXPECT_EQ(std::int32_t(ids[2 * idx[i]] | std::uint32_t(ids[2 * idx[i] + 1]) << 16), f.mtlid);
            else
                EXPECT_EQ(p.extras.Get("materialId").Get<int>(), f.mtlid);
            for (std::size_t c = 0; c < 3; ++c) {
                EXPECT_EQ(pos[3 * idx[i] + c], src.verts[static_cast<std::size_t>(3 * v) + c]) << face << k;
                EXPECT_FLOAT_EQ(nrm[3 * idx[i] + c], c == 2 ? 1.0f : 0.0f);
            }
            if (!src.tfaces.empty()) {
                const auto uv = accessorData<float>(doc, p.attributes.at("TEXCOORD_0"), 2);
                const auto t = static_cast<std::size_t>(src.tfaces[3 * face + k]);
                EXPECT_EQ(uv[2 * idx[i]], src.tverts[3 * t]);
                EXPECT_EQ(uv[2 * idx[i] + 1], 1 - src.tverts[3 * t + 1]);  // v turned to 1 - v
                const auto uv1 = accessorData<float>(doc, p.attributes.at("TEXCOORD_1"), 2);
                const auto& ch = src.channels.at(0);
                const auto t1 = static_cast<std::size_t>(ch.tfaces[3 * face + k]);
                EXPECT_EQ(uv1[2 * idx[i]], ch.tverts[3 * t1]);
                EXPECT_EQ(uv1[2 * idx[i] + 1], 1 - ch.tverts[3 * t1 + 1]);
            }
            if (!src.cfaces.empty()) {
                const auto col = accessorData<float>(doc, p.attributes.at("COLOR_0"), 3);
                const auto cv = static_cast<std::size_t>(src.cfaces[3 * face + k]);
                for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(col[3 * idx[i] + c], src.cverts[3 * cv + c]);
            }
        }
    }
    EXPECT_EQ(face, src.faces.size());
}

TEST(Gltf, HandBuiltModelReadBackFieldByField) {
    const gen::Model src = fixture();
    const tinygltf::Model doc = glbOf(gen::writeModel(src), false);
    EXPECT_EQ(doc.asset.version, "2.0");
    ASSERT_EQ(doc.scenes.size(), 1u);
    EXPECT_EQ(doc.scenes[0].nodes, std::vector<int>{0});
    ASSERT_EQ(doc.nodes.size(), 3u);

    // The root turns Z-up to Y-up; the parent hangs from it, the child from the parent.
    const tinygltf::Node& root = doc.nodes[0];
    EXPECT_EQ(root.name, "fixture.max");
    ASSERT_EQ(root.rotation.size(), 4u);
    EXPECT_NEAR(root.rotation[0], -std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(root.rotation[3], std::sqrt(0.5), 1e-12);
    EXPECT_EQ(root.children, std::vector<int>{1});
    const tinygltf::Node& parent = doc.nodes[1];
    const tinygltf::Node& child = doc.nodes[2];
    EXPECT_EQ(parent.name, "Parent");
    EXPECT_EQ(parent.children, std::vector<int>{2});
    EXPECT_EQ(child.name, "Child");
    // Positions in model space: no node transform, the stored one in extras.
    for (const tinygltf::Node* n : {&parent, &child}) {
        EXPECT_TRUE(n->translation.empty() && n->rotation.empty() && n->scale.empty() && n->matrix.empty());
        const tinygltf::Value& rows = n->extras.Get("tm").Get("rows");
        EXPECT_EQ(extraNumber(rows.Get(3).Get(2)), n == &parent ? 3 : 4);
    }

    ASSERT_EQ(doc.meshes.size(), 2u);
    const tinygltf::Mesh& pm = doc.meshes.at(static_cast<std::size_t>(parent.mesh));
    const tinygltf::Mesh& cm = doc.meshes.at(static_cast<std::size_t>(child.mesh));
    // One primitive for each glTF material: the parent's material ids 0 and 1 pick the same one.
    ASSERT_EQ(pm.primitives.size(), 1u);
    ASSERT_EQ(cm.primitives.size(), 1u);
    // POSITION, NORMAL, TEXCOORD_0, TEXCOORD_1, _MATERIAL_ID
    EXPECT_EQ(pm.primitives[0].attributes.size(), 5u);
    EXPECT_EQ(cm.primitives[0].attributes.size(), 3u);  // POSITION, NORMAL, COLOR_0
    // Of six corners, those of vertex 0 differ in their channel coordinates, those of vertex 2 in
    // their faces' material ids: 6 vertices.
    EXPECT_EQ(doc.accessors.at(static_cast<std::size_t>(pm.primitives[0].attributes.at("POSITION"))).count,
              6u);
    expectCorners(doc, pm, std::get<gen::GeomObject>(src.objects.objects[0]).mesh);
    expectCorners(doc, cm, std::get<gen::GeomObject>(src.objects.objects[1]).mesh);

    // Materials: the parent's (no sub-materials) for both of its ids, the child's double-sided.
    const tinygltf::Material& red = doc.materials.at(static_cast<std::size_t>(pm.primitives[0].material));
    EXPECT_EQ(red.name, "Red");
    EXPECT_EQ(red.pbrMetallicRoughness.baseColorFactor, (std::vector<double>{1, 0, 0, 1}));
    EXPECT_FALSE(red.doubleSided);
    EXPECT_EQ(red.alphaMode, "OPAQUE");
    const int texture = red.pbrMetallicRoughness.baseColorTexture.index;
    ASSERT_GE(texture, 0);
    const tinygltf::Image& image =
        doc.images.at(static_cast<std::size_t>(doc.textures.at(static_cast<std::size_t>(texture)).source));
    // The folders stay, "/" between them; the drive does not.
    EXPECT_EQ(image.uri, "maps/red%20brick.tga");
    EXPECT_EQ(red.extras.Get("textures").Get(0).Get("bitmap").Get<std::string>(), "C:\\maps\\red brick.tga");
    EXPECT_EQ(red.extras.Get("class").Get<std::string>(), "Standard");
    const tinygltf::Material& blue = doc.materials.at(static_cast<std::size_t>(cm.primitives[0].material));
    EXPECT_EQ(blue.name, "Blue");
    EXPECT_EQ(blue.pbrMetallicRoughness.baseColorFactor, (std::vector<double>{0, 0, 1, 0.75}));
    EXPECT_EQ(blue.alphaMode, "BLEND");
    EXPECT_TRUE(blue.doubleSided);
    EXPECT_EQ(blue.pbrMetallicRoughness.baseColorTexture.index, -1);
    EXPECT_EQ(doc.materials.size(), 2u);
}

// Each material of the tree is in the file once: in the forms the meshes used, made as they
// are met, then every one no mesh used, in its plain form, in tree order; each names its place
// in the tree.
TEST(Gltf, EveryMaterialOnceTheUnusedInTreeOrder) {
    gen::Model src = fixture();
    gen::Material tree = material("Tree", {0, 255, 0}, 0);
    tree.subSlot = 1;
    tree.subMaterials = {
        gen::MaterialList{{}, 2, {material("Leaf", {0, 128, 0}, 0), material("Twig", {64, 32, 0}, 0)}}};
    src.materials.count = 3;
    src.materials.materials.push_back(tree);
    // The child's face picks the tree's second sub-material; Blue, the tree itself and Leaf are
    // used by no mesh.
    auto& child = std::get<gen::GeomObject>(src.objects.objects[1]);
    child.mesh.materialRef = 2;
    child.mesh.faces[0].mtlid = 1;
    const tinygltf::Model doc = glbOf(gen::writeModel(src), false);
    std::vector<std::pair<std::string, int>> got;
    for (const tinygltf::Material& m : doc.materials)
        got.emplace_back(m.name, m.extras.Get("treeIndex").Get<int>());
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{
                       {"Red", 0}, {"Twig", 4}, {"Blue", 1}, {"Tree", 2}, {"Leaf", 3}}));
    const auto& childMesh = doc.meshes.at(static_cast<std::size_t>(doc.nodes.at(2).mesh));
    EXPECT_EQ(doc.materials.at(static_cast<std::size_t>(childMesh.primitives.at(0).material)).name, "Twig");
}

TEST(Gltf, LocalPositionsGiveEachNodeItsTransformRelativeToItsParent) {
    const tinygltf::Model doc = glbOf(gen::writeModel(fixture()), true);
    ASSERT_EQ(doc.nodes.size(), 3u);
    EXPECT_EQ(doc.nodes[1].translation, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(doc.nodes[2].translation, (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(doc.nodes[2].scale, (std::vector<double>{1, 1, 1}));
    // The vertex data is the same in both modes.
    const tinygltf::Model stored = glbOf(gen::writeModel(fixture()), false);
    EXPECT_EQ(doc.buffers.at(0).data, stored.buffers.at(0).data);
}

// A grid mesh too large for one part of the work: its corners are shared through every part
// as in one, so the file is the same bytes with one worker or eight, and each corner keeps its
// attributes. The grid's vertices are shared by up to six corners; a channel whose index differs
// on every other row splits them there, and so do the material ids, which change from row to
// row; more vertices than 16-bit indices reach.
TEST(Gltf, ALargeMeshInPartsSharesCornersAsWithOneWorker) {
    constexpr int kSide = 260;
    constexpr int kVertices = kSide * kSide;
    gen::Model model;
    model.scene.fileName = "grid";
    gen::GeomObject grid;
    grid.name = "Grid";
    gen::Mesh& m = grid.mesh;
    m.v = m.t = kVertices;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            m.verts.insert(m.verts.end(), {float(x), float(y), float((x * y) % 7)});
            m.tverts.insert(m.tverts.end(), {float(x) / kSide, float(y) / kSide, 0});
        }
    gen::MappingChannel ch;
    ch.number = 2;
    ch.t = 2 * kVertices;
    for (int i = 0; i < 2 * kVertices; ++i) ch.tverts.insert(ch.tverts.end(), {float(i), float(i % 3), 0});
    for (int y = 0; y + 1 < kSide; ++y)
        for (int x = 0; x + 1 < kSide; ++x) {
            const int v = y * kSide + x;
            for (const gen::Face& f :
                 {gen::Face{v, v + 1, v + kSide + 1, y % 3}, gen::Face{v, v + kSide + 1, v + kSide, y % 3}}) {
                m.faces.push_back(f);
                for (int corner : {f.a, f.b, f.c}) {
                    m.tfaces.push_back(corner);
                    ch.tfaces.push_back(corner + (y % 2 ? kVertices : 0));
                }
                m.normals.insert(m.normals.end(), {0, 0, 1});
                for (int corner : {f.a, f.b, f.c})
                    m.normals.insert(m.normals.end(), {float(corner % 5), 0, 1});
            }
        }
    m.f = ch.f = static_cast<std::int32_t>(m.faces.size());
    m.channelFlag = m.channelCount = 1;
    m.channels = {ch};
    model.objects.count = 1;
    model.objects.objects = {grid};
    // Position (normal and uv follow it), channel index and material id.
    std::set<std::tuple<int, int, int>> distinct;
    for (std::size_t i = 0; i < m.tfaces.size(); ++i)
        distinct.insert({m.tfaces[i], ch.tfaces[i], m.faces[i / 3].mtlid});

    TempDir dir;
    writeFile(dir.path("grid.gmf"), gen::writeModel(model));
    for (const char* jobs : {"1", "8"})
        ASSERT_EQ(runProcess(GMF_ARDUNE_EXE, {"-q", "-j", jobs, "--gltf", dir.path("grid.gmf"),
                                              dir.path(std::string("grid-") + jobs + ".glb")})
                      .status,
                  0);
    const std::string one = readFile(dir.path("grid-1.glb"));
    EXPECT_TRUE(one == readFile(dir.path("grid-8.glb")));

    tinygltf::Model doc;
    tinygltf::TinyGLTF io;
    std::string err, warn;
    ASSERT_TRUE(io.LoadBinaryFromMemory(&doc, &err, &warn, reinterpret_cast<const unsigned char*>(one.data()),
                                        static_cast<unsigned>(one.size())))
        << err;
    ASSERT_EQ(doc.meshes.size(), 1u);
    // No material: one primitive, the ids 0, 1 and 2 in its vertices.
    ASSERT_EQ(doc.meshes[0].primitives.size(), 1u);
    const tinygltf::Primitive& p = doc.meshes[0].primitives[0];
    const tinygltf::Accessor& a = doc.accessors.at(static_cast<std::size_t>(p.indices));
    ASSERT_EQ(a.componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
    const auto idx = accessorData<std::uint32_t>(doc, p.indices, 1);
    const auto pos = accessorData<float>(doc, p.attributes.at("POSITION"), 3);
    EXPECT_EQ(pos.size() / 3, distinct.size());
    const auto uv = accessorData<float>(doc, p.attributes.at("TEXCOORD_0"), 2);
    const auto uv1 = accessorData<float>(doc, p.attributes.at("TEXCOORD_1"), 2);
    const auto ids = accessorData<std::uint16_t>(doc, p.attributes.at("_MATERIAL_ID"), 2);
    // The faces in order, each corner through the indices.
    ASSERT_EQ(idx.size(), m.faces.size() * 3);
    for (std::size_t f = 0, i = 0; f < m.faces.size(); ++f) {
        for (std::size_t k = 0; k < 3; ++k, ++i) {
            const auto v = static_cast<std::size_t>(m.tfaces[3 * f + k]);
            const auto t1 = static_cast<std::size_t>(ch.tfaces[3 * f + k]);
            ASSERT_LT(idx.at(i), distinct.size());
            for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(pos[3 * idx[i] + c], m.verts[3 * v + c]) << f;
            ASSERT_EQ(uv[2 * idx[i]], m.tverts[3 * v]);
            ASSERT_EQ(uv1[2 * idx[i]], ch.tverts[3 * t1]);
            ASSERT_EQ(uv1[2 * idx[i] + 1], 1 - ch.tverts[3 * t1 + 1]);
            ASSERT_EQ(ids[2 * idx[i]], m.faces[f].mtlid);
            ASSERT_EQ(ids[2 * idx[i] + 1], 0);
        }
    }
}

}  // namespace
