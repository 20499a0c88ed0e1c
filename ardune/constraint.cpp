// Constraint solvers with their constraint list (hinges, wheels, point-to-point constraints),
// and angular dashpots.
#include "ardune/decompiler.h"

namespace ardune {
namespace {

// The eight bytes of type and version, the same two little-endian words as kind.
bool isKind(std::string_view bytes, const gmf::ChunkKind& kind) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    return bytes.size() == 8 && gmf::loadU32(b) == kind.type && gmf::loadU32(b + 4) == kind.version;
}

// The header lines of the solver are a trace of the walk, shown like the progress lines.
void traceHeader(Decompiler& d, std::string_view bytes) {
    if (!d.quiet) printHexBytes(d.console, bytes);
}

// What follows a constraint's keyword and brace: the size, dropped; the name with its line
// and progress line (one form with the name, one without); the node transform.
void decompileConstraintHead(Decompiler& d, std::string_view progressNamed,
                             std::string_view progressUnnamed) {
    d.in.readUInt32("the constraint's chunk size");
    std::optional<std::string_view> name = d.in.readBinOptionalString("the constraint's *NODE_NAME");
    if (name) {
        d.out.line(4, "*NODE_NAME\t%s\n", *name);
        d.progress(progressNamed, *name);
    } else {
        d.out.line(4, "*NODE_NAME\t(null)\n");
        d.progress(progressUnnamed);
    }
    decompileNodeTM(d, 4);
}

// An entry of none of the three kinds: its size field says how far it reaches, so the next
// entry is read where it begins.
void skipUnknownConstraint(Decompiler& d) {
    std::uint32_t size = d.in.readUInt32("the size of an unknown constraint");
    d.in.readBinBytes(size, "an unknown constraint");
}

}  // namespace

void decompileHavokHingeC(Decompiler& d) {
    d.out.line(3, "*GMID_HAVOK_HINGE_CONSTRAINT\n");
    d.out.line(3, "{\n");
    decompileConstraintHead(d, "Decompiling \tGMID_HAVOK_HINGE_CONSTRAINT %s...\n",
                            "Decompiling \tGMID_HAVOK_HINGE_CONSTRAINT...\n");
    std::string_view body1 = d.in.readBinString("*BODY1");
    std::string_view body2 = d.in.readBinString("*BODY2");
    float point[3], spin[3], limits[2];
    for (float& v : point) v = d.in.readFloat32("*POINT");
    for (float& v : spin) v = d.in.readFloat32("*SPIN_AXIS");
    std::int32_t isLimited = d.in.readByte("*IS_LIMITED");
    float friction = d.in.readFloat32("*FRICTION");
    for (float& v : limits) v = d.in.readFloat32("*ANGLE_LIMITS");
    d.out.line(4, "*BODY1\t%s\n", body1);
    d.out.line(4, "*BODY2\t%s\n", body2);
    d.out.line(4, "*POINT %f\t%f\t%f\n", point[0], point[1], point[2]);
    d.out.line(4, "*SPIN_AXIS %f\t%f\t%f\n", spin[0], spin[1], spin[2]);
    d.out.line(4, "*IS_LIMITED %i\n", isLimited);
    d.out.line(4, "*FRICTION %f\n", friction);
    d.out.line(4, "*ANGLE_LIMITS %f\t%f\n", limits[0], limits[1]);
    d.in.skipZeroBytes();
    d.out.line(3, "}\n");
}

