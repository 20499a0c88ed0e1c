// Physics objects, from the extras the export writes: the simulation object, rigid-body
// collections (their lists in the order the collection holds them, with their counts as
// stored where they agree with the entries), constraint solvers with their hinges, wheels and
// point-to-point constraints, and angular dashpots. Where the extras hold none, the bodies and
// joints of KHR_physics_rigid_bodies become a collection and a solver, as far as the format holds
// them (physicsExtension).
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "gltf/importer.h"

namespace gltf::importing {

void Importer::simObject(const tinygltf::Node& n, const Record& r) {
    model::SimObject s;
    s.name = nodeName(n, true, true);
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
}

void Importer::collection(const tinygltf::Node& n, const Record& r) {
    model::RBCollection c;
    c.name = nodeName(n, true, false);
    c.numDisabledPairs = r.i("numDisabledPairs");
    c.solverType = r.i("solverType");
    auto bodiesOf = [&](const Json& list) {
        model::RigidBodyList bodies;
        if (list.is_array())
            for (const Json& bj : list) {
                Record b{bj};
                model::RigidBody x;
                x.name = textOf(b, "name");
                x.mass = b.f("mass");
                x.elasticity = b.f("elasticity");
                x.friction = b.f("friction");
                x.optimizationLevel = b.f("optimizationLevel");
                x.unyielding = b.i("unyielding");
                x.simulationGeometry = b.i("simulationGeometry");
                x.geometryProxy = optionalTextOf(b, "geometryProxy");
                x.useDisplayProxy = b.i("useDisplayProxy");
                x.disableCollisions = b.i("disableCollisions");
                x.inactive = b.i("inactive");
                x.displayProxy = optionalTextOf(b, "displayProxy");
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
}

void Importer::solver(const tinygltf::Node& n, const Record& r) {
    model::ConstraintSolver s;
    s.name = nodeName(n, true, false);
    s.threshold = r.f("threshold");
    s.collection = textOf(r, "collection");
    s.constraintCount = r.i("constraintCount");
    const Json& list = r.at("constraints");
    if (list.is_array())
        for (const Json& kj : list) {
            Record k{kj};
            const std::string kk = k.at("kind").is_string() ? k.at("kind").get<std::string>() : std::string();
            auto head = [&](auto& c) {
                c.name = textOf(k, "name");
                c.tm = tmFromExtras(kj, c.name, model::NodeTM{});
                c.body1 = textOf(k, "body1");
                c.body2 = textOf(k, "body2");
            };
            if (kk == "GMID_HAVOK_HINGE_CONSTRAINT") {
                model::HingeConstraint h;
                head(h);
                k.floats("point", h.point);
                k.floats("spinAxis", h.spinAxis);
                h.isLimited = k.i("isLimited");
                h.friction = k.f("friction");
                k.floats("angleLimits", h.angleLimits);
                s.order.push_back({model::ConstraintRef::Hinge, static_cast<std::uint32_t>(s.hinges.size())});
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
                s.order.push_back({model::ConstraintRef::Wheel, static_cast<std::uint32_t>(s.wheels.size())});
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
                s.order.push_back(
                    {model::ConstraintRef::PointToPoint, static_cast<std::uint32_t>(s.pointToPoints.size())});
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
}

void Importer::dashpot(const tinygltf::Node& n, const Json& extras, const Record& r,
                       const model::NodeTM& placed) {
    model::AngularDashpot a;
    a.name = nodeName(n, true, false);
    a.tm = tmFromExtras(extras, a.name, scaled(placed));
    a.body1 = textOf(r, "body1");
    a.body2 = textOf(r, "body2");
    a.strength = r.f("strength");
    a.damping = r.f("damping");
    a.allowInterpenetrations = r.i("allowInterpenetrations");
    r.floats("quaternion", a.quaternion);
    m_.objects.emplace_back(a);
}

namespace {

constexpr const char* kRigidBodies = "KHR_physics_rigid_bodies";
// The most pairs of bodies whose collision filters are compared (filtered bodies times bodies);
// beyond them the filters are counted as lost.
constexpr std::size_t kMostFilterChecks = 4'000'000;

// The place a JSON value names in a list of size entries, if it is one.
std::optional<std::size_t> indexOf(const Json& v, std::size_t size) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    if (!(d >= 0) || d >= static_cast<double>(size) || d != std::floor(d)) return std::nullopt;
    return static_cast<std::size_t>(d);
}

const Json& member(const Json& j, const char* key) {
    return Record{j}.at(key);
}

std::size_t sizeOf(const Json& list) {
    return list.is_array() ? list.size() : 0;
}

bool nonZero(const Json& v) {
    if (!v.is_array()) return false;
    for (const Json& x : v)
        if (x.is_number() && x.get<double>() != 0) return true;
    return false;
}

// A joint description's limits, axis by axis: locked (no relative motion), or held in a range.
struct JointAxes {
    bool locked[3] = {}, ranged[3] = {};
    double min[3] = {}, max[3] = {};
    int lockedCount() const { return locked[0] + locked[1] + locked[2]; }
    int freeAxis() const { return !locked[0] ? 0 : !locked[1] ? 1 : 2; }
};

struct JointLimits {
    JointAxes linear, angular;
    bool fits = true;   // every limit names valid axes of one kind
    bool lost = false;  // soft limits, or limits that no constraint kind holds
};

JointLimits limitsOf(const Json& description) {
    JointLimits out;
    const Json& limits = member(description, "limits");
    if (!limits.is_array()) return out;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (const Json& limit : limits) {
        const Json& linear = member(limit, "linearAxes");
        const Json& angular = member(limit, "angularAxes");
        const bool isLinear = linear.is_array() && !linear.empty();
        const Json& axes = isLinear ? linear : angular;
        if (!axes.is_array() || axes.empty() || (isLinear && angular.is_array() && !angular.empty())) {
            out.fits = false;
            continue;
        }
        bool seen[3] = {};
        for (const Json& a : axes) {
            const std::optional<std::size_t> k = indexOf(a, 3);
            if (!k || seen[*k]) out.fits = false;
            if (k) seen[*k] = true;
        }
        if (!out.fits) continue;
        JointAxes& to = isLinear ? out.linear : out.angular;
        const Json& lo = member(limit, "min");
        const Json& hi = member(limit, "max");
        const double mn = lo.is_number() ? lo.get<double>() : -kInf;
        const double mx = hi.is_number() ? hi.get<double>() : kInf;
        if (member(limit, "stiffness").is_number() || member(limit, "damping").is_number()) out.lost = true;
        const int count = seen[0] + seen[1] + seen[2];
        for (int k = 0; k < 3; ++k) {
            if (!seen[k]) continue;
            if (count == 1 ? (mn == 0 && mx == 0) : (mx == 0 && !(mn > 0))) {
                to.locked[k] = true;
            } else if (count == 1 && std::isfinite(mn) && std::isfinite(mx)) {
                to.ranged[k] = true;
                to.min[k] = mn;
                to.max[k] = mx;
            } else if (count > 1 || std::isfinite(mn) || std::isfinite(mx)) {
                out.lost = true;  // a distance, a cone or a bound on one side only
            }
        }
    }
    return out;
}

}  // namespace

void Importer::physicsExtension(const Json& document) {
    const Json& top = member(member(document, "extensions"), kRigidBodies);
    const Json& nodes = member(document, "nodes");
    const std::size_t count = doc_.nodes.size();
    // Each node's part of the extension, for the nodes of the scene.
    std::vector<const Json*> ext(count, nullptr);
    bool any = false;
    for (std::size_t i = 0; i < count && i < sizeOf(nodes); ++i) {
        const Json& e = member(member(nodes[i], "extensions"), kRigidBodies);
        if (inScene_[i] && e.is_object()) {
            ext[i] = &e;
            any = true;
        }
    }
    if (!any) return;
    for (const model::Object& o : m_.objects)
        if (o.index() >= 3) {
            physicsLosses_.extrasWon = true;
            return;
        }
    PhysicsLosses& loss = physicsLosses_;
    const Json& materials = member(top, "physicsMaterials");
    const Json& descriptions = member(top, "physicsJoints");
    const Json& filters = member(top, "collisionFilters");
    const Json& shapes = member(member(member(document, "extensions"), "KHR_implicit_shapes"), "shapes");
    auto part = [&](std::size_t i, const char* key) -> const Json& { return member(*ext[i], key); };
    auto hasMotion = [&](std::size_t i) { return ext[i] && part(i, "motion").is_object(); };
    // The nearest of a node and its ancestors for which is(node) holds, by node (-1: none); each
    // node's answer made once, from its parent's.
    auto nearest = [&](auto is) {
        std::vector<int> found(count, -2);
        std::vector<std::size_t> path;
        for (std::size_t i = 0; i < count; ++i) {
            int at = static_cast<int>(i);
            while (at >= 0 && found[static_cast<std::size_t>(at)] == -2) {
                path.push_back(static_cast<std::size_t>(at));
                at = parent_[static_cast<std::size_t>(at)];
            }
            int answer = at >= 0 ? found[static_cast<std::size_t>(at)] : -1;
            for (auto p = path.rbegin(); p != path.rend(); ++p) {
                if (is(*p)) answer = static_cast<int>(*p);
                found[*p] = answer;
            }
            path.clear();
        }
        return found;
    };
    // The body a node moves with: its own motion's or its nearest ancestor's.
    const std::vector<int> mover = nearest(hasMotion);
    auto moverOf = [&](std::size_t i) { return mover[i]; };
    auto nameOf = [&](std::size_t i) -> std::string_view {
        if (objectName_[i]) return *objectName_[i];
        return keep(
            uniqueName(doc_.nodes[i].name.empty() ? "body_" + std::to_string(i) : doc_.nodes[i].name, false));
    };

    // The bodies by node: each node with a motion (with the colliders that move with it), and each
    // collider that moves with none (a static body).
    std::map<std::size_t, std::vector<std::size_t>> bodies;
    for (std::size_t i = 0; i < count; ++i) {
        if (!ext[i]) continue;
        if (hasMotion(i)) bodies[i];
        if (part(i, "trigger").is_object()) ++loss.triggers;
        if (!part(i, "collider").is_object()) continue;
        const int mover = moverOf(i);
        bodies[mover >= 0 ? static_cast<std::size_t>(mover) : i].push_back(i);
    }
    std::map<std::size_t, std::string_view> bodyName;
    std::vector<std::optional<std::size_t>> bodyFilter;  // by body: its colliders' collision filter
    model::RigidBodyList list;
    for (const auto& [node, colliders] : bodies) {
        model::RigidBody b;
        b.name = nameOf(node);
        bodyName[node] = *b.name;
        b.tm = scaled(tmOf(multiply(placement_[node], frame_[node]), b.name));
        // What the file leaves out: Blender's defaults.
        b.mass = 1;
        b.friction = 0.5f;
        b.elasticity = 0;
        if (hasMotion(node)) {
            const Json& motion = part(node, "motion");
            const Json& mass = member(motion, "mass");
            if (mass.is_number())
                b.mass = static_cast<float>(mass.get<double>());
            else
                ++loss.defaultMass;
            if (member(motion, "isKinematic") == true) b.unyielding = 1;
            if (!member(motion, "inertiaDiagonal").is_null() ||
                !member(motion, "inertiaOrientation").is_null())
                ++loss.inertia;
            if (!member(motion, "centerOfMass").is_null()) ++loss.centreOfMass;
            if (nonZero(member(motion, "linearVelocity")) || nonZero(member(motion, "angularVelocity")))
                ++loss.velocities;
            const Json& gravity = member(motion, "gravityFactor");
            if (gravity.is_number() && gravity.get<double>() != 1) ++loss.gravityFactor;
        } else {
            b.mass = 0;  // fixed
        }
        if (colliders.size() > 1) ++loss.compounds;
        // The body's filter: its first collider's; a collider of another filter (or of none beside
        // one) has no place.
        std::optional<std::size_t> filter;
        for (std::size_t n = 0; n < colliders.size(); ++n) {
            const Json& index = member(part(colliders[n], "collider"), "collisionFilter");
            std::optional<std::size_t> f = indexOf(index, sizeOf(filters));
            if (!index.is_null() && !f) ++loss.badReferences;
            if (n == 0)
                filter = f;
            else if (f != filter)
                ++loss.collisionFilters;
        }
        bodyFilter.push_back(filter);
        if (!colliders.empty()) {
            const std::size_t c = colliders.front();
            const Json& collider = part(c, "collider");
            const Json& geometry = member(collider, "geometry");
            const Json& shape = geometry.is_object() ? member(geometry, "shape") : member(collider, "shape");
            const Json& meshNode = member(geometry, "node");
            if (member(geometry, "convexHull") == true) ++loss.convexHulls;
            std::optional<std::size_t> geometryNode;
            if (!shape.is_null()) {
                if (indexOf(shape, sizeOf(shapes)))
                    ++loss.implicitShapes;
                else
                    ++loss.badReferences;
            } else if (!meshNode.is_null()) {
                geometryNode = indexOf(meshNode, count);
                if (!geometryNode) ++loss.badReferences;
            } else {
                geometryNode = c;  // the collider's own mesh
            }
            if (geometryNode) {
                if (!geometryNode_[*geometryNode] || !inScene_[*geometryNode])
                    ++loss.meshNodesElsewhere;
                else if (*geometryNode != node)
                    b.geometryProxy = objectName_[*geometryNode];
            }
            const Json& materialIndex = member(collider, "physicsMaterial");
            if (!materialIndex.is_null()) {
                if (const std::optional<std::size_t> m = indexOf(materialIndex, sizeOf(materials))) {
                    const Json& material = materials[*m];
                    const Json& dynamicFriction = member(material, "dynamicFriction");
                    const Json& staticFriction = member(material, "staticFriction");
                    const Json& restitution = member(material, "restitution");
                    if (dynamicFriction.is_number())
                        b.friction = static_cast<float>(dynamicFriction.get<double>());
                    else if (staticFriction.is_number())
                        b.friction = static_cast<float>(staticFriction.get<double>());
                    if (dynamicFriction.is_number() && staticFriction.is_number() &&
                        staticFriction.get<double>() != dynamicFriction.get<double>())
                        ++loss.staticFriction;
                    if (restitution.is_number()) b.elasticity = static_cast<float>(restitution.get<double>());
                    if (!member(material, "frictionCombine").is_null() ||
                        !member(material, "restitutionCombine").is_null())
                        ++loss.combineRules;
                } else {
                    ++loss.badReferences;
                }
            }
        }
        list.bodies.push_back(b);
    }

    // The body a joint's frame belongs to: the one it moves with, or the fixed body it is part
    // of; none ("") is the world.
    const std::vector<int> fixedBody = nearest([&](std::size_t i) { return bodyName.count(i) > 0; });
    auto bodyOf = [&](std::size_t i) -> std::string_view {
        const int at = moverOf(i) >= 0 ? moverOf(i) : fixedBody[i];
        return at >= 0 ? bodyName.at(static_cast<std::size_t>(at)) : std::string_view();
    };
    auto axisOf = [&](std::size_t i, int k, float(&v)[3]) {
        const Matrix& p = placement_[i];
        const double x = p[4 * k], y = p[4 * k + 1], z = p[4 * k + 2];
        const double length = std::sqrt(x * x + y * y + z * z);
        v[0] = static_cast<float>(length > 0 ? x / length : 0);
        v[1] = static_cast<float>(length > 0 ? y / length : 0);
        v[2] = static_cast<float>(length > 0 ? z / length : 0);
    };
    auto pointOf = [&](std::size_t i, float(&v)[3]) {
        for (std::size_t k = 0; k < 3; ++k) v[k] = static_cast<float>(placement_[i][12 + k] * o_.scale);
    };
    model::ConstraintSolver solver;
    model::DisabledPairList pairs;
    std::set<std::pair<std::string_view, std::string_view>> disabled;
    auto disable = [&](std::string_view first, std::string_view second) {
        if (disabled.insert({std::min(first, second), std::max(first, second)}).second)
            pairs.pairs.push_back({first, second});
    };
    // Bodies whose collision filters keep them apart (either way) are disabled pairs.
    struct Systems {
        std::set<std::string> of, with, notWith;
        bool hasWith = false, hasNotWith = false;
    };
    auto systemsOf = [](const Json& filter) {
        Systems s;
        auto read = [&](const char* key, std::set<std::string>& into) {
            const Json& list = member(filter, key);
            if (list.is_array())
                for (const Json& name : list)
                    if (name.is_string()) into.insert(name.get<std::string>());
            return list.is_array();
        };
        read("collisionSystems", s.of);
        s.hasWith = read("collideWithSystems", s.with);
        s.hasNotWith = read("notCollideWithSystems", s.notWith);
        return s;
    };
    auto within = [](const std::set<std::string>& a, const std::set<std::string>& b) {
        for (const std::string& x : a)
            if (!b.count(x)) return false;
        return true;
    };
    // Whether a collides with b as b's filter sees it: a's systems all among those b collides
    // with, and not all among those it does not. A body of no systems collides with all.
    auto collides = [&](const Systems& a, const Systems& b) {
        if (a.of.empty()) return true;
        return (!b.hasWith || within(a.of, b.with)) && (!b.hasNotWith || !within(a.of, b.notWith));
    };
    {
        std::vector<Systems> systems;
        std::size_t filtered = 0;
        for (const std::optional<std::size_t>& f : bodyFilter) {
            systems.push_back(f ? systemsOf(filters[*f]) : Systems{});
            filtered += f.has_value();
        }
        const std::size_t n = list.bodies.size();
        if (filtered * n > kMostFilterChecks) {
            loss.collisionFilters += filtered;
        } else if (filtered) {
            for (std::size_t a = 0; a < n; ++a)
                for (std::size_t b = a + 1; b < n; ++b)
                    if ((bodyFilter[a] || bodyFilter[b]) &&
                        (!collides(systems[a], systems[b]) || !collides(systems[b], systems[a])))
                        disable(*list.bodies[a].name, *list.bodies[b].name);
        }
    }
    for (std::size_t j = 0; j < count; ++j) {
        if (!ext[j] || !part(j, "joint").is_object()) continue;
        const Json& joint = part(j, "joint");
        const std::optional<std::size_t> k = indexOf(member(joint, "connectedNode"), count);
        const std::optional<std::size_t> d = indexOf(member(joint, "joint"), sizeOf(descriptions));
        if (!k || !d || !inScene_[*k]) {
            ++loss.badReferences;
            continue;
        }
        const Json& description = descriptions[*d];
        const JointLimits limits = limitsOf(description);
        const int linear = limits.linear.lockedCount(), angular = limits.angular.lockedCount();
        const bool ball = linear == 3 && angular == 0, hinge = linear == 3 && angular == 2,
                   wheel = linear == 2 && angular == 2;
        if (!limits.fits || !(ball || hinge || wheel)) {
            ++loss.unfittingJoints;
            continue;
        }
        bool lost = limits.lost, drivesLost = false;
        const int spin = limits.angular.freeAxis(), suspension = limits.linear.freeAxis();
        float angularSpeed = 0, gain = 0;
        const Json& drives = member(description, "drives");
        if (drives.is_array())
            for (const Json& drive : drives) {
                const std::optional<std::size_t> axis = indexOf(member(drive, "axis"), 3);
                if (wheel && member(drive, "type") == "angular" && axis && static_cast<int>(*axis) == spin &&
                    member(drive, "velocityTarget").is_number()) {
                    angularSpeed = static_cast<float>(member(drive, "velocityTarget").get<double>());
                    gain = static_cast<float>(Record{drive}.f("damping"));
                    if (member(drive, "stiffness").is_number() ||
                        member(drive, "positionTarget").is_number() || member(drive, "maxForce").is_number())
                        drivesLost = true;
                } else {
                    drivesLost = true;
                }
            }
        const model::OptName name = nameOf(j);
        const model::NodeTM tm = scaled(tmOf(multiply(placement_[j], frame_[j]), name));
        const std::string_view body1 = bodyOf(j), body2 = bodyOf(*k);
        // Each kind's entry in the solver's list and in its order.
        auto add = [&solver](model::ConstraintRef::Kind kind, auto& list, const auto& constraint) {
            solver.order.push_back({kind, static_cast<std::uint32_t>(list.size())});
            list.push_back(constraint);
        };
        if (ball) {
            model::PointToPoint p{.name = name, .tm = tm, .body1 = body1, .body2 = body2};
            pointOf(j, p.points[0]);
            pointOf(*k, p.points[1]);
            for (int a = 0; a < 3; ++a) lost = lost || limits.angular.ranged[a];
            add(model::ConstraintRef::PointToPoint, solver.pointToPoints, p);
        } else if (hinge) {
            model::HingeConstraint h{.name = name, .tm = tm, .body1 = body1, .body2 = body2};
            pointOf(j, h.point);
            axisOf(j, spin, h.spinAxis);
            if (limits.angular.ranged[spin]) {
                h.isLimited = 1;
                h.angleLimits[0] = static_cast<float>(limits.angular.min[spin]);
                h.angleLimits[1] = static_cast<float>(limits.angular.max[spin]);
            }
            add(model::ConstraintRef::Hinge, solver.hinges, h);
        } else {
            model::WheelConstraint w{.name = name, .tm = tm, .body1 = body1, .body2 = body2};
            pointOf(j, w.point);
            axisOf(j, spin, w.spinAxis);
            axisOf(j, suspension, w.suspensionAxis);
            if (limits.linear.ranged[suspension]) {
                w.suspensionLimits[0] = static_cast<float>(limits.linear.min[suspension] * o_.scale);
                w.suspensionLimits[1] = static_cast<float>(limits.linear.max[suspension] * o_.scale);
            } else {
                lost = true;  // a free suspension
            }
            lost = lost || limits.angular.ranged[spin];
            w.angularSpeed = angularSpeed;
            w.gain = gain;
            add(model::ConstraintRef::Wheel, solver.wheels, w);
        }
        if (lost) ++loss.jointLimits;
        if (drivesLost) ++loss.drives;
        // Jointed bodies do not collide unless the joint says so.
        if (member(joint, "enableCollision") != true && !body1.empty() && !body2.empty() && body1 != body2)
            disable(body1, body2);
    }

    model::OptName collectionName;
    if (!list.bodies.empty()) {
        model::RBCollection c;
        c.name = collectionName = keep(uniqueName("RigidBodies", false));
        list.count = static_cast<std::int32_t>(list.bodies.size());
        c.lists.emplace_back(std::move(list));
        if (!pairs.pairs.empty()) {
            pairs.count = static_cast<std::int32_t>(pairs.pairs.size());
            c.numDisabledPairs = pairs.count;
            c.lists.emplace_back(std::move(pairs));
        }
        m_.objects.emplace_back(std::move(c));
    }
    if (!solver.order.empty()) {
        solver.name = keep(uniqueName("Constraints", false));
        solver.collection = collectionName;
        solver.constraintCount = static_cast<std::int32_t>(solver.order.size());
        solver.listCount = solver.constraintCount;
        m_.objects.emplace_back(std::move(solver));
    }
}

}  // namespace gltf::importing
