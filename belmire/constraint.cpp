// Constraint solvers with their constraint list: hinges, wheels, point-to-point constraints and
// the deprecated pivot, which is written as a wheel; and angular dashpots, an object of their own.
#include "belmire/compiler.h"

namespace belmire {
namespace {

// Lines read by their fixed format alone: a line that does not fit gives no message, and the
// values not reached are 0.
void readPoint(Compiler& c, float (&v)[3]) {
    skipIndent(c);
    scan(c, "*POINT %f\t%f\t%f\n", &v[0], &v[1], &v[2]);
}
void readSpinAxis(Compiler& c, float (&v)[3]) {
    skipIndent(c);
    scan(c, "*SPIN_AXIS %f\t%f\t%f\n", &v[0], &v[1], &v[2]);
}

void writeFloats(Compiler& c, const float* v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) c.out.writeFloat32(v[i]);
}

}  // namespace

int readHavokCSolver(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::GMID_HAVOK_CONSTRAINTSOLVER);
    openBracket(c);
    std::string_view name = readString(c, "*NODE_NAME");
    float threshold = readFloat(c, "*THRESHOLD");
    std::string_view collection = readString(c, "*RB_COLLECTION_NAME");
    // "(null)" is a name like any other here.
    c.out.writeString(name);
    c.out.writeFloat32(threshold);
    c.out.writeString(collection);

    // A list follows unless the next token closes the solver.
    std::size_t mark = c.in.position();
    std::string_view token = c.in.readWord();
    c.in.seek(mark);
    if (token.starts_with("}")) {
        c.out.writeInt32(0);
    } else {
        readNothing(c, "*GMID_HAVOK_CONSTRAINT_LIST");
        readHavokCList(c);
    }
    closeBracket(c, "readHavokCSolver");
    c.out.endChunk(chunk);
    return 0;
}

int readHavokCList(Compiler& c) {
    // The solver's constraint count stands before the list's header; it is the list's COUNT.
    std::size_t solverCount = c.out.writePlaceholder();
    openBracket(c);
    std::int32_t count = readInt(c, "*COUNT");
    if (count <= 0) {
        // An empty list is no list: the decoder reads a list only after a positive count, so a
        // list chunk here would be taken for the next object.
        c.out.patch(solverCount, 0);
    } else {
        ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::GMID_HAVOK_CONSTRAINT_LIST);
        c.out.writeInt32(count);
        c.out.patch(solverCount, static_cast<std::uint32_t>(count));
        for (std::int32_t i = 0; i < count; ++i) readHavokCItem(c);
        c.out.endChunk(chunk);
    }
    closeBracket(c, "readHavokCList");
    return 0;
}

int readHavokCItem(Compiler& c) {
    std::string_view token = readKeyword(c, "a constraint keyword");
    c.in.skipWhiteSpace();
    // The hinge is matched by its leading characters, the pivot and the wheel exactly.
    if (matchesPrefix(token, "*GMID_HAVOK_HINGE_CONSTRAINT")) return readHavokHingeC(c);
    if (token == "*GMID_HAVOK_PIVOT_CONSTRAINT") return readHavokPivotC(c);
    if (token == "*GMID_HAVOK_WHEEL_CONSTRAINT") return readHavokWheelC(c);
    if (token == "*GMID_HAVOK_POINTTOPOINT") return readHavokPointToPoint(c);
    abortCompilation(c, "readHavokCItem(): Unknown Constraint type " + std::string(token) + "!",
                     "An error has occured!");
}

int readHavokHingeC(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::GMID_HAVOK_HINGE_CONSTRAINT);
    openBracket(c);
    c.out.writeString(readString(c, "*NODE_NAME"));
    readTM(c);
    std::string_view body1 = readString(c, "*BODY1");
    std::string_view body2 = readString(c, "*BODY2");
    float point[3], spin[3], limits[2];
    readPoint(c, point);
    readSpinAxis(c, spin);
    std::int32_t isLimited = readInt(c, "*IS_LIMITED");
    float friction = readFloat(c, "*FRICTION");
    skipIndent(c);
    scan(c, "*ANGLE_LIMITS %f\t%f\n", &limits[0], &limits[1]);

    c.out.writeString(body1);
    c.out.writeString(body2);
    writeFloats(c, point, 3);
    writeFloats(c, spin, 3);
    c.out.writeByte(isLimited);
    c.out.writeFloat32(friction);
    writeFloats(c, limits, 2);
    closeBracket(c, "readHavokHingeC");
    c.out.endChunk(chunk);
    return 0;
}