void decompileHavokWheelC(Decompiler& d) {
    d.out.line(3, "*GMID_HAVOK_WHEEL_CONSTRAINT\n");
    d.out.line(3, "{\n");
    decompileConstraintHead(d, "Decompiling \tGMID_HAVOK_WHEEL_CONSTRAINT %s...\n",
                            "Decompiling \tGMID_HAVOK_WHEEL_CONSTRAINT...\n");
    std::string_view body1 = d.in.readBinString("*BODY1");
    std::string_view body2 = d.in.readBinString("*BODY2");
    float point[3], spin[3], suspensionAxis[3], suspensionLimits[2];
    for (float& v : point) v = d.in.readFloat32("*POINT");
    for (float& v : spin) v = d.in.readFloat32("*SPIN_AXIS");
    for (float& v : suspensionAxis) v = d.in.readFloat32("*SUSPENSION_AXIS");
    for (float& v : suspensionLimits) v = d.in.readFloat32("*SUSPENSION_LIMITS");
    float suspensionFriction = d.in.readFloat32("*SUSPENSION_FRICTION");
    float angularSpeed = d.in.readFloat32("*ANGULAR_SPEED");
    float gain = d.in.readFloat32("*GAIN");
    d.out.line(4, "*BODY1\t%s\n", body1);
    d.out.line(4, "*BODY2\t%s\n", body2);
    d.out.line(4, "*POINT %f\t%f\t%f\n", point[0], point[1], point[2]);
    d.out.line(4, "*SPIN_AXIS %f\t%f\t%f\n", spin[0], spin[1], spin[2]);
    d.out.line(4, "*SUSPENSION_AXIS %f\t%f\t%f\n", suspensionAxis[0], suspensionAxis[1], suspensionAxis[2]);
    d.out.line(4, "*SUSPENSION_LIMITS %f\t%f\n", suspensionLimits[0], suspensionLimits[1]);
    d.out.line(4, "*SUSPENSION_FRICTION %f\n", suspensionFriction);
    d.out.line(4, "*ANGULAR_SPEED %f\n", angularSpeed);
    d.out.line(4, "*GAIN %f\n", gain);
    d.in.skipZeroBytes();
    d.out.line(3, "}\n");
}

void decompileHavokPointToPoint(Decompiler& d) {
    d.out.line(3, "*GMID_HAVOK_POINTTOPOINT\n");
    d.out.line(3, "{\n");
    decompileConstraintHead(d, "Decompiling \tGMID_HAVOK_POINTTOPOINT %s...\n",
                            "Decompiling \tGMID_HAVOK_POINTTOPOINT...\n");
    std::string_view body1 = d.in.readBinString("*BODY1");
    std::string_view body2 = d.in.readBinString("*BODY2");
    float points[2][3];
    for (auto& point : points)
        for (float& v : point) v = d.in.readFloat32("*POINT");
    d.out.line(4, "*BODY1\t%s\n", body1);
    d.out.line(4, "*BODY2\t%s\n", body2);
    // "*POINT 1" is fixed text; the two triples follow on lines of their own.
    d.out.line(4, "*POINT 1\n");
    for (auto& point : points) d.out.line(4, "{  %f\t%f\t%f }\n", point[0], point[1], point[2]);
    d.out.line(3, "}\n");
}

