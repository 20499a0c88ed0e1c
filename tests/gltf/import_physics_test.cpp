// The import of KHR_physics_rigid_bodies and KHR_implicit_shapes: bodies become a rigid-body
// collection, joints whose limits fit a hinge, a wheel or a point-to-point constraint a solver of
// them, and what the format has no place for is counted on warning lines; the export's extras
// still win where they hold physics objects.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <variant>
#include <vector>

#include "ardune/views.h"
#include "common/little_endian.h"
#include "gltf/gltf_reader.h"
#include "model/model.h"
#include "model/writer.h"
#include "tests/support/bytes.h"
#include "tests/support/run.h"
#include "tests/support/scripted_ui.h"

namespace {

using namespace testing_support;
using Json = nlohmann::json;

// One triangle, (0 0 0) (1 0 0) (0 1 0), as a data URI.
Json triangleDocument() {
    return Json::parse(R"({
      "asset": {"version": "2.0"},
      "buffers": [{"byteLength": 36, "uri":
        "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}],
      "bufferViews": [{"buffer": 0, "byteLength": 36}],
      "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                     "min": [0, 0, 0], "max": [1, 1, 0]}],
      "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}]
    })");
}

// A crate that falls (a motion with a mass, inertia and a velocity, a collider of its own mesh
// and of a proxy child, a material), the ground it falls on (a static collider with an implicit
// box), a trigger, and joints of each kind: a door hinge with limits, a tow hitch (a ball), a
// wheel with a motor, a weld (all six axes locked: no kind of the format), a hinge with a drive,
// and a joint to a node that does not exist.
Json physicsFixture() {
    Json d = triangleDocument();
    d["extensionsUsed"] = {"KHR_physics_rigid_bodies", "KHR_implicit_shapes"};
    d["extensionsRequired"] = {"KHR_physics_rigid_bodies"};
    d["extensions"] = Json::parse(R"({
      "KHR_physics_rigid_bodies": {
        "physicsMaterials": [
          {"staticFriction": 0.9, "dynamicFriction": 0.75, "restitution": 0.25,
           "frictionCombine": "minimum"}],
        "physicsJoints": [
          {"limits": [{"linearAxes": [0, 1, 2], "max": 0}, {"angularAxes": [0, 2], "max": 0},
                      {"angularAxes": [1], "min": -1.5, "max": 1.25}]},
          {"limits": [{"linearAxes": [0, 1, 2], "max": 0}]},
          {"limits": [{"linearAxes": [0, 2], "max": 0}, {"linearAxes": [1], "min": -0.125, "max": 0.25},
                      {"angularAxes": [1, 2], "max": 0}],
           "drives": [{"type": "angular", "mode": "force", "axis": 0, "velocityTarget": 10,
                       "damping": 0.5}]},
          {"limits": [{"linearAxes": [0, 1, 2], "max": 0}, {"angularAxes": [0, 1, 2], "max": 0}]},
          {"limits": [{"linearAxes": [0, 1, 2], "max": 0}, {"angularAxes": [0, 1], "max": 0}],
           "drives": [{"type": "angular", "mode": "force", "axis": 2, "positionTarget": 1,
                       "stiffness": 5}]}]
      },
      "KHR_implicit_shapes": {"shapes": [{"type": "box", "box": {"size": [20, 1, 20]}}]}
    })");
    auto body = [](const char* json) { return Json{{"KHR_physics_rigid_bodies", Json::parse(json)}}; };
    auto joint = [](int connected, int description, bool collide = false) {
        Json j = {{"connectedNode", connected}, {"joint", description}};
        if (collide) j["enableCollision"] = true;
        return Json{{"KHR_physics_rigid_bodies", {{"joint", j}}}};
    };
    d["nodes"] = Json::array({
        {{"name", "Ground"},
         {"mesh", 0},
         {"extensions", body(R"({"collider": {"geometry": {"shape": 0}}})")}},
        {{"name", "Crate"},
         {"mesh", 0},
         {"translation", {0, 2, 0}},
         {"children", {2, 3, 4, 5, 6, 7, 8}},
         {"extensions", body(R"({"motion": {"mass": 20, "inertiaDiagonal": [1, 1, 1],
                                             "linearVelocity": [0, -1, 0]},
                                  "collider": {"geometry": {"node": 1}, "physicsMaterial": 0}})")}},
        {{"name", "CrateProxy"},
         {"mesh", 0},
         {"extensions", body(R"({"collider": {"geometry": {"node": 2, "convexHull": true}}})")}},
        {{"name", "DoorHinge"}, {"translation", {1, 0, 0}}, {"extensions", joint(0, 0)}},
        {{"name", "TowHitch"}, {"translation", {0, 0, -2}}, {"extensions", joint(9, 1, true)}},
        {{"name", "WheelMount"}, {"translation", {-1, 0, 0}}, {"extensions", joint(9, 2)}},
        {{"name", "Weld"}, {"extensions", joint(0, 3)}},
        {{"name", "Motor"}, {"extensions", joint(0, 4)}},
        {{"name", "Nowhere"}, {"extensions", joint(99, 0)}},
        {{"name", "Trailer"},
         {"translation", {0, 2, -3}},
         {"extensions", body(R"({"motion": {}, "trigger": {"geometry": {"shape": 0}}})")}},
    });
    d["scenes"] = Json::array({{{"nodes", {0, 1, 9}}}});
    return d;
}

bool import(const std::string& bytes, gltf::Import& in, std::string& error,
            gltf::ImportOptions options = {}) {
    return gltf::readGltf(bytes, ".", options, in, error);
}

template <class T>
const T& only(const model::Model& m) {
    const T* found = nullptr;
    for (const model::Object& o : m.objects)
        if (const auto* t = std::get_if<T>(&o)) {
            EXPECT_EQ(found, nullptr) << "more than one";
            found = t;
        }
    if (!found) throw std::runtime_error("none");
    return *found;
}

void expectFloats(const float* got, std::vector<float> want) {
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(got[k], want[k]) << "at " << k;
}

TEST(GltfPhysicsImport, BodiesAndJointsBecomeACollectionAndASolver) {
    gltf::Import in;
    std::string error;
    ASSERT_TRUE(import(physicsFixture().dump(), in, error)) << error;

    const auto& collection = only<model::RBCollection>(in.model);
    EXPECT_EQ(*collection.name, "RigidBodies");
    ASSERT_EQ(collection.lists.size(), 2u);
    const auto& bodies = std::get<model::RigidBodyList>(collection.lists[0]);
    ASSERT_EQ(bodies.count, 3);
    ASSERT_EQ(bodies.bodies.size(), 3u);
    // The ground: static (mass 0), Blender's default friction; its box is no shape of the format.
    const model::RigidBody& ground = bodies.bodies[0];
    EXPECT_EQ(*ground.name, "Ground");
    EXPECT_EQ(ground.mass, 0.f);
    EXPECT_EQ(ground.friction, 0.5f);
    EXPECT_EQ(ground.elasticity, 0.f);
    EXPECT_FALSE(ground.geometryProxy);
    // The crate: its mass and material, its own mesh (no proxy), placed Z-up.
    const model::RigidBody& crate = bodies.bodies[1];
    EXPECT_EQ(*crate.name, "Crate");
    EXPECT_EQ(crate.mass, 20.f);
    EXPECT_EQ(crate.friction, 0.75f);
    EXPECT_EQ(crate.elasticity, 0.25f);
    EXPECT_EQ(crate.unyielding, 0);
    EXPECT_FALSE(crate.geometryProxy);
    EXPECT_EQ(*crate.tm.name, "Crate");
    expectFloats(crate.tm.rows[3], {0, 0, 2});
    // A motion of defaults (an empty object, which the glTF library alone would drop).
    const model::RigidBody& trailer = bodies.bodies[2];
    EXPECT_EQ(*trailer.name, "Trailer");
    EXPECT_EQ(trailer.mass, 1.f);
    // The bodies of the hinges and of the wheel do not collide, each pair once; the hitch's do
    // (enableCollision).
    const auto& pairs = std::get<model::DisabledPairList>(collection.lists[1]);
    ASSERT_EQ(pairs.pairs.size(), 2u);
    EXPECT_EQ(collection.numDisabledPairs, 2);
    EXPECT_EQ(pairs.pairs[0].first, "Crate");
    EXPECT_EQ(pairs.pairs[0].second, "Ground");
    EXPECT_EQ(pairs.pairs[1].second, "Trailer");

    const auto& solver = only<model::ConstraintSolver>(in.model);
    EXPECT_EQ(*solver.name, "Constraints");
    EXPECT_EQ(*solver.collection, "RigidBodies");
    EXPECT_EQ(solver.constraintCount, 4);
    ASSERT_EQ(solver.order.size(), 4u);
    ASSERT_EQ(solver.hinges.size(), 2u);
    ASSERT_EQ(solver.pointToPoints.size(), 1u);
    ASSERT_EQ(solver.wheels.size(), 1u);
    EXPECT_EQ(solver.order[0].kind, model::ConstraintRef::Hinge);
    EXPECT_EQ(solver.order[1].kind, model::ConstraintRef::PointToPoint);
    EXPECT_EQ(solver.order[2].kind, model::ConstraintRef::Wheel);
    EXPECT_EQ(solver.order[3].kind, model::ConstraintRef::Hinge);
    // The door: about glTF's Y, the format's Z, at the joint node's place, with its limits.
    const model::HingeConstraint& door = solver.hinges[0];
    EXPECT_EQ(*door.name, "DoorHinge");
    EXPECT_EQ(door.body1, "Crate");
    EXPECT_EQ(door.body2, "Ground");
    expectFloats(door.point, {1, 0, 2});
    expectFloats(door.spinAxis, {0, 0, 1});
    EXPECT_EQ(door.isLimited, 1);
    expectFloats(door.angleLimits, {-1.5f, 1.25f});
    expectFloats(door.tm.rows[3], {1, 0, 2});
    // The hitch: the two attachment frames' places.
    const model::PointToPoint& hitch = solver.pointToPoints[0];
    EXPECT_EQ(hitch.body2, "Trailer");
    expectFloats(hitch.points[0], {0, 2, 2});
    expectFloats(hitch.points[1], {0, 3, 2});
    // The wheel: spins about X, springs along glTF's Y (the format's Z), driven by its motor.
    const model::WheelConstraint& wheel = solver.wheels[0];
    EXPECT_EQ(*wheel.name, "WheelMount");
    expectFloats(wheel.point, {-1, 0, 2});
    expectFloats(wheel.spinAxis, {1, 0, 0});
    expectFloats(wheel.suspensionAxis, {0, 0, 1});
    expectFloats(wheel.suspensionLimits, {-0.125f, 0.25f});
    EXPECT_EQ(wheel.angularSpeed, 10.f);
    EXPECT_EQ(wheel.gain, 0.5f);
    // The motor's hinge spins about glTF's Z, the format's -Y; its drive is lost.
    expectFloats(solver.hinges[1].spinAxis, {0, -1, 0});
    EXPECT_EQ(solver.hinges[1].isLimited, 0);

    EXPECT_EQ(in.warnings,
              "Warning: 1 rigid body(ies) without a mass were given a mass of 1\n"
              "Warning: 1 rigid body(ies) lost their inertia\n"
              "Warning: 1 rigid body(ies) lost their initial velocities\n"
              "Warning: 1 collider(s) lost their implicit shape (the body keeps its own geometry)\n"
              "Warning: 1 rigid body(ies) of several colliders kept the first one's geometry and material\n"
              "Warning: 1 rigid body(ies) lost their static friction (the dynamic friction was kept)\n"
              "Warning: 1 rigid body(ies) lost their friction or restitution combine rules\n"
              "Warning: 1 trigger(s) were dropped\n"
              "Warning: 1 joint(s) whose limits fit no constraint kind of the format were dropped\n"
              "Warning: 1 joint(s) lost their drives\n"
              "Warning: 1 physics reference(s) to entries that the file does not have were ignored\n");
    // What was made reads back.
    EXPECT_NO_THROW(model::readModel(model::writeBinary(in.model)));
}

// A document of over 1 MiB (a member nobody reads), whose JSON is parsed beside the glTF
// library's parse with only what the extensions read kept: the same model and warnings as the
// small one, whose JSON is parsed whole.
TEST(GltfPhysicsImport, ALargeDocumentGivesTheSameBodiesAndJoints) {
    Json large = physicsFixture();
    large["padding"] = Json::array();
    for (int i = 0; i < 200'000; ++i) large["padding"].push_back({{"name", "n"}, {"extensions", {{"x", i}}}});
    ASSERT_GT(large.dump().size(), 1u << 20);
    gltf::Import small, big;
    std::string error;
    ASSERT_TRUE(import(physicsFixture().dump(), small, error)) << error;
    ASSERT_TRUE(import(large.dump(), big, error)) << error;
    EXPECT_NE(small.warnings, "");
    EXPECT_EQ(big.warnings, small.warnings);
    EXPECT_TRUE(model::writeBinary(big.model) == model::writeBinary(small.model));
}

// A collider's geometry of another mesh node is the body's proxy; a kinematic motion is an
// unyielding body; a scale applies to the places and the suspension, not to the masses.
TEST(GltfPhysicsImport, ProxiesKinematicBodiesAndTheScale) {
    Json d = triangleDocument();
    d["extensionsUsed"] = {"KHR_physics_rigid_bodies"};
    d["extensions"]["KHR_physics_rigid_bodies"]["physicsJoints"] = Json::parse(
        R"([{"limits": [{"linearAxes": [1, 2], "max": 0}, {"linearAxes": [0], "min": -1, "max": 1},
                        {"angularAxes": [0, 1], "max": 0}]}])");
    d["nodes"] = Json::parse(R"([
      {"name": "Lift", "mesh": 0, "translation": [0, 0, 1], "extensions": {"KHR_physics_rigid_bodies":
        {"motion": {"isKinematic": true, "mass": 3}, "collider": {"geometry": {"node": 1}}}}},
      {"name": "LiftHull", "mesh": 0},
      {"name": "Rail", "translation": [2, 0, 0], "extensions": {"KHR_physics_rigid_bodies":
        {"joint": {"connectedNode": 0, "joint": 0}}}}
    ])");
    gltf::ImportOptions options;
    options.scale = 2;
    gltf::Import in;
    std::string error;
    ASSERT_TRUE(import(d.dump(), in, error, options)) << error;
    const auto& bodies = std::get<model::RigidBodyList>(only<model::RBCollection>(in.model).lists[0]);
    ASSERT_EQ(bodies.bodies.size(), 1u);
    const model::RigidBody& lift = bodies.bodies[0];
    EXPECT_EQ(lift.mass, 3.f);
    EXPECT_EQ(lift.unyielding, 1);
    ASSERT_TRUE(lift.geometryProxy);
    EXPECT_EQ(*lift.geometryProxy, "LiftHull");
    expectFloats(lift.tm.rows[3], {0, -2, 0});
    // The rail's joint (a wheel: a linear range along X, free about Z) holds on to the world.
    const auto& solver = only<model::ConstraintSolver>(in.model);
    ASSERT_EQ(solver.wheels.size(), 1u);
    EXPECT_EQ(solver.wheels[0].body1, "");
    EXPECT_EQ(solver.wheels[0].body2, "Lift");
    expectFloats(solver.wheels[0].point, {4, 0, 0});
    expectFloats(solver.wheels[0].suspensionLimits, {-2, 2});
    EXPECT_EQ(in.warnings, "");
}

