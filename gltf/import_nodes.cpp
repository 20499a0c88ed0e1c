// The nodes and the scene: the scene's hierarchy checked and each node placed (glTF's Y-up
// turned to the format's Z-up, the export's root turn taken as the change of axes), then each
// node in order made the object its mesh, its light or its extras' kind says, or an attachment
// point; names made unique; the losses counted on the warning lines.
#include <algorithm>
#include <cmath>

#include "gltf/importer.h"

namespace gltf::importing {

// Whether a node's placement is the identity but for the rounding of its parents' matrices
// times their inverses (the axes within 1e-4, the position within 1e-4 of the largest position
// on the way).
bool Importer::nearIdentity(const Matrix& place, std::size_t node) const {
    double reach = 1;
    for (int at = parent_[node]; at >= 0; at = parent_[static_cast<std::size_t>(at)])
        for (std::size_t i = 12; i < 15; ++i)
            reach = std::max(reach, std::fabs(placement_[static_cast<std::size_t>(at)][i]));
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t r = 0; r < 3; ++r)
            if (std::fabs(place[4 * c + r] - (c == r ? 1 : 0)) > 1e-4) return false;
    for (std::size_t i = 12; i < 15; ++i)
        if (std::fabs(place[i]) > 1e-4 * reach) return false;
    return true;
}

std::string Importer::uniqueName(std::string name, bool keepAsIs) {
    if (keepAsIs || names_.insert(name).second) return name;
    for (int k = 1;; ++k) {
        std::string candidate = name + "." + std::to_string(k);
        if (names_.insert(candidate).second) {
            ++counts_.renamed;
            return candidate;
        }
    }
}

model::OptName Importer::nodeName(const tinygltf::Node& n, bool restored, bool optional) {
    if (optional && n.name.empty()) return std::nullopt;
    return keep(uniqueName(n.name, restored));
}

model::NodeTM Importer::scaled(model::NodeTM tm) const {
    if (o_.scale != 1)
        for (float& v : tm.rows[3]) v = static_cast<float>(v * o_.scale);
    return tm;
}

std::string_view Importer::textOf(const Record& r, const char* key) {
    return keep(r.at(key).is_string() ? r.at(key).get<std::string>() : std::string());
}

model::OptName Importer::optionalTextOf(const Record& r, const char* key) {
    if (!r.at(key).is_string() || r.at(key).get<std::string>().empty()) return std::nullopt;
    return keep(r.at(key).get<std::string>());
}

void Importer::node(std::size_t index) {
    const tinygltf::Node& n = doc_.nodes[index];
    // Until the stored bytes are judged, the extras may hold only what that reads.
    const Json* extras = nodeExtras(index);
    std::string kind;
    if (extras)
        if (const Json& k = Record{*extras}.at("kind"); k.is_string()) kind = k.get<std::string>();
    const model::NodeTM placed = tmOf(multiply(placement_[index], frame_[index]), std::nullopt);

    if (extras && !kind.empty() && kind != "GEOMOBJECT" && n.mesh < 0) {
        if (std::optional<model::Object> stored = storedObject(*extras)) {
            if (stored->index() != 0) {
                m_.objects.push_back(std::move(*stored));
                return;
            }
        }
    }
    if (n.mesh >= static_cast<int>(doc_.meshes.size()))
        fail("node " + std::to_string(index) + " refers to a mesh that does not exist");
    if (n.mesh >= 0 || kind == "GEOMOBJECT") {
        mesh(index, extras);
        return;
    }
    Json whole;
    extras = wholeNodeExtras(index, whole);
    Record r{extras ? *extras : Json::object()};
    if (n.camera >= 0) ++counts_.cameras;
    if (n.skin >= 0) ++counts_.skins;
    if (n.extensions.count("KHR_lights_punctual") || kind == "LIGHT") {
        light(n, extras, r, kind, placed);
    } else if (kind == "GMID_HAVOK_SIMOBJECT") {
        simObject(n, r);
    } else if (kind == "GMID_HAVOK_RBCOLLECTION") {
        collection(n, r);
    } else if (kind == "GMID_HAVOK_CONSTRAINTSOLVER") {
        solver(n, r);
    } else if (kind == "GMID_HAVOK_ANGULAR_DASHPOT") {
        dashpot(n, *extras, r, placed);
    } else if (n.camera < 0 || !kind.empty()) {
        attachmentPoint(n, extras, r, !kind.empty(), placed);
    }
}