void decompileHavokCSolver(Decompiler& d) {
    d.in.skipChunkHeader("the GMID_HAVOK_CONSTRAINTSOLVER chunk header");
    d.out.line(1, "*GMID_HAVOK_CONSTRAINTSOLVER\n");
    d.out.line(1, "{\n");
    std::optional<std::string_view> name = d.in.readBinOptionalString("the solver's *NODE_NAME");
    if (name) {
        d.out.line(2, "*NODE_NAME\t%s\n", *name);
        d.progress("Decompiling GMID_HAVOK_CONSTRAINTSOLVER %s...\n", *name);
    } else {
        d.out.line(2, "*NODE_NAME\t(null)\n");
        d.progress("Decompiling GMID_HAVOK_CONSTRAINTSOLVER...\n");
    }
    float threshold = d.in.readFloat32("*THRESHOLD");
    d.out.line(2, "*THRESHOLD\t%f\n", threshold);
    std::optional<std::string_view> collection = d.in.readBinOptionalString("*RB_COLLECTION_NAME");
    d.out.line(2, "*RB_COLLECTION_NAME\t%s\n", collection ? *collection : std::string_view("(null)"));

    // The list follows only when the solver counts constraints; its eight bytes are consumed
    // before they are compared, and stay consumed when they are not a list.
    std::int32_t constraintCount = d.in.readInt32("the solver's constraint count");
    if (constraintCount > 0) {
        std::string_view listHeader = d.in.readBinBytes(8, "the GMID_HAVOK_CONSTRAINT_LIST chunk header");
        traceHeader(d, listHeader);
        if (isKind(listHeader, gmf::ChunkType::GMID_HAVOK_CONSTRAINT_LIST)) {
            d.in.readUInt32("the GMID_HAVOK_CONSTRAINT_LIST chunk size");
            std::int32_t count = d.in.readInt32("*COUNT");
            d.out.line(2, "*GMID_HAVOK_CONSTRAINT_LIST\n");
            d.out.line(2, "{\n");
            d.out.line(3, "*COUNT\t%i\n", count);
            for (std::int32_t i = 0; i < count; ++i) {
                std::string_view entry = d.in.readBinBytes(8, "a constraint's chunk header");
                traceHeader(d, entry);
                if (isKind(entry, gmf::ChunkType::GMID_HAVOK_HINGE_CONSTRAINT))
                    decompileHavokHingeC(d);
                else if (isKind(entry, gmf::ChunkType::GMID_HAVOK_WHEEL_CONSTRAINT))
                    decompileHavokWheelC(d);
                else if (isKind(entry, gmf::ChunkType::GMID_HAVOK_POINTTOPOINT))
                    decompileHavokPointToPoint(d);
                else
                    skipUnknownConstraint(d);
            }
            d.out.writeIndent(2);
            d.out.put("}\n");
        }
    }
    d.out.line(1, "}\n");
    d.progress("\n");
}

void decompileHavokAngularDashpot(Decompiler& d) {
    d.in.skipChunkHeader("the GMID_HAVOK_ANGULAR_DASHPOT chunk header");
    d.out.line(1, "*GMID_HAVOK_ANGULAR_DASHPOT\n");
    d.out.line(1, "{\n");
    std::optional<std::string_view> name = d.in.readBinOptionalString("the dashpot's *NODE_NAME");
    if (name) {
        d.out.line(2, "*NODE_NAME\t%s\n", *name);
        d.progress("Decompiling GMID_HAVOK_ANGULAR_DASHPOT %s...\n", *name);
    } else {
        d.out.line(2, "*NODE_NAME\t(null)\n");
        d.progress("Decompiling GMID_HAVOK_ANGULAR_DASHPOT...\n");
    }
    decompileNodeTM(d, 2);
    std::string_view body1 = d.in.readBinString("*BODY1");
    std::string_view body2 = d.in.readBinString("*BODY2");
    float strength = d.in.readFloat32("*STRENGTH");
    float damping = d.in.readFloat32("*DAMPING");
    std::int32_t allowInterpenetrations = d.in.readByte("*ALLOW_INTERPENETRATIONS");
    float quaternion[4];
    for (float& v : quaternion) v = d.in.readFloat32("*QUATERNION");
    d.out.line(2, "*BODY1\t%s\n", body1);
    d.out.line(2, "*BODY2\t%s\n", body2);
    d.out.line(2, "*STRENGTH\t%f\n", strength);
    d.out.line(2, "*DAMPING\t%f\n", damping);
    d.out.line(2, "*ALLOW_INTERPENETRATIONS\t%i\n", allowInterpenetrations);
    d.out.line(2, "*QUATERNION\n");
    d.out.line(2, "{ %f\t%f\t%f\t%f }\n", quaternion[0], quaternion[1], quaternion[2], quaternion[3]);
    d.out.line(1, "}\n");
    d.progress("\n");
}

}  // namespace ardune
