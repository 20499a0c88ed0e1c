// The one writer of the binary form: the layouts of reader.cpp, written in the same order.
#include "model/writer.h"

#include <bit>
#include <cstring>

#include "common/chunk_type.h"
#include "common/little_endian.h"

namespace model {
namespace {

class Out {
public:
    explicit Out(std::string& bytes) : b_(bytes) {}

    void u32(std::uint32_t v) {
        unsigned char w[4];
        gmf::storeU32(w, v);
        b_.append(reinterpret_cast<const char*>(w), 4);
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
    void byte(std::int32_t v) { b_.push_back(static_cast<char>(v & 0xFF)); }
    void zeros(std::size_t n) { b_.append(n, '\0'); }
    void floats(const float* v, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) f32(v[i]);
    }
    void rgb(const Rgb& c) {
        byte(c.r);
        byte(c.g);
        byte(c.b);
        byte(0);
    }
    void string(std::string_view s) {
        i32(static_cast<std::int32_t>(s.size() + 1));
        b_.append(s);
        b_.push_back('\0');
    }
    void name(const OptName& s) {
        if (s)
            string(*s);
        else
            i32(0);
    }
    // count entries of the view, each of its stride.
    void list(const ListView& v, std::int32_t count) {
        if (count <= 0) return;
        const std::size_t n =
            static_cast<std::size_t>(count) < v.count ? static_cast<std::size_t>(count) : v.count;
        if (n > 0) b_.append(reinterpret_cast<const char*>(v.data), n * v.stride);
        // Entries the view lacks are zeros (a model made with fewer than it counts).
        if (n < static_cast<std::size_t>(count))
            b_.append((static_cast<std::size_t>(count) - n) * v.stride, '\0');
    }