// An empty node: an attachment point, with its string user data.
void Importer::attachmentPoint(const tinygltf::Node& n, const Json* extras, const Record& r, bool restored,
                               const model::NodeTM& placed) {
    model::AttachmentPt a;
    a.name = nodeName(n, restored, false);
    a.tm = scaled(placed);
    a.tm.name = a.name;
    if (extras) {
        a.tm = tmFromExtras(*extras, a.name, a.tm);
        if (r.at("userData").is_string()) a.userData = keep(r.at("userData").get<std::string>());
    }
    m_.objects.emplace_back(a);
}

void Importer::run(const Json& document, ExtrasTable* extras) {
    if (extras) {
        extras_ = std::move(*extras);
    } else if (!o_.ignoreExtras) {
        auto take = [](const auto& list, std::vector<Json>& into) {
            into.resize(list.size());
            for (std::size_t i = 0; i < list.size(); ++i)
                if (list[i].extras.IsObject()) into[i] = gltf::jsonOf(list[i].extras);
        };
        take(doc_.nodes, extras_.nodes);
        take(doc_.materials, extras_.materials);
    }
    if (!doc_.animations.empty()) counts_.animations = doc_.animations.size();
    // The scene.
    int sceneIndex = o_.scene >= 0 ? o_.scene : doc_.defaultScene >= 0 ? doc_.defaultScene : 0;
    std::vector<int> roots;
    if (!doc_.scenes.empty()) {
        if (sceneIndex < 0 || static_cast<std::size_t>(sceneIndex) >= doc_.scenes.size())
            fail("the file has no scene " + std::to_string(sceneIndex) + " (it has " +
                 std::to_string(doc_.scenes.size()) + ")");
        roots = doc_.scenes[static_cast<std::size_t>(sceneIndex)].nodes;
    } else {
        if (o_.scene > 0) fail("the file has no scenes");
        // Without scenes, every node that is no node's child.
        std::vector<bool> child(doc_.nodes.size(), false);
        for (const tinygltf::Node& n : doc_.nodes)
            for (int c : n.children)
                if (c >= 0 && static_cast<std::size_t>(c) < child.size())
                    child[static_cast<std::size_t>(c)] = true;
        for (std::size_t i = 0; i < doc_.nodes.size(); ++i)
            if (!child[i]) roots.push_back(static_cast<int>(i));
    }
    // The hierarchy, checked: indices in range, no node twice (no cycles, no shared children).
    const std::size_t count = doc_.nodes.size();
    placement_.assign(count, kIdentity);
    frame_.assign(count, kIdentity);
    parent_.assign(count, -1);
    inScene_.assign(count, false);
    std::vector<int> stack;
    for (int root : roots) {
        if (root < 0 || static_cast<std::size_t>(root) >= count)
            fail("a scene refers to a node that does not exist");
        if (inScene_[static_cast<std::size_t>(root)])
            fail("node " + std::to_string(root) + " appears twice in the scene's hierarchy");
        const tinygltf::Node& rn = doc_.nodes[static_cast<std::size_t>(root)];
        const bool turn = isRootTurn(rn);
        if (turn && frameRoot_ < 0) frameRoot_ = root;
        inScene_[static_cast<std::size_t>(root)] = true;
        // Under the export's turn the coordinates are the model's already; elsewhere they are
        // glTF's, turned to Z-up.
        placement_[static_cast<std::size_t>(root)] =
            turn ? kIdentity : snapped(multiply(kToZUp, localOf(rn)));
        frame_[static_cast<std::size_t>(root)] = turn ? kIdentity : kToYUp;
        stack.push_back(root);
        while (!stack.empty()) {
            const auto at = static_cast<std::size_t>(stack.back());
            stack.pop_back();
            for (int c : doc_.nodes[at].children) {
                if (c < 0 || static_cast<std::size_t>(c) >= count)
                    fail("node " + std::to_string(at) + " has a child that does not exist");
                const auto ci = static_cast<std::size_t>(c);
                if (inScene_[ci])
                    fail("node " + std::to_string(c) +
                         " appears twice in the hierarchy (a cycle or a shared child)");
                inScene_[ci] = true;
                parent_[ci] = static_cast<int>(at);
                placement_[ci] = snapped(multiply(placement_[at], localOf(doc_.nodes[ci])));
                frame_[ci] = frame_[at];
                stack.push_back(c);
            }
        }
    }
    for (const Matrix& m : placement_)
        for (double v : m)
            if (!std::isfinite(v)) fail("a node's transform is not made of finite numbers");

    // The scene's own fields.
    const Json* root = rootExtras_ =
        frameRoot_ >= 0 ? wholeNodeExtras(static_cast<std::size_t>(frameRoot_), rootWhole_) : nullptr;
    m_.version = 3;
    std::int32_t storedMaterialCount = 1, storedObjectCount = 1;
    if (root && root->is_object() && root->contains("version")) {
        Record r{*root};
        m_.version = r.i("version", 3);
        // A count as stored that is not the list's size: a count of 0 or less of an empty list.
        if (r.at("materialCount").is_number()) storedMaterialCount = r.i("materialCount");
        if (r.at("objectCount").is_number()) storedObjectCount = r.i("objectCount");
        const Json& scenes = r.at("scenes");
        if (scenes.is_array())
            for (const Json& sj : scenes) {
                Record s{sj};
                model::Scene scene;
                scene.fileName =
                    keep(s.at("fileName").is_string() ? s.at("fileName").get<std::string>() : std::string());
                scene.firstFrame = s.i("firstFrame");
                scene.lastFrame = s.i("lastFrame");
                scene.frameSpeed = s.i("frameSpeed");
                scene.ticksPerFrame = s.i("ticksPerFrame");
                scene.background = rgbOf(s.at("background"));
                scene.ambient = rgbOf(s.at("ambient"));
                m_.scenes.push_back(scene);
            }
    } else {
        model::Scene scene;
        std::string fileName =
            !doc_.scenes.empty() && !doc_.scenes[static_cast<std::size_t>(sceneIndex)].name.empty()
                ? doc_.scenes[static_cast<std::size_t>(sceneIndex)].name
                : std::string("scene");
        scene.fileName = keep(fileName);
        scene.lastFrame = 100;
        scene.frameSpeed = 30;
        scene.ticksPerFrame = 160;
        m_.scenes.push_back(scene);
    }
    modelSpaceGeometry_ =
        root && root->is_object() && root->contains("positions") && (*root)["positions"] == "model";
    // The scenes and the material list as the binary held them, names and tree and all.
    if (root)
        if (std::optional<model::Model> stored = storedModel(*root); stored && stored->objects.empty()) {
            m_.version = stored->version;
            m_.scenes = std::move(stored->scenes);
            m_.materials = std::move(stored->materials);
            m_.materialCount = stored->materialCount;
            materialsFromExtras_ = true;
        }
    materials();
    // The objects in the export's order where the nodes' extras number them ("objectIndex", which
    // survives programs that write the nodes in an order of their own); the others after them, in
    // node order with each parent before its children.
    std::vector<std::size_t> order;
    std::vector<bool> placed(count, false);
    std::function<void(std::size_t)> place = [&](std::size_t i) {
        if (placed[i]) return;
        placed[i] = true;
        if (parent_[i] >= 0) place(static_cast<std::size_t>(parent_[i]));
        order.push_back(i);
    };
    std::vector<std::pair<double, std::size_t>> numbered;
    for (std::size_t i = 0; i < count; ++i) {
        if (!inScene_[i] || static_cast<int>(i) == frameRoot_) continue;
        const Json* e = nodeExtras(i);
        if (e && e->contains("objectIndex") && (*e)["objectIndex"].is_number())
            numbered.emplace_back((*e)["objectIndex"].get<double>(), i);
    }
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, i] : numbered) {
        placed[i] = true;
        order.push_back(i);
    }
    if (frameRoot_ >= 0) placed[static_cast<std::size_t>(frameRoot_)] = true;
    for (std::size_t i = 0; i < count; ++i)
        if (inScene_[i]) place(i);
    objectName_.assign(count, std::nullopt);
    geometryNode_.assign(count, false);
    for (std::size_t i : order)
        if (static_cast<int>(i) != frameRoot_) {
            const std::size_t before = m_.objects.size();
            node(i);
            if (m_.objects.size() > before) {
                objectName_[i] = std::visit([](const auto& o) { return o.name; }, m_.objects.back());
                geometryNode_[i] = m_.objects.back().index() == 0;
            }
        }
    physicsExtension(document);
    if (storedMaterialCount <= 0 && m_.materials.empty() && !m_.materialCount)
        m_.materialCount = storedMaterialCount;
    if (storedObjectCount <= 0 && m_.objects.empty()) m_.objectCount = storedObjectCount;

    auto warn = [&](std::size_t n, const std::string& text) {
        if (n) out_.warnings += "Warning: " + std::to_string(n) + " " + text + "\n";
    };
    warn(counts_.omniLights, "spot or directional light(s) became omni lights");
    warn(counts_.cameras, "camera(s) were dropped");
    warn(counts_.animations, "animation(s) were dropped");
    warn(counts_.skins, "skin(s) were dropped");
    warn(counts_.morphTargets, "primitive(s) lost their morph targets");
    warn(counts_.pointsAndLines, "primitive(s) of points or lines were dropped");
    warn(counts_.badTriangles, "degenerate or out-of-range triangle(s) were dropped");
    warn(counts_.renamed, "name(s) were made unique");
    const PhysicsLosses& p = physicsLosses_;
    if (p.extrasWon)
        out_.warnings +=
            "Warning: the file's KHR_physics_rigid_bodies were not imported: the physics objects of its "
            "extras were kept\n";
    warn(p.defaultMass, "rigid body(ies) without a mass were given a mass of 1");
    warn(p.inertia, "rigid body(ies) lost their inertia");
    warn(p.centreOfMass, "rigid body(ies) lost their centre of mass");
    warn(p.velocities, "rigid body(ies) lost their initial velocities");
    warn(p.gravityFactor, "rigid body(ies) lost their gravity factor");
    warn(p.implicitShapes, "collider(s) lost their implicit shape (the body keeps its own geometry)");
    warn(p.convexHulls, "collider(s) lost their convex-hull flag");
    warn(p.meshNodesElsewhere, "collider(s) lost their geometry: its node is no mesh of the scene");
    warn(p.compounds, "rigid body(ies) of several colliders kept the first one's geometry and material");
    warn(p.staticFriction, "rigid body(ies) lost their static friction (the dynamic friction was kept)");
    warn(p.combineRules, "rigid body(ies) lost their friction or restitution combine rules");
    warn(p.collisionFilters, "collider(s) lost their collision filter");
    warn(p.triggers, "trigger(s) were dropped");
    warn(p.unfittingJoints, "joint(s) whose limits fit no constraint kind of the format were dropped");
    warn(p.jointLimits, "joint(s) lost limits that their constraint kind cannot hold");
    warn(p.drives, "joint(s) lost their drives");
    warn(p.badReferences, "physics reference(s) to entries that the file does not have were ignored");
}

}  // namespace gltf::importing
