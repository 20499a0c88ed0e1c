// Meshes: each primitive's triangles welded into the format's vertex, texture, colour and
// channel lists, the corner normals placed, the face normals computed and the material ids
// found; or the stored object, while the file's positions are still the ones it shows.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "gltf/import_accessors.h"
#include "gltf/import_welding.h"
#include "gltf/importer.h"

namespace gltf::importing {
namespace {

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

}  // namespace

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
    // The stored bytes were not taken: the extras whole.
    Json whole;
    extras = wholeNodeExtras(nodeIndex, whole);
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
        // Only in the export's form (two unsigned shorts, not normalised, one for each position):
        // an attribute of that name that another program wrote otherwise is passed over.
        auto ids = p.attributes.find(kMaterialIdAttribute);
        if (!o_.ignoreExtras && ids != p.attributes.end() && ids->second >= 0 &&
            static_cast<std::size_t>(ids->second) < doc_.accessors.size()) {
            const tinygltf::Accessor& a = doc_.accessors[static_cast<std::size_t>(ids->second)];
            std::size_t width = 0;
            if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT && !a.normalized &&
                a.type == TINYGLTF_TYPE_VEC2 && a.count == vertexTotal) {
                const std::vector<float> halves =
                    readFloats(doc_, ids->second, what + " " + kMaterialIdAttribute, width);
                vertexIds.resize(vertexTotal);
                for (std::size_t i = 0; i < vertexTotal; ++i)
                    vertexIds[i] = static_cast<std::uint32_t>(halves[2 * i]) |
                                   static_cast<std::uint32_t>(halves[2 * i + 1]) << 16;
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

}  // namespace gltf::importing