// Collision filters: bodies that one's filter keeps from the other are a disabled pair; a body
// keeps its first collider's filter (the crate's lid has another).
TEST(GltfPhysicsImport, CollisionFiltersBecomeDisabledPairs) {
    Json d = triangleDocument();
    d["extensionsUsed"] = {"KHR_physics_rigid_bodies"};
    d["extensions"]["KHR_physics_rigid_bodies"]["collisionFilters"] = Json::parse(R"([
      {"collisionSystems": ["character"], "notCollideWithSystems": ["debris"]},
      {"collisionSystems": ["debris"]},
      {"collisionSystems": ["vehicle"], "collideWithSystems": ["character", "landscape"]}
    ])");
    auto body = [](const char* name, const char* extension) {
        return Json{{"name", name},
                    {"mesh", 0},
                    {"extensions", {{"KHR_physics_rigid_bodies", Json::parse(extension)}}}};
    };
    d["nodes"] = Json::array({
        body("Player", R"({"motion": {"mass": 80}, "collider": {"collisionFilter": 0}})"),
        body("Rock", R"({"motion": {"mass": 5}, "collider": {"collisionFilter": 1}})"),
        body("Car", R"({"motion": {"mass": 900}, "collider": {"collisionFilter": 2}})"),
        body("Crate", R"({"motion": {"mass": 20}, "collider": {}})"),
        body("Wall", R"({"collider": {"collisionFilter": 1}})"),
    });
    d["nodes"][3]["children"] = {5};
    d["nodes"].push_back(body("CrateLid", R"({"collider": {"collisionFilter": 0}})"));
    d["scenes"] = Json::array({{{"nodes", {0, 1, 2, 3, 4}}}});
    gltf::Import in;
    std::string error;
    ASSERT_TRUE(import(d.dump(), in, error)) << error;
    const auto& collection = only<model::RBCollection>(in.model);
    ASSERT_EQ(collection.lists.size(), 2u);
    std::vector<std::string> got;
    for (const model::DisabledPair& p : std::get<model::DisabledPairList>(collection.lists[1]).pairs)
        got.push_back(std::string(p.first) + "-" + std::string(p.second));
    // The player does not collide with debris; the car only with characters (and the landscape).
    // The crate has no systems (its own collider has no filter), so it collides with all.
    EXPECT_EQ(got, (std::vector<std::string>{"Player-Rock", "Player-Wall", "Rock-Car", "Car-Wall"}));
    EXPECT_EQ(in.warnings,
              "Warning: 1 rigid body(ies) of several colliders kept the first one's geometry and material\n"
              "Warning: 1 collider(s) lost their collision filter\n");
}

