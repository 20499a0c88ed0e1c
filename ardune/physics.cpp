#include "ardune/decompiler.h"

namespace ardune {
namespace {

// One rigid body of a list. Its header is taken by position: whatever it holds is dropped.
void decompileHavokRB(Decompiler& d) {
    d.in.skipChunkHeader("the GMID_HAVOK_RIGIDBODY chunk header");
    d.out.line(3, "*GMID_HAVOK_RIGIDBODY\n");
    d.out.line(3, "{\n");
    std::optional<std::string_view> name = d.in.readBinOptionalString("the GMID_HAVOK_RIGIDBODY *NODE_NAME");
    if (name) {
        d.out.line(4, "*NODE_NAME\t%s\n", *name);
        d.progress("Decompiling \t\tGMID_HAVOK_RIGIDBODY %s...\n", *name);
    } else {
        d.out.line(4, "*NODE_NAME\t(null)\n");
        d.progress("Decompiling \t\tGMID_HAVOK_RIGIDBODY...\n");
    }
    float mass = d.in.readFloat32("*MASS");
    float elasticity = d.in.readFloat32("*ELASTICITY");
    float friction = d.in.readFloat32("*FRICTION");
    float optimizationLevel = d.in.readFloat32("*OPTIMIZATION_LEVEL");
    std::int32_t unyielding = d.in.readInt32("*UNYIELDING");
    std::int32_t simulationGeometry = d.in.readInt32("*SIMULATION_GEOMETRY");
    d.out.line(4, "*MASS\t%f\n", mass);
    d.out.line(4, "*ELASTICITY\t%f\n", elasticity);
    d.out.line(4, "*FRICTION\t%f\n", friction);
    d.out.line(4, "*OPTIMIZATION_LEVEL\t%f\n", optimizationLevel);
    d.out.line(4, "*UNYIELDING\t%i\n", unyielding);
    d.out.line(4, "*SIMULATION_GEOMETRY\t%i\n", simulationGeometry);

    std::optional<std::string_view> geometryProxy = d.in.readBinOptionalString("*GEOMETRY_PROXY_NAME");
    d.out.line(4, "*GEOMETRY_PROXY_NAME\t%s\n", geometryProxy.value_or("(null)"));
    std::int32_t useDisplayProxy = d.in.readByte("*USE_DISPLAY_PROXY");
    std::int32_t disableCollisions = d.in.readByte("*DISABLE_COLLISIONS");
    std::int32_t inactive = d.in.readByte("*INACTIVE");
    d.out.line(4, "*USE_DISPLAY_PROXY\t%i\n", useDisplayProxy);
    d.out.line(4, "*DISABLE_COLLISIONS\t%i\n", disableCollisions);
    d.out.line(4, "*INACTIVE\t%i\n", inactive);
    std::optional<std::string_view> displayProxy = d.in.readBinOptionalString("*DISPLAY_PROXY_NAME");
    d.out.line(4, "*DISPLAY_PROXY_NAME\t%s\n", displayProxy.value_or("(null)"));

    decompileNodeTM(d, 4);
    // 1 is a plane; every other code is the standard geometry.
    std::int32_t geoType = d.in.readInt32("*HAVOK_GEO_TYPE");
    d.out.line(4, geoType == 1 ? "*HAVOK_GEO_TYPE\tPlane\n" : "*HAVOK_GEO_TYPE\tStandard\n");
    std::int32_t children = d.in.readInt32("*NUMBER_OF_CHILDREN");
    d.out.line(4, "*NUMBER_OF_CHILDREN\t%i\n", children);
    d.out.line(3, "}\n");
}

}  // namespace

void decompileHavokSimobject(Decompiler& d) {
    d.in.skipChunkHeader("the GMID_HAVOK_SIMOBJECT chunk header");
    d.out.line(1, "*GMID_HAVOK_SIMOBJECT\n");
    d.out.line(1, "{\n");
    std::optional<std::string_view> name = d.in.readBinOptionalString("the GMID_HAVOK_SIMOBJECT *NODE_NAME");
    if (name) {
        d.out.line(2, "*NODE_NAME\t%s\n", *name);
        d.progress("Decompiling GMID_HAVOK_SIMOBJECT %s...\n", *name);
    } else {
        d.out.line(2, "*NODE_NAME\t(null)\n");
        d.progress("Decompiling GMID_HAVOK_SIMOBJECT...\n");
    }
    float gravity[3];
    for (float& g : gravity) g = d.in.readFloat32("*GRAVITY");
    float worldScale = d.in.readFloat32("*WORLDSCALE");
    float simTolerance = d.in.readFloat32("*SIMTOLERANCE");
    std::int32_t resolver = d.in.readInt32("*RESOLVER");
    std::int32_t includeDrag = d.in.readByte("*INCLUDE_DRAG");
    float linearDrag = d.in.readFloat32("*LINEAR_DRAG");
    float angularDrag = d.in.readFloat32("*ANGULAR_DRAG");
    std::int32_t includeDeactivator = d.in.readByte("*INCLUDE_DEACTIVATOR");
    float shortFreq = d.in.readFloat32("*SHORTFREQ");
    float longFreq = d.in.readFloat32("*LONGFREQ");
    std::int32_t useFastSubspace = d.in.readByte("*USE_FAST_SUBSPACE");
    float updatesPerTimestep = d.in.readFloat32("*UPDATES_PER_TIMESTEP");
    std::int32_t numCollisionPairs = d.in.readInt32("*NUM_COLLISION_PAIRS");

    d.out.line(2, "*GRAVITY\t%f %f %f\n", gravity[0], gravity[1], gravity[2]);
    d.out.line(2, "*WORLDSCALE\t%f\n", worldScale);
    d.out.line(2, "*SIMTOLERANCE\t%f\n", simTolerance);
    d.out.line(2, "*RESOLVER\t%i\n", resolver);
    d.out.line(2, "*INCLUDE_DRAG\t%i\n", includeDrag);
    d.out.line(2, "*LINEAR_DRAG\t%f\n", linearDrag);
    d.out.line(2, "*ANGULAR_DRAG\t%f\n", angularDrag);
    d.out.line(2, "*INCLUDE_DEACTIVATOR\t%i\n", includeDeactivator);
    d.out.line(2, "*SHORTFREQ\t%f\n", shortFreq);
    d.out.line(2, "*LONGFREQ\t%f\n", longFreq);
    d.out.line(2, "*USE_FAST_SUBSPACE\t%i\n", useFastSubspace);
    d.out.line(2, "*UPDATES_PER_TIMESTEP\t%f\n", updatesPerTimestep);
    d.out.line(2, "*NUM_COLLISION_PAIRS\t%i\n", numCollisionPairs);
    d.out.line(1, "}\n");
    d.progress("\n");
}

void decompileHavokRBCollection(Decompiler& d) {
    d.in.skipChunkHeader("the GMID_HAVOK_RBCOLLECTION chunk header");
    d.out.line(1, "*GMID_HAVOK_RBCOLLECTION\n");
    d.out.line(1, "{\n");
    std::optional<std::string_view> name =
        d.in.readBinOptionalString("the GMID_HAVOK_RBCOLLECTION *NODE_NAME");
    if (name) {
        d.out.line(2, "*NODE_NAME\t%s\n", *name);
        d.progress("Decompiling GMID_HAVOK_RBCOLLECTION %s...\n", *name);
    } else {
        d.out.line(2, "*NODE_NAME\t(null)\n");
        d.progress("Decompiling GMID_HAVOK_RBCOLLECTION...\n");
    }
    std::int32_t numDisabledPairs = d.in.readInt32("*NUM_DISABLED_PAIRS");
    std::int32_t solverType = d.in.readInt32("*SOLVER_TYPE");
    d.out.line(2, "*NUM_DISABLED_PAIRS\t%i\n", numDisabledPairs);
    d.out.line(2, "*SOLVER_TYPE\t%i\n", solverType);
    // The size field does not bound the children: they end at the first chunk of another
    // kind, which is left for the object list, or at the end of the input.
    for (;;) {
        if (d.in.nextChunkIs(gmf::ChunkType::GMID_HAVOK_RIGIDBODY_LIST))
            decompileHavokRBList(d);
        else if (d.in.nextChunkIs(gmf::ChunkType::GMID_HAVOK_DIS_COLLISION_PAIRS))
            decompileHavokDisabledPairs(d);
        else
            break;
    }
    d.out.line(1, "}\n");
    d.progress("\n");
}

void decompileHavokRBList(Decompiler& d) {
    d.in.skipChunkHeader("the GMID_HAVOK_RIGIDBODY_LIST chunk header");
    std::int32_t count = d.in.readInt32("the GMID_HAVOK_RIGIDBODY_LIST *COUNT");
    d.progress("Decompiling \tGMID_HAVOK_RIGIDBODY_LIST %i...\n", count);
    // The count stands twice: before the keyword, at the collection's level, and inside.
    d.out.line(2, "*COUNT\t%i\n", count);
    d.out.line(2, "*GMID_HAVOK_RIGIDBODY_LIST\n");
    d.out.line(2, "{\n");
    d.out.line(3, "*COUNT\t%i\n", count);
    for (std::int32_t i = 0; i < count; ++i) decompileHavokRB(d);
    d.out.line(2, "}\n");
}

void decompileHavokDisabledPairs(Decompiler& d) {
    d.in.skipChunkHeader("the GMID_HAVOK_DIS_COLLISION_PAIRS chunk header");
    std::int32_t count = d.in.readInt32("the GMID_HAVOK_DIS_COLLISION_PAIRS *COUNT");
    d.progress("Decompiling GMID_HAVOK_DIS_COLLISION_PAIRS %i...\n", count);
    d.out.line(2, "*GMID_HAVOK_DIS_COLLISION_PAIRS\n");
    d.out.line(2, "{\n");
    d.out.line(3, "*COUNT\t%i\n", count);
    for (std::int32_t i = 0; i < count; ++i) {
        std::string_view first = d.in.readBinString("the first name of a disabled pair");
        std::string_view second = d.in.readBinString("the second name of a disabled pair");
        d.out.line(3, "{ %s\t%s }\n", first, second);
    }
    d.out.line(2, "}\n");
}

}  // namespace ardune