int readHavokWheelC(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::GMID_HAVOK_WHEEL_CONSTRAINT);
    openBracket(c);
    c.out.writeString(readString(c, "*NODE_NAME"));
    readTM(c);
    std::string_view body1 = readString(c, "*BODY1");
    std::string_view body2 = readString(c, "*BODY2");
    float point[3], spin[3], suspensionAxis[3], suspensionLimits[2];
    readPoint(c, point);
    readSpinAxis(c, spin);
    skipIndent(c);
    scan(c, "*SUSPENSION_AXIS %f\t%f\t%f\n", &suspensionAxis[0], &suspensionAxis[1], &suspensionAxis[2]);
    skipIndent(c);
    scan(c, "*SUSPENSION_LIMITS %f\t%f\n", &suspensionLimits[0], &suspensionLimits[1]);
    float suspensionFriction = readFloat(c, "*SUSPENSION_FRICTION");
    float angularSpeed = readFloat(c, "*ANGULAR_SPEED");
    float gain = readFloat(c, "*GAIN");

    c.out.writeString(body1);
    c.out.writeString(body2);
    writeFloats(c, point, 3);
    writeFloats(c, spin, 3);
    writeFloats(c, suspensionAxis, 3);
    writeFloats(c, suspensionLimits, 2);
    c.out.writeFloat32(suspensionFriction);
    c.out.writeFloat32(angularSpeed);
    c.out.writeFloat32(gain);
    closeBracket(c, "readHavokWheelC");
    c.out.endChunk(chunk);
    return 0;
}

int readHavokPointToPoint(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::GMID_HAVOK_POINTTOPOINT);
    openBracket(c);
    c.out.writeString(readString(c, "*NODE_NAME"));
    readTM(c);
    std::string_view body1 = readString(c, "*BODY1");
    std::string_view body2 = readString(c, "*BODY2");
    // "*POINT 1" is fixed text: its number is read like a value and carries nothing. The two
    // triples follow on lines of their own, each in braces that are part of the line and open
    // no block.
    readInt(c, "*POINT");
    float points[2][3];
    for (auto& point : points) {
        skipIndent(c);
        scan(c, "{ %f\t%f\t%f }\n", &point[0], &point[1], &point[2]);
    }

    c.out.writeString(body1);
    c.out.writeString(body2);
    for (const auto& point : points) writeFloats(c, point, 3);
    closeBracket(c, "readHavokPointToPoint");
    c.out.endChunk(chunk);
    return 0;
}

int readHavokAngularDashpot(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::GMID_HAVOK_ANGULAR_DASHPOT);
    openBracket(c);
    c.out.writeString(readString(c, "*NODE_NAME"));
    readTM(c);
    std::string_view body1 = readString(c, "*BODY1");
    std::string_view body2 = readString(c, "*BODY2");
    float strength = readFloat(c, "*STRENGTH");
    float damping = readFloat(c, "*DAMPING");
    std::int32_t allowInterpenetrations = readInt(c, "*ALLOW_INTERPENETRATIONS");
    // The quaternion's values are on the line after its keyword, in braces that open no block.
    readNothing(c, "*QUATERNION");
    float quaternion[4];
    skipIndent(c);
    scan(c, "{ %f\t%f\t%f\t%f }\n", &quaternion[0], &quaternion[1], &quaternion[2], &quaternion[3]);

    c.out.writeString(body1);
    c.out.writeString(body2);
    c.out.writeFloat32(strength);
    c.out.writeFloat32(damping);
    c.out.writeByte(allowInterpenetrations);
    writeFloats(c, quaternion, 4);
    closeBracket(c, "readHavokAngularDashpot");
    c.out.endChunk(chunk);
    return 0;
}

int readHavokPivotC(Compiler& c) {
    c.ui.showMessage("Deprecation error",
                     "Warning! The PIVOT constraint is deprecated. Please use the WHEEL constraint instead "
                     "(see decompiled carsteering for details)!\nThe file will continue to compile.",
                     gmf::Icon::Warning);
    // A pivot is a wheel; its eight values are the wheel's from the suspension axis to the gain.
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::GMID_HAVOK_WHEEL_CONSTRAINT);
    openBracket(c);
    c.out.writeString(readString(c, "*NODE_NAME"));
    readTM(c);
    std::string_view body1 = readString(c, "*BODY1");
    std::string_view body2 = readString(c, "*BODY2");
    float point[3], spin[3], unknown[8];
    readPoint(c, point);
    readSpinAxis(c, spin);
    skipIndent(c);
    scan(c, "*UNKNOWN %f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\n", &unknown[0], &unknown[1], &unknown[2], &unknown[3],
         &unknown[4], &unknown[5], &unknown[6], &unknown[7]);

    c.out.writeString(body1);
    c.out.writeString(body2);
    writeFloats(c, point, 3);
    writeFloats(c, spin, 3);
    writeFloats(c, unknown, 8);
    closeBracket(c, "readHavokPivotC");
    c.out.endChunk(chunk);
    return 0;
}

}  // namespace belmire
