// The extras of the nodes.
#include "gltf/object_extras.h"

#include <cmath>

#include <type_traits>
#include <variant>

namespace gltf {

// The face normals when one of them is not what the import computes from the corners (the
// cross product of the edges, normalised), for a mesh small enough to list them: the export's
// corners carry the vertex normals, not these.
static Json faceNormalsNotComputed(const model::Mesh& m) {
    constexpr std::size_t kMostListed = 65536;
    if (m.normals.size() != m.faces.size() || m.faces.size() > kMostListed) return nullptr;
    bool computed = true;
    for (std::size_t f = 0; f < m.faces.size() && computed; ++f) {
        double p[3][3] = {};
        for (std::size_t k = 0; k < 3; ++k) {
            const std::int32_t index = m.faces.intAt(f, k);
            if (index < 0 || static_cast<std::size_t>(index) >= m.vertices.size()) continue;
            for (std::size_t i = 0; i < 3; ++i) {
                const float v = m.vertices.floatAt(static_cast<std::size_t>(index), i);
                p[k][i] = std::isfinite(v) ? v : 0;
            }
        }
        double e1[3], e2[3];
        for (std::size_t i = 0; i < 3; ++i) {
            e1[i] = double(static_cast<float>(p[1][i])) - static_cast<float>(p[0][i]);
            e2[i] = double(static_cast<float>(p[2][i])) - static_cast<float>(p[0][i]);
        }
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (std::size_t i = 0; i < 3; ++i) {
            const double want = len > 0 && std::isfinite(len) ? n[i] / len : i == 2 ? 1 : 0;
            if (std::fabs(want - m.normals.floatAt(f, i)) > 1e-6) computed = false;
        }
    }
    if (computed) return nullptr;
    Json normals = Json::array();
    for (std::size_t f = 0; f < m.faces.size(); ++f)
        normals.push_back(
            {num(m.normals.floatAt(f, 0)), num(m.normals.floatAt(f, 1)), num(m.normals.floatAt(f, 2))});
    return normals;
}

ObjectNode describeObject(const model::Object& object) {
    ObjectNode node;
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            node.name = text(o.name);
            if constexpr (std::is_same_v<T, model::GeomObject>) {
                node.extras["kind"] = "GEOMOBJECT";
                node.tm = &o.tm;
                node.parent = text(o.parent);
                node.extras["shadeVerts"] = o.shadeVerts;
                node.extras["timeValue"] = o.mesh.timeValue;
                node.extras["materialRef"] = o.mesh.materialRef;
                node.extras["backfaceCull"] = o.mesh.backfaceCull;
                if (Json normals = faceNormalsNotComputed(o.mesh); !normals.is_null())
                    node.extras["faceNormals"] = normals;
            } else if constexpr (std::is_same_v<T, model::Light>) {
                node.extras["kind"] = "LIGHT";
                node.tm = &o.tm;
                node.extras.update(Json{{"type", o.type},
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
                node.extras["kind"] = "GMID_ATTACHMENTPT";
                node.tm = &o.tm;
                node.extras["userData"] = o.userData;
            } else if constexpr (std::is_same_v<T, model::SimObject>) {
                node.extras.update(Json{{"kind", "GMID_HAVOK_SIMOBJECT"},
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
                // The order of the lists, which the two arrays do not keep, each with its number
                // of entries and its count as stored: {"bodies": n, "count": c} for a rigid-body
                // list (an empty one is not in the array), {"pairs": n, "count": c} for a
                // disabled-pair list.
                Json listOrder = Json::array();
                for (const auto& child : o.lists) {
                    if (const auto* found = std::get_if<model::DisabledPairList>(&child))
                        listOrder.push_back({{"pairs", found->pairs.size()}, {"count", found->count}});
                    else if (const auto* bodies = std::get_if<model::RigidBodyList>(&child))
                        listOrder.push_back({{"bodies", bodies->bodies.size()}, {"count", bodies->count}});
                }
                node.extras["listOrder"] = listOrder;
                node.extras.update(Json{{"kind", "GMID_HAVOK_RBCOLLECTION"},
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
                node.extras.update(Json{{"kind", "GMID_HAVOK_CONSTRAINTSOLVER"},
                                        {"threshold", num(o.threshold)},
                                        {"collection", text(o.collection)},
                                        {"constraintCount", o.constraintCount},
                                        {"constraints", constraints}});
            } else if constexpr (std::is_same_v<T, model::AngularDashpot>) {
                node.tm = &o.tm;
                node.extras.update(Json{{"kind", "GMID_HAVOK_ANGULAR_DASHPOT"},
                                        {"body1", o.body1},
                                        {"body2", o.body2},
                                        {"strength", num(o.strength)},
                                        {"damping", num(o.damping)},
                                        {"allowInterpenetrations", o.allowInterpenetrations},
                                        {"quaternion", floats(o.quaternion)}});
            }
        },
        object);
    return node;
}

Json rootExtras(const model::Model& m) {
    Json scenes = Json::array();
    for (const model::Scene& s : m.scenes)
        scenes.push_back({{"fileName", s.fileName},
                          {"firstFrame", s.firstFrame},
                          {"lastFrame", s.lastFrame},
                          {"frameSpeed", s.frameSpeed},
                          {"ticksPerFrame", s.ticksPerFrame},
                          {"background", rgbJson(s.background)},
                          {"ambient", rgbJson(s.ambient)}});
    return {{"version", m.version}, {"scenes", scenes}};
}

}  // namespace gltf
