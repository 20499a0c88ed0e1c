#include "ardune/decompiler.h"

namespace ardune {
namespace {

void decompileHavokRB(Decompiler& d, const model::RigidBody& b) {
    TextWriter& out = d.out;
    openNamedBlock(out, 3, gmf::ChunkType::GMID_HAVOK_RIGIDBODY, b.name);
    out.line(4, "*MASS\t%f\n", b.mass);
    out.line(4, "*ELASTICITY\t%f\n", b.elasticity);
    out.line(4, "*FRICTION\t%f\n", b.friction);
    out.line(4, "*OPTIMIZATION_LEVEL\t%f\n", b.optimizationLevel);
    out.line(4, "*UNYIELDING\t%i\n", b.unyielding);
    out.line(4, "*SIMULATION_GEOMETRY\t%i\n", b.simulationGeometry);
    out.line(4, "*GEOMETRY_PROXY_NAME\t%s\n", nameText(b.geometryProxy));
    out.line(4, "*USE_DISPLAY_PROXY\t%i\n", b.useDisplayProxy);
    out.line(4, "*DISABLE_COLLISIONS\t%i\n", b.disableCollisions);
    out.line(4, "*INACTIVE\t%i\n", b.inactive);
    out.line(4, "*DISPLAY_PROXY_NAME\t%s\n", nameText(b.displayProxy));
    decompileNodeTM(d, b.tm, 4);
    // 1 is a plane; every other code is the standard geometry.
    out.line(4, b.geoType == 1 ? "*HAVOK_GEO_TYPE\tPlane\n" : "*HAVOK_GEO_TYPE\tStandard\n");
    out.line(4, "*NUMBER_OF_CHILDREN\t%i\n", b.children);
    out.line(3, "}\n");
}

}  // namespace

void decompileHavokRBList(Decompiler& d, const model::RigidBodyList& list) {
    TextWriter& out = d.out;
    // The count stands twice: before the keyword, at the collection's level, and inside.
    out.line(2, "*COUNT\t%i\n", list.count);
    out.line(2, "*GMID_HAVOK_RIGIDBODY_LIST\n");
    out.line(2, "{\n");
    out.line(3, "*COUNT\t%i\n", list.count);
    for (const model::RigidBody& b : list.bodies) decompileHavokRB(d, b);
    out.line(2, "}\n");
}

void decompileHavokDisabledPairs(Decompiler& d, const model::DisabledPairList& list) {
    TextWriter& out = d.out;
    out.line(2, "*GMID_HAVOK_DIS_COLLISION_PAIRS\n");
    out.line(2, "{\n");
    out.line(3, "*COUNT\t%i\n", list.count);
    for (const model::DisabledPair& p : list.pairs) out.line(3, "{ %s\t%s }\n", p.first, p.second);
    out.line(2, "}\n");
}

void decompileHavokSimobject(Decompiler& d, const model::SimObject& s) {
    TextWriter& out = d.out;
    openNamedBlock(out, 1, gmf::ChunkType::GMID_HAVOK_SIMOBJECT, s.name);
    out.line(2, "*GRAVITY\t%f %f %f\n", s.gravity[0], s.gravity[1], s.gravity[2]);
    out.line(2, "*WORLDSCALE\t%f\n", s.worldScale);
    out.line(2, "*SIMTOLERANCE\t%f\n", s.simTolerance);
    out.line(2, "*RESOLVER\t%i\n", s.resolver);
    out.line(2, "*INCLUDE_DRAG\t%i\n", s.includeDrag);
    out.line(2, "*LINEAR_DRAG\t%f\n", s.linearDrag);
    out.line(2, "*ANGULAR_DRAG\t%f\n", s.angularDrag);
    out.line(2, "*INCLUDE_DEACTIVATOR\t%i\n", s.includeDeactivator);
    out.line(2, "*SHORTFREQ\t%f\n", s.shortFreq);
    out.line(2, "*LONGFREQ\t%f\n", s.longFreq);
    out.line(2, "*USE_FAST_SUBSPACE\t%i\n", s.useFastSubspace);
    out.line(2, "*UPDATES_PER_TIMESTEP\t%f\n", s.updatesPerTimestep);
    out.line(2, "*NUM_COLLISION_PAIRS\t%i\n", s.numCollisionPairs);
    out.line(1, "}\n");
}

void decompileHavokRBCollection(Decompiler& d, const model::RBCollection& c) {
    TextWriter& out = d.out;
    openNamedBlock(out, 1, gmf::ChunkType::GMID_HAVOK_RBCOLLECTION, c.name);
    out.line(2, "*NUM_DISABLED_PAIRS\t%i\n", c.numDisabledPairs);
    out.line(2, "*SOLVER_TYPE\t%i\n", c.solverType);
    for (const auto& list : c.lists) {
        if (const auto* bodies = std::get_if<model::RigidBodyList>(&list))
            decompileHavokRBList(d, *bodies);
        else
            decompileHavokDisabledPairs(d, std::get<model::DisabledPairList>(list));
    }
    out.line(1, "}\n");
}

}  // namespace ardune
