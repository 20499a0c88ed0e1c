// Constraint solvers with their constraint list: hinges, wheels, point-to-point constraints and
// the deprecated pivot, which is written as a wheel; and angular dashpots, an object of their own.
#include "belmire/compiler.h"

namespace belmire {
namespace {

// What every constraint (and the dashpot) begins with after its keyword: the chunk of kind,
// "{", the name, the node transform and the two bodies.
ChunkStart readConstraintHead(Compiler& c, const gmf::ChunkKind& kind) {
    ChunkStart chunk = c.out.beginChunk(kind);
    openBracket(c);
    const std::string_view name = readNodeName(c);
    c.out.writeString(name);
    readTM(c, name);
    c.out.writeString(readString(c, "*BODY1"));
    c.out.writeString(readString(c, "*BODY2"));
    return chunk;
}

void readPoint(Compiler& c) {
    readFloatLine(c, "*POINT %f\t%f\t%f\n", 3);
}
void readSpinAxis(Compiler& c) {
    readFloatLine(c, "*SPIN_AXIS %f\t%f\t%f\n", 3);
}

}  // namespace

void readHavokCSolver(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::GMID_HAVOK_CONSTRAINTSOLVER);
    openBracket(c);
    // "(null)" is a name like any other here.
    c.out.writeString(readString(c, "*NODE_NAME"));
    c.out.writeFloat32(readFloat(c, "*THRESHOLD"));
    c.out.writeString(readString(c, "*RB_COLLECTION_NAME"));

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
}

void readHavokCList(Compiler& c) {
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
}

void readHavokCItem(Compiler& c) {
    std::string_view token = readKeyword(c, "a constraint keyword");
    c.in.skipWhiteSpace();
    // The hinge is matched by its leading characters, the pivot and the wheel exactly.
    if (matchesPrefix(token, "*GMID_HAVOK_HINGE_CONSTRAINT")) return readHavokHingeC(c);
    if (token == "*GMID_HAVOK_PIVOT_CONSTRAINT") return readHavokPivotC(c);
    if (token == "*GMID_HAVOK_WHEEL_CONSTRAINT") return readHavokWheelC(c);
    if (token == "*GMID_HAVOK_POINTTOPOINT") return readHavokPointToPoint(c);
    abortCompilation(c, "readHavokCItem(): Unknown Constraint type " + std::string(token) + "!",
                     kErrorCaption);
}

void readHavokHingeC(Compiler& c) {
    ChunkStart chunk = readConstraintHead(c, gmf::ChunkType::GMID_HAVOK_HINGE_CONSTRAINT);
    readPoint(c);
    readSpinAxis(c);
    c.out.writeByte(readInt(c, "*IS_LIMITED"));
    c.out.writeFloat32(readFloat(c, "*FRICTION"));
    readFloatLine(c, "*ANGLE_LIMITS %f\t%f\n", 2);
    closeBracket(c, "readHavokHingeC");
    c.out.endChunk(chunk);
}

void readHavokWheelC(Compiler& c) {
    ChunkStart chunk = readConstraintHead(c, gmf::ChunkType::GMID_HAVOK_WHEEL_CONSTRAINT);
    readPoint(c);
    readSpinAxis(c);
    readFloatLine(c, "*SUSPENSION_AXIS %f\t%f\t%f\n", 3);
    readFloatLine(c, "*SUSPENSION_LIMITS %f\t%f\n", 2);
    c.out.writeFloat32(readFloat(c, "*SUSPENSION_FRICTION"));
    c.out.writeFloat32(readFloat(c, "*ANGULAR_SPEED"));
    c.out.writeFloat32(readFloat(c, "*GAIN"));
    closeBracket(c, "readHavokWheelC");
    c.out.endChunk(chunk);
}

void readHavokPointToPoint(Compiler& c) {
    ChunkStart chunk = readConstraintHead(c, gmf::ChunkType::GMID_HAVOK_POINTTOPOINT);
    // "*POINT 1" is fixed text: its number is read like a value and carries nothing. The two
    // triples follow on lines of their own, each in braces that are part of the line and open
    // no block.
    readInt(c, "*POINT");
    for (int point = 0; point < 2; ++point) readFloatLine(c, "{ %f\t%f\t%f }\n", 3);
    closeBracket(c, "readHavokPointToPoint");
    c.out.endChunk(chunk);
}

void readHavokAngularDashpot(Compiler& c) {
    ChunkStart chunk = readConstraintHead(c, gmf::ChunkType::GMID_HAVOK_ANGULAR_DASHPOT);
    c.out.writeFloat32(readFloat(c, "*STRENGTH"));
    c.out.writeFloat32(readFloat(c, "*DAMPING"));
    c.out.writeByte(readInt(c, "*ALLOW_INTERPENETRATIONS"));
    // The quaternion's values are on the line after its keyword, in braces that open no block.
    readNothing(c, "*QUATERNION");
    readFloatLine(c, "{ %f\t%f\t%f\t%f }\n", 4);
    closeBracket(c, "readHavokAngularDashpot");
    c.out.endChunk(chunk);
}

void readHavokPivotC(Compiler& c) {
    c.ui.showMessage(kDeprecationCaption,
                     "Warning! The PIVOT constraint is deprecated. Please use the WHEEL constraint instead "
                     "(see decompiled carsteering for details)!\nThe file will continue to compile.",
                     gmf::Icon::Warning);
    // A pivot is a wheel; its eight values are the wheel's from the suspension axis to the gain.
    ChunkStart chunk = readConstraintHead(c, gmf::ChunkType::GMID_HAVOK_WHEEL_CONSTRAINT);
    readPoint(c);
    readSpinAxis(c);
    readFloatLine(c, "*UNKNOWN %f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\n", 8);
    closeBracket(c, "readHavokPivotC");
    c.out.endChunk(chunk);
}

}  // namespace belmire
