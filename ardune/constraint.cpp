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
    out.line(4, "*BODY1\t%s\n", c.body1);
    out.line(4, "*BODY2\t%s\n", c.body2);
}

}  // namespace

void decompileHavokHingeC(Decompiler& d, const model::HingeConstraint& h) {
    TextWriter& out = d.out;
    decompileConstraintHead(d, gmf::ChunkType::GMID_HAVOK_HINGE_CONSTRAINT, h);
    out.line(4, "*POINT %f\t%f\t%f\n", h.point[0], h.point[1], h.point[2]);
    out.line(4, "*SPIN_AXIS %f\t%f\t%f\n", h.spinAxis[0], h.spinAxis[1], h.spinAxis[2]);
    out.line(4, "*IS_LIMITED %i\n", h.isLimited);
    out.line(4, "*FRICTION %f\n", h.friction);
    out.line(4, "*ANGLE_LIMITS %f\t%f\n", h.angleLimits[0], h.angleLimits[1]);
    out.line(3, "}\n");
}

void decompileHavokWheelC(Decompiler& d, const model::WheelConstraint& w) {
    TextWriter& out = d.out;
    decompileConstraintHead(d, gmf::ChunkType::GMID_HAVOK_WHEEL_CONSTRAINT, w);
    out.line(4, "*POINT %f\t%f\t%f\n", w.point[0], w.point[1], w.point[2]);
    out.line(4, "*SPIN_AXIS %f\t%f\t%f\n", w.spinAxis[0], w.spinAxis[1], w.spinAxis[2]);
    out.line(4, "*SUSPENSION_AXIS %f\t%f\t%f\n", w.suspensionAxis[0], w.suspensionAxis[1],
             w.suspensionAxis[2]);
    out.line(4, "*SUSPENSION_LIMITS %f\t%f\n", w.suspensionLimits[0], w.suspensionLimits[1]);
    out.line(4, "*SUSPENSION_FRICTION %f\n", w.suspensionFriction);
    out.line(4, "*ANGULAR_SPEED %f\n", w.angularSpeed);
    out.line(4, "*GAIN %f\n", w.gain);
    out.line(3, "}\n");
}

void decompileHavokPointToPoint(Decompiler& d, const model::PointToPoint& p) {
    TextWriter& out = d.out;
    decompileConstraintHead(d, gmf::ChunkType::GMID_HAVOK_POINTTOPOINT, p);
    // "*POINT 1" is fixed text; the two triples follow on lines of their own.
    out.line(4, "*POINT 1\n");
    for (const auto& point : p.points) out.line(4, "{  %f\t%f\t%f }\n", point[0], point[1], point[2]);
    out.line(3, "}\n");
}

void decompileHavokCSolver(Decompiler& d, const model::ConstraintSolver& s) {
    TextWriter& out = d.out;
    openNamedBlock(out, 1, gmf::ChunkType::GMID_HAVOK_CONSTRAINTSOLVER, s.name);
    out.line(2, "*THRESHOLD\t%f\n", s.threshold);
    out.line(2, "*RB_COLLECTION_NAME\t%s\n", nameText(s.collection));
    if (s.listCount) {
        out.line(2, "*GMID_HAVOK_CONSTRAINT_LIST\n");
        out.line(2, "{\n");
        out.line(3, "*COUNT\t%i\n", *s.listCount);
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
    out.line(1, "}\n");
}

void decompileHavokAngularDashpot(Decompiler& d, const model::AngularDashpot& a) {
    TextWriter& out = d.out;
    openNamedBlock(out, 1, gmf::ChunkType::GMID_HAVOK_ANGULAR_DASHPOT, a.name);
    decompileNodeTM(d, a.tm, 2);
    out.line(2, "*BODY1\t%s\n", a.body1);
    out.line(2, "*BODY2\t%s\n", a.body2);
    out.line(2, "*STRENGTH\t%f\n", a.strength);
    out.line(2, "*DAMPING\t%f\n", a.damping);
    out.line(2, "*ALLOW_INTERPENETRATIONS\t%i\n", a.allowInterpenetrations);
    out.line(2, "*QUATERNION\n");
    out.line(2, "{ %f\t%f\t%f\t%f }\n", a.quaternion[0], a.quaternion[1], a.quaternion[2], a.quaternion[3]);
    out.line(1, "}\n");
}

}  // namespace ardune
