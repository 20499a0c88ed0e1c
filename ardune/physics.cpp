#include "ardune/decompiler.h"

namespace ardune {
namespace {

void decompileHavokRB(Decompiler& d, const model::RigidBody& b) {
    TextWriter& out = d.out;
    openNamedBlock(out, 3, gmf::ChunkType::GMID_HAVOK_RIGIDBODY, b.name);
    out.line<"*MASS\t%f\n">(4, b.mass);
    out.line<"*ELASTICITY\t%f\n">(4, b.elasticity);
    out.line<"*FRICTION\t%f\n">(4, b.friction);
    out.line<"*OPTIMIZATION_LEVEL\t%f\n">(4, b.optimizationLevel);
    out.line<"*UNYIELDING\t%i\n">(4, b.unyielding);
    out.line<"*SIMULATION_GEOMETRY\t%i\n">(4, b.simulationGeometry);
    out.line<"*GEOMETRY_PROXY_NAME\t%s\n">(4, nameText(b.geometryProxy));
    out.line<"*USE_DISPLAY_PROXY\t%i\n">(4, b.useDisplayProxy);
    out.line<"*DISABLE_COLLISIONS\t%i\n">(4, b.disableCollisions);
    out.line<"*INACTIVE\t%i\n">(4, b.inactive);
    out.line<"*DISPLAY_PROXY_NAME\t%s\n">(4, nameText(b.displayProxy));
    decompileNodeTM(d, b.tm, 4);
    // 1 is a plane; every other code is the standard geometry.
    if (b.geoType == 1)
        out.line<"*HAVOK_GEO_TYPE\tPlane\n">(4);
    else
        out.line<"*HAVOK_GEO_TYPE\tStandard\n">(4);
    out.line<"*NUMBER_OF_CHILDREN\t%i\n">(4, b.children);
    out.line<"}\n">(3);
}

}  // namespace

void decompileHavokRBList(Decompiler& d, const model::RigidBodyList& list) {
    TextWriter& out = d.out;
    // The count stands twice: before the keyword, at the collection's level, and inside.
    out.line<"*COUNT\t%i\n">(2, list.count);
    out.line<"*GMID_HAVOK_RIGIDBODY_LIST\n">(2);
    out.line<"{\n">(2);
    out.line<"*COUNT\t%i\n">(3, list.count);
    for (const model::RigidBody& b : list.bodies) decompileHavokRB(d, b);
    out.line<"}\n">(2);
}

void decompileHavokDisabledPairs(Decompiler& d, const model::DisabledPairList& list) {
    TextWriter& out = d.out;
    out.line<"*GMID_HAVOK_DIS_COLLISION_PAIRS\n">(2);
    out.line<"{\n">(2);
    out.line<"*COUNT\t%i\n">(3, list.count);
    for (const model::DisabledPair& p : list.pairs) out.line<"{ %s\t%s }\n">(3, p.first, p.second);
    out.line<"}\n">(2);
}

void decompileHavokSimobject(Decompiler& d, const model::SimObject& s) {
    TextWriter& out = d.out;
    openNamedBlock(out, 1, gmf::ChunkType::GMID_HAVOK_SIMOBJECT, s.name);
    out.line<"*GRAVITY\t%f %f %f\n">(2, s.gravity[0], s.gravity[1], s.gravity[2]);
    out.line<"*WORLDSCALE\t%f\n">(2, s.worldScale);
    out.line<"*SIMTOLERANCE\t%f\n">(2, s.simTolerance);
    out.line<"*RESOLVER\t%i\n">(2, s.resolver);
    out.line<"*INCLUDE_DRAG\t%i\n">(2, s.includeDrag);
    out.line<"*LINEAR_DRAG\t%f\n">(2, s.linearDrag);
    out.line<"*ANGULAR_DRAG\t%f\n">(2, s.angularDrag);
    out.line<"*INCLUDE_DEACTIVATOR\t%i\n">(2, s.includeDeactivator);
    out.line<"*SHORTFREQ\t%f\n">(2, s.shortFreq);
    out.line<"*LONGFREQ\t%f\n">(2, s.longFreq);
    out.line<"*USE_FAST_SUBSPACE\t%i\n">(2, s.useFastSubspace);
    out.line<"*UPDATES_PER_TIMESTEP\t%f\n">(2, s.updatesPerTimestep);
    out.line<"*NUM_COLLISION_PAIRS\t%i\n">(2, s.numCollisionPairs);
    out.line<"}\n">(1);
}

void decompileHavokRBCollection(Decompiler& d, const model::RBCollection& c) {
    TextWriter& out = d.out;
    openNamedBlock(out, 1, gmf::ChunkType::GMID_HAVOK_RBCOLLECTION, c.name);
    out.line<"*NUM_DISABLED_PAIRS\t%i\n">(2, c.numDisabledPairs);
    out.line<"*SOLVER_TYPE\t%i\n">(2, c.solverType);
    for (const auto& list : c.lists) {
        if (const auto* bodies = std::get_if<model::RigidBodyList>(&list))
            decompileHavokRBList(d, *bodies);
        else
            decompileHavokDisabledPairs(d, std::get<model::DisabledPairList>(list));
    }
    out.line<"}\n">(1);
}

}  // namespace ardune
