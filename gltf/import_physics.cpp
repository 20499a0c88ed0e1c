// Physics objects, from the extras the export writes: the simulation object, rigid-body
// collections (their lists in the order the collection holds them, with their counts as
// stored where they agree with the entries), constraint solvers with their hinges, wheels and
// point-to-point constraints, and angular dashpots.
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

}  // namespace gltf::importing