    struct Chunk {
        std::size_t sizeAt;
        const gmf::ChunkKind* kind;
    };
    Chunk begin(const gmf::ChunkKind& kind) {
        u32(kind.type);
        u32(kind.version);
        u32(0);
        return {b_.size() - 4, &kind};
    }
    void end(const Chunk& c) {
        const std::size_t length = b_.size() - (c.sizeAt + 4);
        gmf::storeU32(reinterpret_cast<unsigned char*>(b_.data() + c.sizeAt),
                      gmf::chunkSizeField(*c.kind, length));
    }

private:
    std::string& b_;
};

void writeNodeTM(Out& o, const NodeTM& tm) {
    Out::Chunk c = o.begin(gmf::ChunkType::NODE_TM);
    o.name(tm.name);
    for (const auto& row : tm.rows) o.floats(row, 3);
    o.end(c);
}

void writeMaterialList(Out& o, std::int32_t count, const std::vector<Material>& materials);

void writeTexture(Out& o, const Texture& t) {
    Out::Chunk c = o.begin(gmf::ChunkType::TEXTURE);
    o.string(t.mapName);
    o.string(t.mapClass);
    o.string(t.bitmap);
    o.f32(t.amount);
    o.i32(t.slot);
    o.i32(t.mapType);
    for (float v : {t.uOffset, t.vOffset, t.uTiling, t.vTiling, t.angle, t.blur, t.blurOffset, t.noiseAmount,
                    t.noiseSize})
        o.f32(v);
    o.i32(t.noiseLevel);
    o.f32(t.noisePhase);
    o.u32(0);
    o.u32(0);
    o.i32(t.filter);
    o.i32(t.mapChannel);
    o.u32(0);
    o.end(c);
}

void writeMaterial(Out& o, const Material& m) {
    Out::Chunk c = o.begin(gmf::ChunkType::MATERIAL);
    o.i32(m.refNo);
    o.string(m.name);
    o.string(m.materialClass);
    o.rgb(m.ambient);
    o.rgb(m.diffuse);
    o.rgb(m.specular);
    for (float v : {m.shine, m.shineStrength, m.transparency, m.wireSize}) o.f32(v);
    o.i32(m.shading);
    o.f32(m.xpFalloff);
    o.f32(m.selfIllum);
    o.i32(m.falloff);
    o.i32(m.xpType);
    // A slot holds its list's count; a list of no entries is no list.
    const std::int32_t textures = m.textureCount.value_or(static_cast<std::int32_t>(m.textures.size()));
    if (textures > 0 && !m.textures.empty()) {
        o.i32(textures);
        Out::Chunk list = o.begin(gmf::ChunkType::TEXTURE_LIST);
        o.i32(static_cast<std::int32_t>(m.textures.size()));
        for (const Texture& t : m.textures) writeTexture(o, t);
        o.end(list);
    } else {
        o.i32(0);
    }
    const std::int32_t subs = m.subMaterialCount.value_or(static_cast<std::int32_t>(m.subMaterials.size()));
    if (subs > 0 && !m.subMaterials.empty()) {
        o.i32(subs);
        writeMaterialList(o, static_cast<std::int32_t>(m.subMaterials.size()), m.subMaterials);
    } else {
        o.i32(0);
    }
    o.end(c);
}

void writeMaterialList(Out& o, std::int32_t count, const std::vector<Material>& materials) {
    Out::Chunk c = o.begin(gmf::ChunkType::MATERIAL_LIST);
    o.i32(count);
    for (const Material& m : materials) writeMaterial(o, m);
    o.end(c);
}

void writeMesh(Out& o, const Mesh& m) {
    Out::Chunk c = o.begin(gmf::ChunkType::MESH);
    o.i32(m.timeValue);
    o.i32(m.vertexCount);
    o.i32(m.faceCount);
    o.i32(m.tvertCount);
    o.i32(m.cvertCount);
    o.i32(m.materialRef);
    o.list(m.vertices, m.vertexCount);
    o.list(m.faces, m.faceCount);
    if (m.tvertCount > 0) {
        o.list(m.tverts, m.tvertCount);
        o.list(m.tfaces, m.faceCount);
    }
    if (m.channels.empty()) {
        o.i32(0);
    } else {
        o.i32(1);
        o.i32(static_cast<std::int32_t>(m.channels.size()));
        // The channel's header: its number, its counts, and its counts again in the reserved words.
        for (const MappingChannel& ch : m.channels) {
            o.i32(ch.channel);
            o.i32(ch.tvertCount);
            o.i32(0);
            o.i32(ch.tfaceCount);
            o.i32(0);
            o.i32(0);
            o.i32(ch.tvertCount);
            o.i32(ch.tfaceCount);
            o.list(ch.tverts, ch.tvertCount);
            o.list(ch.tfaces, ch.tfaceCount);
        }
    }
    if (m.cvertCount > 0) {
        o.list(m.cverts, m.cvertCount);
        o.list(m.cfaces, m.faceCount);
    }
    o.list(m.normals, m.faceCount);
    o.i32(m.backfaceCull);
    o.end(c);
}

template <class C>
void writeConstraintHead(Out& o, const C& k) {
    o.name(k.name);
    writeNodeTM(o, k.tm);
    o.string(k.body1);
    o.string(k.body2);
}

void writeSolver(Out& o, const ConstraintSolver& s) {
    Out::Chunk c = o.begin(gmf::ChunkType::GMID_HAVOK_CONSTRAINTSOLVER);
    o.name(s.name);
    o.f32(s.threshold);
    o.name(s.collection);
    o.i32(s.constraintCount);
    // A positive count makes the reader take eight bytes for a list's header; without a list,
    // eight that are none (a file may hold a count and no list).
    if (s.constraintCount > 0 && !s.listCount) o.zeros(8);
    if (s.constraintCount > 0 && s.listCount) {
        Out::Chunk list = o.begin(gmf::ChunkType::GMID_HAVOK_CONSTRAINT_LIST);
        o.i32(*s.listCount);
        s.forEachConstraint([&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, HingeConstraint>) {
                Out::Chunk e = o.begin(gmf::ChunkType::GMID_HAVOK_HINGE_CONSTRAINT);
                writeConstraintHead(o, k);
                o.floats(k.point, 3);
                o.floats(k.spinAxis, 3);
                o.byte(k.isLimited);
                o.f32(k.friction);
                o.floats(k.angleLimits, 2);
                o.end(e);
            } else if constexpr (std::is_same_v<K, WheelConstraint>) {
                Out::Chunk e = o.begin(gmf::ChunkType::GMID_HAVOK_WHEEL_CONSTRAINT);
                writeConstraintHead(o, k);
                o.floats(k.point, 3);
                o.floats(k.spinAxis, 3);
                o.floats(k.suspensionAxis, 3);
                o.floats(k.suspensionLimits, 2);
                o.f32(k.suspensionFriction);
                o.f32(k.angularSpeed);
                o.f32(k.gain);
                o.end(e);
            } else if constexpr (std::is_same_v<K, PointToPoint>) {
                Out::Chunk e = o.begin(gmf::ChunkType::GMID_HAVOK_POINTTOPOINT);
                writeConstraintHead(o, k);
                o.floats(k.points[0], 3);
                o.floats(k.points[1], 3);
                o.end(e);
            } else {
                o.u32(k.type);
                o.u32(k.version);
                o.u32(0);
            }
        });
        o.end(list);
    }
    o.end(c);
}

void writeObject(Out& o, const Object& object) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, GeomObject>) {
                Out::Chunk c = o.begin(gmf::ChunkType::GEOMOBJECT);
                o.name(x.name);
                o.name(x.parent);
                o.byte(x.shadeVerts);
                writeNodeTM(o, x.tm);
                writeMesh(o, x.mesh);
                o.end(c);
            } else if constexpr (std::is_same_v<T, Light>) {
                Out::Chunk c = o.begin(gmf::ChunkType::LIGHT);
                o.name(x.name);
                writeNodeTM(o, x.tm);
                o.u32(0);
                o.i32(x.type);
                o.i32(x.shadows);
                o.i32(x.useLight);
                o.rgb(x.colour);
                o.f32(x.intensity);
                o.f32(x.aspect);
                o.u32(0);
                o.u32(0);
                o.f32(x.attnStart);
                o.f32(x.attnEnd);
                o.f32(x.tdist);
                o.i32(x.useFarAttenuation);
                o.end(c);
            } else if constexpr (std::is_same_v<T, AttachmentPt>) {
                Out::Chunk c = o.begin(gmf::ChunkType::GMID_ATTACHMENTPT);
                o.name(x.name);
                writeNodeTM(o, x.tm);
                o.string(x.userData);
                o.end(c);
            } else if constexpr (std::is_same_v<T, SimObject>) {
                Out::Chunk c = o.begin(gmf::ChunkType::GMID_HAVOK_SIMOBJECT);
                o.name(x.name);
                o.floats(x.gravity, 3);
                o.f32(x.worldScale);
                o.f32(x.simTolerance);
                o.i32(x.resolver);
                o.byte(x.includeDrag);
                o.f32(x.linearDrag);
                o.f32(x.angularDrag);
                o.byte(x.includeDeactivator);
                o.f32(x.shortFreq);
                o.f32(x.longFreq);
                o.byte(x.useFastSubspace);
                o.f32(x.updatesPerTimestep);
                o.i32(x.numCollisionPairs);
                o.end(c);
            } else if constexpr (std::is_same_v<T, RBCollection>) {
                Out::Chunk c = o.begin(gmf::ChunkType::GMID_HAVOK_RBCOLLECTION);
                o.name(x.name);
                o.i32(x.numDisabledPairs);
                o.i32(x.solverType);
                for (const auto& child : x.lists) {
                    if (const auto* bodies = std::get_if<RigidBodyList>(&child)) {
                        Out::Chunk l = o.begin(gmf::ChunkType::GMID_HAVOK_RIGIDBODY_LIST);
                        o.i32(bodies->count);
                        for (const RigidBody& b : bodies->bodies) {
                            Out::Chunk e = o.begin(gmf::ChunkType::GMID_HAVOK_RIGIDBODY);
                            o.name(b.name);
                            o.f32(b.mass);
                            o.f32(b.elasticity);
                            o.f32(b.friction);
                            o.f32(b.optimizationLevel);
                            o.i32(b.unyielding);
                            o.i32(b.simulationGeometry);
                            o.name(b.geometryProxy);
                            o.byte(b.useDisplayProxy);
                            o.byte(b.disableCollisions);
                            o.byte(b.inactive);
                            o.name(b.displayProxy);
                            writeNodeTM(o, b.tm);
                            o.i32(b.geoType);
                            o.i32(b.children);
                            o.end(e);
                        }
                        o.end(l);
                    } else {
                        const auto& pairs = std::get<DisabledPairList>(child);
                        Out::Chunk l = o.begin(gmf::ChunkType::GMID_HAVOK_DIS_COLLISION_PAIRS);
                        o.i32(pairs.count);
                        for (const DisabledPair& p : pairs.pairs) {
                            o.string(p.first);
                            o.string(p.second);
                        }
                        o.end(l);
                    }
                }
                o.end(c);
            } else if constexpr (std::is_same_v<T, ConstraintSolver>) {
                writeSolver(o, x);
            } else if constexpr (std::is_same_v<T, AngularDashpot>) {
                Out::Chunk c = o.begin(gmf::ChunkType::GMID_HAVOK_ANGULAR_DASHPOT);
                writeConstraintHead(o, x);
                o.f32(x.strength);
                o.f32(x.damping);
                o.byte(x.allowInterpenetrations);
                o.floats(x.quaternion, 4);
                o.end(c);
            }
        },
        object);
}

