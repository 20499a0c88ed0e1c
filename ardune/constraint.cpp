// Constraint solvers with their constraint list (hinges, wheels, point-to-point constraints),
// and angular dashpots.
#include <type_traits>

#include "ardune/decompiler.h"

namespace ardune {
namespace {

// A constraint's keyword and brace, its name, its node transform and its bodies.
template <class C>
void decompileConstraintHead(Decompiler& d, const gmf::ChunkKind& kind, const C& c) {
    TextWriter& out = d.out;
    openNamedBlock(out, 3, kind, c.name);
    decompileNodeTM(d, c.tm, 4);
    out.line<"*BODY1\t%s\n">(4, c.body1);
    out.line<"*BODY2\t%s\n">(4, c.body2);
}

}  // namespace

void decompileHavokHingeC(Decompiler& d, const model::HingeConstraint& h) {
    TextWriter& out = d.out;
    decompileConstraintHead(d, gmf::ChunkType::GMID_HAVOK_HINGE_CONSTRAINT, h);
    out.line<"*POINT %f\t%f\t%f\n">(4, h.point[0], h.point[1], h.point[2]);
    out.line<"*SPIN_AXIS %f\t%f\t%f\n">(4, h.spinAxis[0], h.spinAxis[1], h.spinAxis[2]);
    out.line<"*IS_LIMITED %i\n">(4, h.isLimited);
    out.line<"*FRICTION %f\n">(4, h.friction);
    out.line<"*ANGLE_LIMITS %f\t%f\n">(4, h.angleLimits[0], h.angleLimits[1]);
    out.line<"}\n">(3);
}

void decompileHavokWheelC(Decompiler& d, const model::WheelConstraint& w) {
    TextWriter& out = d.out;
    decompileConstraintHead(d, gmf::ChunkType::GMID_HAVOK_WHEEL_CONSTRAINT, w);
    out.line<"*POINT %f\t%f\t%f\n">(4, w.point[0], w.point[1], w.point[2]);
    out.line<"*SPIN_AXIS %f\t%f\t%f\n">(4, w.spinAxis[0], w.spinAxis[1], w.spinAxis[2]);
    out.line<"*SUSPENSION_AXIS %f\t%f\t%f\n">(4, w.suspensionAxis[0], w.suspensionAxis[1],
                                              w.suspensionAxis[2]);
    out.line<"*SUSPENSION_LIMITS %f\t%f\n">(4, w.suspensionLimits[0], w.suspensionLimits[1]);
    out.line<"*SUSPENSION_FRICTION %f\n">(4, w.suspensionFriction);
    out.line<"*ANGULAR_SPEED %f\n">(4, w.angularSpeed);
    out.line<"*GAIN %f\n">(4, w.gain);
    out.line<"}\n">(3);
}

void decompileHavokPointToPoint(Decompiler& d, const model::PointToPoint& p) {
    TextWriter& out = d.out;
    decompileConstraintHead(d, gmf::ChunkType::GMID_HAVOK_POINTTOPOINT, p);
    // "*POINT 1" is fixed text; the two triples follow on lines of their own.
    out.line<"*POINT 1\n">(4);
    for (const auto& point : p.points) out.line<"{  %f\t%f\t%f }\n">(4, point[0], point[1], point[2]);
    out.line<"}\n">(3);
}

void decompileHavokCSolver(Decompiler& d, const model::ConstraintSolver& s) {
    TextWriter& out = d.out;
    openNamedBlock(out, 1, gmf::ChunkType::GMID_HAVOK_CONSTRAINTSOLVER, s.name);
    out.line<"*THRESHOLD\t%f\n">(2, s.threshold);
    out.line<"*RB_COLLECTION_NAME\t%s\n">(2, nameText(s.collection));
    if (s.listCount) {
        out.line<"*GMID_HAVOK_CONSTRAINT_LIST\n">(2);
        out.line<"{\n">(2);
        out.line<"*COUNT\t%i\n">(3, *s.listCount);
        s.forEachConstraint([&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, model::HingeConstraint>)
                decompileHavokHingeC(d, c);
            else if constexpr (std::is_same_v<C, model::WheelConstraint>)
                decompileHavokWheelC(d, c);
            else if constexpr (std::is_same_v<C, model::PointToPoint>)
                decompileHavokPointToPoint(d, c);
            // An entry of none of the three kinds leaves no text.
        });
        out.writeIndent(2);
        out.put("}\n");
    }
    out.line<"}\n">(1);
}

void decompileHavokAngularDashpot(Decompiler& d, const model::AngularDashpot& a) {
    TextWriter& out = d.out;
    openNamedBlock(out, 1, gmf::ChunkType::GMID_HAVOK_ANGULAR_DASHPOT, a.name);
    decompileNodeTM(d, a.tm, 2);
    out.line<"*BODY1\t%s\n">(2, a.body1);
    out.line<"*BODY2\t%s\n">(2, a.body2);
    out.line<"*STRENGTH\t%f\n">(2, a.strength);
    out.line<"*DAMPING\t%f\n">(2, a.damping);
    out.line<"*ALLOW_INTERPENETRATIONS\t%i\n">(2, a.allowInterpenetrations);
    out.line<"*QUATERNION\n">(2);
    out.line<"{ %f\t%f\t%f\t%f }\n">(2, a.quaternion[0], a.quaternion[1], a.quaternion[2], a.quaternion[3]);
    out.line<"}\n">(1);
}

}  // namespace ardune