// A model with physics objects through ardune's export: the extras win over the extensions that
// another tool added (byte for byte, with a warning), unless --ignore-extras.
TEST(GltfPhysicsImport, TheExportsExtrasWinOverTheExtensions) {
    CompileRun compiled = compileText(readFile(std::string(GMF_EXAMPLES_DIR) + "/physics.gmf"));
    ASSERT_EQ(compiled.status, 0);
    std::string glb, console;
    ScriptedUi ui;
    ardune::TextWriter out([&](std::string_view s) { console.append(s); });
    ASSERT_EQ(ardune::convertToGlb(compiled.binary, gltf::GltfOptions{}, glb, out, ui), 0) << console;
    // The JSON chunk with a motion and a collider added to the first object's node.
    const std::uint32_t length = gmf::loadU32(reinterpret_cast<const unsigned char*>(glb.data()) + 12);
    Json doc = Json::parse(glb.substr(20, length));
    doc["extensionsUsed"].push_back("KHR_physics_rigid_bodies");
    for (Json& node : doc["nodes"])
        if (node.contains("extras") && node["extras"].contains("kind")) {
            node["extensions"]["KHR_physics_rigid_bodies"] =
                Json::parse(R"({"motion": {"mass": 7}, "collider": {}})");
            break;
        }
    const std::string edited = glbWithJson(glb, doc.dump());

    gltf::Import in;
    std::string error;
    ASSERT_TRUE(import(edited, in, error)) << error;
    EXPECT_TRUE(model::writeBinary(in.model) == compiled.binary);
    EXPECT_EQ(in.warnings,
              "Warning: the file's KHR_physics_rigid_bodies were not imported: the physics objects of its "
              "extras were kept\n");

    gltf::ImportOptions plain;
    plain.ignoreExtras = true;
    gltf::Import without;
    ASSERT_TRUE(import(edited, without, error, plain)) << error;
    const auto& bodies = std::get<model::RigidBodyList>(only<model::RBCollection>(without.model).lists[0]);
    ASSERT_EQ(bodies.bodies.size(), 1u);
    EXPECT_EQ(bodies.bodies[0].mass, 7.f);
}

}  // namespace
