#include <type_traits>

#include "ardune/decompiler.h"

namespace ardune {

void decompileObject(Decompiler& d, const model::Object& object) {
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, model::GeomObject>)
                decompileGeomObject(d, o);
            else if constexpr (std::is_same_v<T, model::Light>)
                decompileLight(d, o);
            else if constexpr (std::is_same_v<T, model::AttachmentPt>)
                decompileAttachmentPt(d, o);
            else if constexpr (std::is_same_v<T, model::SimObject>)
                decompileHavokSimobject(d, o);
            else if constexpr (std::is_same_v<T, model::RBCollection>)
                decompileHavokRBCollection(d, o);
            else if constexpr (std::is_same_v<T, model::ConstraintSolver>)
                decompileHavokCSolver(d, o);
            else
                decompileHavokAngularDashpot(d, o);
        },
        object);
}

namespace {

// The text of a node transform: its block, its name and four rows of three floats.
constexpr std::size_t kTmText = 220;

std::size_t nameSize(const model::OptName& name) {
    return name ? name->size() : 6;
}

// The mesh's lists at some 50 bytes a vertex, 60 a face, 40 a texture face and 190 a face's
// normals.
std::size_t meshText(const model::Mesh& m) {
    std::size_t n = 400 + 50 * (m.vertices.count + m.tverts.count + m.cverts.count) + 60 * m.faces.count +
                    40 * (m.tfaces.count + m.cfaces.count) + 190 * m.normals.count;
    for (const model::MappingChannel& c : m.channels) n += 150 + 50 * c.tverts.count + 40 * c.tfaces.count;
    return n;
}

}  // namespace

std::size_t textEstimate(const model::Object& object) {
    return std::visit(
        [](const auto& o) -> std::size_t {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, model::GeomObject>) {
                return 150 + nameSize(o.name) + kTmText + nameSize(o.tm.name) + meshText(o.mesh);
            } else if constexpr (std::is_same_v<T, model::Light>) {
                return 450 + nameSize(o.name) + kTmText + nameSize(o.tm.name);
            } else if constexpr (std::is_same_v<T, model::AttachmentPt>) {
                return 100 + nameSize(o.name) + kTmText + nameSize(o.tm.name) + o.userData.size();
            } else if constexpr (std::is_same_v<T, model::SimObject>) {
                return 450 + nameSize(o.name);
            } else if constexpr (std::is_same_v<T, model::RBCollection>) {
                std::size_t n = 150 + nameSize(o.name);
                for (const auto& list : o.lists) {
                    n += 100;
                    if (const auto* bodies = std::get_if<model::RigidBodyList>(&list))
                        for (const model::RigidBody& b : bodies->bodies)
                            n += 650 + nameSize(b.name) + nameSize(b.geometryProxy) +
                                 nameSize(b.displayProxy) + nameSize(b.tm.name);
                    else
                        for (const model::DisabledPair& p : std::get<model::DisabledPairList>(list).pairs)
                            n += 10 + p.first.size() + p.second.size();
                }
                return n;
            } else if constexpr (std::is_same_v<T, model::ConstraintSolver>) {
                std::size_t n = 150 + nameSize(o.name) + nameSize(o.collection) + 600 * o.order.size();
                o.forEachConstraint([&](const auto& c) {
                    if constexpr (!std::is_same_v<std::decay_t<decltype(c)>, model::UnknownConstraint>)
                        n += nameSize(c.name) + nameSize(c.tm.name) + c.body1.size() + c.body2.size();
                });
                return n;
            } else {
                return 350 + nameSize(o.name) + kTmText + nameSize(o.tm.name) + o.body1.size() +
                       o.body2.size();
            }
        },
        object);
}

void openNamedBlock(TextWriter& out, int n, const gmf::ChunkKind& kind, const model::OptName& name) {
    out.line<"*%s\n">(n, kind.keyword);
    out.line<"{\n">(n);
    out.line<"*NODE_NAME\t%s\n">(n + 1, nameText(name));
}

void decompileGeomObject(Decompiler& d, const model::GeomObject& g, const model::MeshCut* cut) {
    TextWriter& out = d.out;
    openNamedBlock(out, 1, gmf::ChunkType::GEOMOBJECT, g.name);
    // No parent: no line at all.
    if (g.parent) out.line<"*NODE_PARENT\t%s\n">(2, *g.parent);
    out.line<"*NODE_SHADEVERTS\t%i\n">(2, g.shadeVerts);
    decompileNodeTM(d, g.tm, 2);
    decompileMesh(d, g.mesh, cut);
    if (!cut) out.line<"}\n">(1);
}

void decompileNodeTM(Decompiler& d, const model::NodeTM& tm, int n) {
    TextWriter& out = d.out;
    openNamedBlock(out, n, gmf::ChunkType::NODE_TM, tm.name);
    for (int r = 0; r < 4; ++r)
        out.line<"*TM_ROW%i %f\t%f\t%f\n">(n + 1, r, tm.rows[r][0], tm.rows[r][1], tm.rows[r][2]);
    out.line<"}\n">(n);
}

void nodeTmProgress(TextWriter& console, const model::OptName& name, int n) {
    console.put("Decompiling");
    console.writeIndent(n - 1);
    if (name)
        console.format("NODE_TM... %s\n", *name);
    else
        console.put("NODE_TM...\n");
}

}  // namespace ardune