std::size_t meshBytes(const Model& m) {
    std::size_t n = 0;
    for (const Object& object : m.objects)
        if (const auto* g = std::get_if<GeomObject>(&object)) {
            const Mesh& mesh = g->mesh;
            n += mesh.vertices.count * 12 + mesh.faces.count * 16 + mesh.tverts.count * 12 +
                 mesh.tfaces.count * 12 + mesh.cverts.count * 12 + mesh.cfaces.count * 12 +
                 mesh.normals.count * 48;
            for (const MappingChannel& ch : mesh.channels) n += ch.tverts.count * 12 + ch.tfaces.count * 12;
        }
    return n;
}

}  // namespace

std::string writeBinary(const Model& m) {
    std::string bytes;
    bytes.reserve(meshBytes(m) + 4096);
    Out o(bytes);
    bytes += "GMI";
    o.i32(m.version);
    o.u32(gmf::ChunkType::MODEL_TYPE.type);
    o.u32(gmf::ChunkType::MODEL_TYPE.version);
    o.i32(gmf::kBasicModel);
    for (const Scene& s : m.scenes) {
        Out::Chunk c = o.begin(gmf::ChunkType::SCENE);
        o.string(s.fileName);
        o.i32(s.firstFrame);
        o.i32(s.lastFrame);
        o.i32(s.frameSpeed);
        o.i32(s.ticksPerFrame);
        o.rgb(s.background);
        o.rgb(s.ambient);
        o.end(c);
    }
    writeMaterialList(o, m.materialCount.value_or(static_cast<std::int32_t>(m.materials.size())),
                      m.materials);
    Out::Chunk list = o.begin(gmf::ChunkType::OBJECT_LIST);
    o.i32(m.objectCount.value_or(static_cast<std::int32_t>(m.objects.size())));
    for (const Object& object : m.objects) writeObject(o, object);
    o.end(list);
    return bytes;
}

}  // namespace model
