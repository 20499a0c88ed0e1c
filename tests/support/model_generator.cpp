#include "tests/support/model_generator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "common/chunk_type.h"
#include "tests/support/bytes.h"

namespace testing_support::gen {
namespace {

using gmf::ChunkKind;
namespace CT = gmf::ChunkType;

float fromBits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// ---------------------------------------------------------------------------------------------
// Drawing values

class Draw {
public:
    Draw(std::uint64_t seed, const GeneratorOptions& o) : r(seed), o(o) {}
    Rng r;
    const GeneratorOptions& o;
    // For consistentReferences: the sub-material count of each top-level material, and the names
    // of the objects drawn so far.
    std::vector<std::int32_t> subMaterials;
    std::vector<std::string> objectNames;

    int inRange(Range range) { return range.max <= range.min ? range.min : r.range(range.min, range.max); }

    // A count field drawn from the range, now and then below zero (no entries).
    std::int32_t count(Range range) {
        if (o.negativeCounts && r.chance(4)) return r.chance(20) ? INT32_MIN : r.range(-3, -1);
        return inRange(range);
    }
    // A count that is above zero when the text must stay as it is.
    std::int32_t positiveCount(Range range) {
        if (o.textChanging) return count(range);
        Range atLeastOne{range.min < 1 ? 1 : range.min, range.max < 1 ? 1 : range.max};
        return inRange(atLeastOne);
    }

    std::int32_t integer() {
        switch (r.below(8)) {
            case 0:
                return static_cast<std::int32_t>(r.u32());
            case 1: {
                static constexpr std::int32_t kEdges[] = {0, -1, 1, INT32_MIN, INT32_MAX, 255, 256, -256};
                return kEdges[r.below(std::size(kEdges))];
            }
            case 2:
                return r.range(-1000, -1);
            default:
                return r.range(0, 1000);
        }
    }
    std::uint8_t byte() { return static_cast<std::uint8_t>(r.u32()); }
    std::uint32_t junkWord() { return o.junk && r.chance(40) ? r.u32() : 0; }
    Size size() { return o.junk && r.chance(30) ? Size(r.u32()) : Size(); }

    // Floats that six decimals keep exactly, and (with inexactFloats) floats that they do not.
    float number() {
        if (o.anyFloatBits && r.chance(50)) {
            const std::uint32_t bits = r.u32();
            if ((bits & 0x7F800000u) == 0x7F800000u && (bits & 0x7FFFFFu) != 0)
                return fromBits((bits & 0x80000000u) | 0x7FC00000u);
            return fromBits(bits);
        }
        int kinds = o.inexactFloats ? 12 : 4;
        switch (r.below(static_cast<std::uint64_t>(kinds))) {
            case 0:
                return static_cast<float>(r.range(-1000, 1000));
            case 1:
                return static_cast<float>(r.range(-6400, 6400)) / 64.0f;
            case 2: {
                // A six-decimal text below 8 in magnitude: the nearest float prints back as it.
                const char* sign = r.chance(50) ? "-" : "";
                std::int32_t whole = r.range(0, 7);
                std::int32_t decimals = r.range(0, 999999);
                char text[32];
                std::snprintf(text, sizeof text, "%s%d.%06d", sign, whole, decimals);
                return std::strtof(text, nullptr);
            }
            case 3:
                return r.chance(50) ? 0.0f : -0.0f;
            // Tiny, down to the subnormals: all of it is lost.
            case 4:
                return withExponent(0, 105);
            // Large: every integer digit is printed, nothing is lost.
            case 5:
                return withExponent(150, 254);
            case 6: {
                // Next to a tie of the sixth decimal, where "%f" must round as C does.
                std::int32_t whole = r.range(0, 9000);
                std::int32_t decimals = r.range(0, 999999);
                char text[40];
                std::snprintf(text, sizeof text, "%d.%06d5", whole, decimals);
                return std::strtof(text, nullptr);
            }
            case 7:
                // Around 2^43, where exact six-decimal printing in a double runs out of digits.
                return withExponent(165, 175);
            // Any mantissa between about 1e-6 and 1e7: usually more digits than six decimals.
            default:
                return withExponent(107, 150);
        }
    }
    // A random sign and mantissa under a biased exponent drawn from lo .. hi.
    float withExponent(std::int32_t lo, std::int32_t hi) {
        std::uint32_t sign = r.u32() & 0x80000000u;
        auto exponent = static_cast<std::uint32_t>(r.range(lo, hi));
        std::uint32_t mantissa = r.u32() & 0x7FFFFFu;
        return fromBits(sign | exponent << 23 | mantissa);
    }
    void numbers(float* out, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) out[i] = number();
    }
    void numbers(std::vector<float>& out, std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i) out.push_back(number());
    }

    Rgb colour() {
        Rgb c{byte(), byte(), byte(), 0};
        if (o.junk && r.chance(40)) c.unused = byte();
        return c;
    }

    // A code from its table, or (outOfTableCodes) any other value.
    std::int32_t code(std::initializer_list<std::int32_t> table) {
        if (o.outOfTableCodes && r.chance(30)) return r.chance(70) ? r.range(-2, 20) : integer();
        return table.begin()[r.below(table.size())];
    }

    // A character of a string value; a value never begins with white space.
    char character(bool first) {
        static constexpr std::string_view kPunctuation = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
        static constexpr std::string_view kAlnum =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        static constexpr std::string_view kSpace = " \t\v\f";
        std::uint64_t kind = r.below(first ? 90 : 100);
        if (kind < 60) return kAlnum[r.below(kAlnum.size())];
        if (kind < 78) return kPunctuation[r.below(kPunctuation.size())];
        if (kind < 90) return static_cast<char>(r.range(0x80, 0xFF));
        return kSpace[r.below(kSpace.size())];
    }

    // A string value as the rest of a text line keeps it: no NUL, line feed or carriage
    // return, no white space in front; trailing blanks stay. The text "(null)" only where
    // belmire writes it as text (nullText).
    std::string text(bool nullText = true) {
        std::string s = drawText(nullText);
        if (o.consistentReferences)
            while (!s.empty() &&
                   (s.back() == ' ' || s.back() == '\t' || s.back() == '\v' || s.back() == '\f'))
                s.pop_back();
        return s;
    }
    std::string drawText(bool nullText) {
        if (r.chance(8)) return "";
        if (nullText && r.chance(8)) return "(null)";
        if (r.chance(8)) {
            // Values that look like the text around them.
            static constexpr std::string_view kTricky[] = {"}",
                                                           "{",
                                                           "{ }",
                                                           "*NODE_NAME",
                                                           "*MATERIAL_LIST",
                                                           "*TEXTURE_LIST",
                                                           "*COUNT",
                                                           "%s %i %f",
                                                           "trailing  \t",
                                                           "0x10",
                                                           "-1",
                                                           "USER DATA",
                                                           "(null )",
                                                           "a\tb",
                                                           "\xFF\xA0\x85"};
            std::string_view t = kTricky[r.below(std::size(kTricky))];
            if (nullText || t.rfind("(null)", 0) != 0) return std::string(t);
        }
        int length = r.range(1, o.maxStringLength < 1 ? 1 : o.maxStringLength);
        std::string s;
        for (int i = 0; i < length; ++i) s.push_back(character(i == 0));
        // Read back as absent where belmire writes optional names.
        if (!nullText && s.rfind("(null)", 0) == 0) s[0] = '[';
        return s;
    }
    OptString name(bool nullText = true) {
        if (r.chance(15)) return std::nullopt;
        return text(nullText);
    }
    // A pair name: one word with no white space that does not begin like a number.
    std::string token() {
        if (r.chance(10)) {
            static constexpr std::string_view kTricky[] = {"}",      "{",  "}}", "(null)",
                                                           "*COUNT", "x}", ".5", "\\"};
            return std::string(kTricky[r.below(std::size(kTricky))]);
        }
        std::string s;
        int length = r.range(1, o.maxStringLength < 1 ? 1 : o.maxStringLength);
        while (static_cast<int>(s.size()) < length) {
            char ch = character(s.empty());
            if (ch == ' ' || ch == '\t' || ch == '\v' || ch == '\f') continue;
            if (s.empty() && ((ch >= '0' && ch <= '9') || ch == '+' || ch == '-')) continue;
            s.push_back(ch);
        }
        return s;
    }
    // User data: any text without "}", line feeds included.
    OptString userData() {
        if (r.chance(10)) return std::nullopt;
        if (r.chance(15)) {
            static constexpr std::string_view kTricky[] = {
                "\n", "\t", "\n\t", "x", "xy", "\tx\n", "a\n\n", "USER DATA", "{", " ", "\n\n\t\t"};
            return std::string(kTricky[r.below(std::size(kTricky))]);
        }
        std::string s;
        int length = r.range(0, 2 * o.maxStringLength);
        for (int i = 0; i < length; ++i) {
            if (r.chance(10)) {
                s.push_back('\n');
                continue;
            }
            char ch = character(false);
            s.push_back(ch == '}' ? ']' : ch);
        }
        return s;
    }
};

// owner: the name of the object the transform belongs to (consistentReferences names it so).
NodeTM nodeTM(Draw& d, const OptString& owner) {
    NodeTM tm;
    if (d.o.junk && d.r.chance(20)) tm.leadingZeros = static_cast<std::uint32_t>(d.r.range(1, 5));
    tm.size = d.size();
    tm.name = d.name();
    if (d.o.consistentReferences) tm.name = owner;
    d.numbers(tm.m, 12);
    return tm;
}

Texture texture(Draw& d) {
    Texture t;
    t.size = d.size();
    t.mapName = d.text();
    t.mapClass = d.text();
    t.bitmap = d.text();
    t.amount = d.number();
    t.slot = d.code({1, 5, 6});
    t.mapType = d.code({4, 0});
    float* placement[] = {&t.uOffset, &t.vOffset,    &t.uTiling,     &t.vTiling,  &t.angle,
                          &t.blur,    &t.blurOffset, &t.noiseAmount, &t.noiseSize};
    for (float* p : placement) *p = d.number();
    t.noiseLevel = d.integer();
    t.noisePhase = d.number();
    t.reserved1[0] = d.junkWord();
    t.reserved1[1] = d.junkWord();
    t.filter = d.code({0, 1});
    t.mapChannel = d.integer();
    t.reserved2 = d.junkWord();
    return t;
}

MaterialList materialList(Draw& d, int depth, bool top);

// A slot that is above zero, which belmire replaces by the list's count.
std::int32_t presentSlot(Draw& d, std::int32_t count) {
    if (count > 0 && !(d.o.junk && d.r.chance(30))) return count;
    return d.r.chance(80) ? d.r.range(1, 9) : INT32_MAX;
}
std::int32_t absentSlot(Draw& d) {
    return d.o.junk && d.r.chance(20) ? (d.r.chance(50) ? INT32_MIN : d.r.range(-3, -1)) : 0;
}

Material material(Draw& d, int depth) {
    Material m;
    m.size = d.size();
    m.refNo = d.integer();
    m.name = d.text();
    m.materialClass = d.text();
    m.ambient = d.colour();
    m.diffuse = d.colour();
    m.specular = d.colour();
    m.shine = d.number();
    m.shineStrength = d.number();
    m.transparency = d.number();
    m.wireSize = d.number();
    m.shading = d.code({12, 0});
    m.xpFalloff = d.number();
    m.selfIllum = d.number();
    m.falloff = d.code({1, 0});
    m.xpType = d.code({1, 0});
    if (d.r.chance(50)) {
        TextureList list;
        list.size = d.size();
        list.count = d.positiveCount(d.o.textures);
        for (std::int32_t i = 0; i < list.count; ++i) list.textures.push_back(texture(d));
        m.textureSlot = presentSlot(d, list.count);
        m.textures = std::move(list);
    } else {
        m.textureSlot = absentSlot(d);
    }
    if (depth < d.o.materialDepth && d.r.chance(30)) {
        m.subMaterials.push_back(materialList(d, depth + 1, false));
        m.subSlot = presentSlot(d, m.subMaterials[0].count);
    } else {
        m.subSlot = absentSlot(d);
    }
    return m;
}

MaterialList materialList(Draw& d, int depth, bool top) {
    MaterialList list;
    list.size = d.size();
    // The top-level list's count is shown whatever it is; a nested one stands behind a slot.
    list.count = top ? d.count(d.o.materials) : d.positiveCount(d.o.materials);
    for (std::int32_t i = 0; i < list.count; ++i) list.materials.push_back(material(d, depth));
    return list;
}

// An index into a list of n entries, and now and then any value at all.
std::int32_t index(Draw& d, std::int32_t n) {
    if (n <= 0 || (d.o.wildIndices && !d.o.consistentReferences && d.r.chance(5))) return d.integer();
    return d.r.range(0, n - 1);
}

// T, K, or a channel's t: drawn, or below zero now and then.
std::int32_t optionalCount(Draw& d, Range range) {
    if (d.o.negativeCounts && d.r.chance(5)) return d.r.range(-3, -1);
    return d.inRange(range);
}

Mesh mesh(Draw& d) {
    Mesh m;
    m.size = d.size();
    m.timeValue = d.integer();
    m.v = d.count(d.o.vertices);
    m.f = d.count(d.o.faces);
    m.t = d.r.chance(d.o.texturedPercent) ? optionalCount(d, d.o.textureVertices) : 0;
    m.k = d.r.chance(d.o.colouredPercent) ? optionalCount(d, d.o.colourVertices) : 0;
    m.materialRef = d.integer();
    // A place in the top-level list, whose sub-materials the faces' ids pick from.
    std::int32_t subs = 0;
    if (d.o.consistentReferences) {
        const auto materials = static_cast<std::int32_t>(d.subMaterials.size());
        m.materialRef = materials == 0 ? 0 : d.r.range(0, materials - 1);
        if (materials > 0) subs = d.subMaterials[static_cast<std::size_t>(m.materialRef)];
        if (m.v <= 0) m.f = 0;  // no corners into an empty list
    }
    std::int64_t faces = m.f > 0 ? m.f : 0;
    d.numbers(m.verts, m.v > 0 ? 3LL * m.v : 0);
    for (std::int64_t i = 0; i < faces; ++i) {
        Face face;
        face.a = index(d, m.v);
        face.b = index(d, m.v);
        face.c = index(d, m.v);
        face.mtlid = d.r.chance(90) ? d.r.range(0, 7) : d.integer();
        if (subs > 0) face.mtlid = d.r.range(0, subs - 1);
        m.faces.push_back(face);
    }
    if (m.t > 0) {
        d.numbers(m.tverts, 3LL * m.t);
        for (std::int64_t i = 0; i < 3 * faces; ++i) m.tfaces.push_back(index(d, m.t));
    }
    int channels = d.inRange(d.o.channels);
    if (channels > 0) {
        m.channelFlag = d.o.junk && d.r.chance(30) ? static_cast<std::int32_t>(d.r.u32() | 1) : 1;
        m.channelCount = channels;
        for (int i = 0; i < channels; ++i) {
            MappingChannel ch;
            ch.number = d.r.chance(80) ? d.r.range(1, 99) : d.integer();
            ch.t = optionalCount(d, d.o.textureVertices);
            ch.f = optionalCount(d, d.o.faces);
            if (d.o.consistentReferences && ch.t <= 0) ch.f = 0;
            ch.reserved1 = d.junkWord();
            for (std::uint32_t& w : ch.reserved2) w = d.junkWord();
            if (!d.o.junk) {
                ch.reserved2[2] = static_cast<std::uint32_t>(ch.t);
                ch.reserved2[3] = static_cast<std::uint32_t>(ch.f);
            }
            d.numbers(ch.tverts, ch.t > 0 ? 3LL * ch.t : 0);
            for (std::int64_t j = 0; j < (ch.f > 0 ? 3LL * ch.f : 0); ++j)
                ch.tfaces.push_back(index(d, ch.t));
            m.channels.push_back(std::move(ch));
        }
    } else if (d.o.junk && d.r.chance(15)) {
        // A flag without channels behind it.
        m.channelFlag = static_cast<std::int32_t>(d.r.u32() | 1);
        m.channelCount = d.r.chance(50) ? 0 : d.r.range(-5, -1);
    }
    if (m.k > 0) {
        d.numbers(m.cverts, 3LL * m.k);
        for (std::int64_t i = 0; i < 3 * faces; ++i) m.cfaces.push_back(index(d, m.k));
    }
    d.numbers(m.normals, 12 * faces);
    m.backfaceCull = d.r.chance(80) ? d.r.range(0, 1) : d.integer();
    return m;
}

GeomObject geomObject(Draw& d) {
    GeomObject g;
    g.size = d.size();
    g.name = d.name();
    g.parent = d.r.chance(40) ? OptString() : OptString(d.text());
    if (d.o.consistentReferences)
        g.parent = !g.parent || d.objectNames.empty()
                       ? OptString()
                       : OptString(d.objectNames[d.r.below(d.objectNames.size())]);
    g.shadeVerts = d.byte();
    g.tm = nodeTM(d, g.name);
    g.mesh = mesh(d);
    return g;
}

Light light(Draw& d) {
    Light l;
    l.size = d.size();
    l.name = d.name();
    l.tm = nodeTM(d, l.name);
    l.reserved1 = d.junkWord();
    l.type = d.o.textChanging && d.r.chance(40) ? d.r.range(1, 255) : 0;
    l.shadows = d.code({2, 0});
    l.useLight = d.integer();
    l.colour = d.colour();
    l.intensity = d.number();
    l.aspect = d.number();
    l.reserved2[0] = d.junkWord();
    l.reserved2[1] = d.junkWord();
    l.attnStart = d.number();
    l.attnEnd = d.number();
    l.tdist = d.number();
    l.useFarAttenuation = d.r.chance(70) ? static_cast<std::uint32_t>(d.r.range(0, 1)) : d.r.u32();
    return l;
}

AttachmentPt attachmentPt(Draw& d) {
    AttachmentPt a;
    a.size = d.size();
    a.name = d.name();
    a.tm = nodeTM(d, a.name);
    a.userData = d.userData();
    return a;
}

SimObject simObject(Draw& d) {
    SimObject s;
    s.size = d.size();
    s.name = d.name(false);
    d.numbers(s.gravity, 3);
    s.worldScale = d.number();
    s.simTolerance = d.number();
    s.resolver = d.integer();
    s.includeDrag = d.byte();
    s.linearDrag = d.number();
    s.angularDrag = d.number();
    s.includeDeactivator = d.byte();
    s.shortFreq = d.number();
    s.longFreq = d.number();
    s.useFastSubspace = d.byte();
    s.updatesPerTimestep = d.number();
    s.numCollisionPairs = d.integer();
    return s;
}

RigidBody rigidBody(Draw& d) {
    RigidBody b;
    b.size = d.size();
    b.name = d.name();
    b.mass = d.number();
    b.elasticity = d.number();
    b.friction = d.number();
    b.optimizationLevel = d.number();
    b.unyielding = d.integer();
    b.simulationGeometry = d.integer();
    b.geometryProxy = d.name(false);
    b.useDisplayProxy = d.byte();
    b.disableCollisions = d.byte();
    b.inactive = d.byte();
    b.displayProxy = d.name(false);
    b.tm = nodeTM(d, b.name);
    b.geoType = d.code({0, 1});
    b.numberOfChildren = d.integer();
    return b;
}

RBCollection rbCollection(Draw& d) {
    RBCollection c;
    c.size = d.size();
    c.name = d.name();
    c.numDisabledPairs = d.integer();
    c.solverType = d.integer();
    int children = d.inRange(d.o.collectionChildren);
    for (int i = 0; i < children; ++i) {
        if (d.r.chance(60)) {
            RigidBodyList list;
            list.size = d.size();
            list.count = d.count(d.o.rigidBodies);
            for (std::int32_t j = 0; j < list.count; ++j) list.bodies.push_back(rigidBody(d));
            c.children.emplace_back(std::move(list));
        } else {
            DisabledPairs pairs;
            pairs.size = d.size();
            pairs.count = d.count(d.o.pairs);
            for (std::int32_t j = 0; j < pairs.count; ++j) {
                std::string first = d.token();
                std::string second = d.token();
                pairs.pairs.emplace_back(std::move(first), std::move(second));
            }
            c.children.emplace_back(std::move(pairs));
        }
    }
    return c;
}

std::uint32_t trailingZeros(Draw& d) {
    return d.o.junk && d.r.chance(25) ? static_cast<std::uint32_t>(d.r.range(1, 4)) : 0;
}

Constraint constraint(Draw& d) {
    std::uint64_t kind = d.r.below(3);
    if (kind == 0) {
        Hinge h;
        h.size = d.size();
        h.name = d.name();
        h.tm = nodeTM(d, h.name);
        h.body1 = d.text();
        h.body2 = d.text();
        d.numbers(h.point, 3);
        d.numbers(h.spinAxis, 3);
        h.isLimited = d.byte();
        h.friction = d.number();
        d.numbers(h.angleLimits, 2);
        h.trailingZeros = trailingZeros(d);
        return h;
    }
    if (kind == 1) {
        Wheel w;
        w.size = d.size();
        w.name = d.name();
        w.tm = nodeTM(d, w.name);
        w.body1 = d.text();
        w.body2 = d.text();
        d.numbers(w.point, 3);
        d.numbers(w.spinAxis, 3);
        d.numbers(w.suspensionAxis, 3);
        d.numbers(w.suspensionLimits, 2);
        w.suspensionFriction = d.number();
        w.angularSpeed = d.number();
        w.gain = d.number();
        w.trailingZeros = trailingZeros(d);
        return w;
    }
    PointToPoint p;
    p.size = d.size();
    p.name = d.name();
    p.tm = nodeTM(d, p.name);
    p.body1 = d.text();
    p.body2 = d.text();
    d.numbers(p.first, 3);
    d.numbers(p.second, 3);
    return p;
}

ConstraintSolver constraintSolver(Draw& d) {
    ConstraintSolver s;
    s.size = d.size();
    s.name = d.name();
    s.threshold = d.number();
    s.rbCollectionName = d.name();
    if (d.r.chance(75)) {
        ConstraintList list;
        list.size = d.size();
        list.count = d.positiveCount(d.o.constraints);
        for (std::int32_t i = 0; i < list.count; ++i) list.entries.push_back(constraint(d));
        s.constraintCount = presentSlot(d, list.count);
        s.list = std::move(list);
    } else {
        s.constraintCount = absentSlot(d);
    }
    return s;
}

AngularDashpot angularDashpot(Draw& d) {
    AngularDashpot a;
    a.size = d.size();
    a.name = d.name();
    a.tm = nodeTM(d, a.name);
    a.body1 = d.text();
    a.body2 = d.text();
    a.strength = d.number();
    a.damping = d.number();
    a.allowInterpenetrations = d.byte();
    d.numbers(a.quaternion, 4);
    return a;
}

// ---------------------------------------------------------------------------------------------
// Writing

Bytes sized(const ChunkKind& kind, const Size& size, const Bytes& body) {
    std::uint32_t value = 0;
    if (size) {
        value = *size;
    } else {
        auto length = static_cast<std::uint32_t>(body.size());
        switch (kind.sizeRule) {
            case gmf::SizeRule::LengthMinus4:
                value = length - 4;
                break;
            case gmf::SizeRule::Zero:
                value = 0;
                break;
            default:
                value = length;
                break;
        }
    }
    return Bytes().header(kind, value).append(body);
}

Bytes& floats(Bytes& b, const float* v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) b.f32(v[i]);
    return b;
}
Bytes& floats(Bytes& b, const std::vector<float>& v) {
    return floats(b, v.data(), v.size());
}
Bytes& ints(Bytes& b, const std::vector<std::int32_t>& v) {
    for (std::int32_t x : v) b.i32(x);
    return b;
}
Bytes& colour(Bytes& b, const Rgb& c) {
    return b.rgb(c.r, c.g, c.b, c.unused);
}
Bytes& opt(Bytes& b, const OptString& s) {
    return s ? b.str(*s) : b.u32(0);
}

Bytes write(const NodeTM& tm) {
    Bytes body;
    opt(body, tm.name);
    floats(body, tm.m, 12);
    return Bytes().zeros(tm.leadingZeros).append(sized(CT::NODE_TM, tm.size, body));
}

Bytes write(const Texture& t) {
    Bytes body;
    body.str(t.mapName).str(t.mapClass).str(t.bitmap).f32(t.amount).i32(t.slot).i32(t.mapType);
    body.f32(t.uOffset).f32(t.vOffset).f32(t.uTiling).f32(t.vTiling).f32(t.angle).f32(t.blur);
    body.f32(t.blurOffset).f32(t.noiseAmount).f32(t.noiseSize).i32(t.noiseLevel).f32(t.noisePhase);
    body.u32(t.reserved1[0]).u32(t.reserved1[1]).i32(t.filter).i32(t.mapChannel).u32(t.reserved2);
    return sized(CT::TEXTURE, t.size, body);
}

Bytes write(const MaterialList& list);

Bytes write(const Material& m) {
    Bytes body;
    body.i32(m.refNo).str(m.name).str(m.materialClass);
    colour(body, m.ambient);
    colour(body, m.diffuse);
    colour(body, m.specular);
    body.f32(m.shine).f32(m.shineStrength).f32(m.transparency).f32(m.wireSize).i32(m.shading);
    body.f32(m.xpFalloff).f32(m.selfIllum).i32(m.falloff).i32(m.xpType);
    body.i32(m.textureSlot);
    if (m.textureSlot > 0) {
        Bytes list;
        list.i32(m.textures->count);
        for (const Texture& t : m.textures->textures) list.append(write(t));
        body.append(sized(CT::TEXTURE_LIST, m.textures->size, list));
    }
    body.i32(m.subSlot);
    if (m.subSlot > 0) body.append(write(m.subMaterials.at(0)));
    return sized(CT::MATERIAL, m.size, body);
}

Bytes write(const MaterialList& list) {
    Bytes body;
    body.i32(list.count);
    for (const Material& m : list.materials) body.append(write(m));
    return sized(CT::MATERIAL_LIST, list.size, body);
}

Bytes write(const Mesh& m) {
    Bytes body;
    body.i32(m.timeValue).i32(m.v).i32(m.f).i32(m.t).i32(m.k).i32(m.materialRef);
    floats(body, m.verts);
    for (const Face& f : m.faces) body.i32(f.a).i32(f.b).i32(f.c).i32(f.mtlid);
    if (m.t > 0) ints(floats(body, m.tverts), m.tfaces);
    body.i32(m.channelFlag);
    if (m.channelFlag != 0) {
        body.i32(m.channelCount);
        for (const MappingChannel& ch : m.channels) {
            body.i32(ch.number).i32(ch.t).u32(ch.reserved1).i32(ch.f);
            for (std::uint32_t w : ch.reserved2) body.u32(w);
            ints(floats(body, ch.tverts), ch.tfaces);
        }
    }
    if (m.k > 0) ints(floats(body, m.cverts), m.cfaces);
    floats(body, m.normals);
    body.i32(m.backfaceCull);
    return sized(CT::MESH, m.size, body);
}

Bytes write(const GeomObject& g) {
    Bytes body;
    opt(opt(body, g.name), g.parent).u8(g.shadeVerts);
    body.append(write(g.tm)).append(write(g.mesh));
    return sized(CT::GEOMOBJECT, g.size, body);
}

Bytes write(const Light& l) {
    Bytes body;
    opt(body, l.name).append(write(l.tm));
    body.u32(l.reserved1).i32(l.type).i32(l.shadows).i32(l.useLight);
    colour(body, l.colour).f32(l.intensity).f32(l.aspect).u32(l.reserved2[0]).u32(l.reserved2[1]);
    body.f32(l.attnStart).f32(l.attnEnd).f32(l.tdist).u32(l.useFarAttenuation);
    return sized(CT::LIGHT, l.size, body);
}

Bytes write(const AttachmentPt& a) {
    Bytes body;
    opt(body, a.name).append(write(a.tm));
    opt(body, a.userData);
    return sized(CT::GMID_ATTACHMENTPT, a.size, body);
}

Bytes write(const SimObject& s) {
    Bytes body;
    opt(body, s.name);
    floats(body, s.gravity, 3).f32(s.worldScale).f32(s.simTolerance).i32(s.resolver).u8(s.includeDrag);
    body.f32(s.linearDrag).f32(s.angularDrag).u8(s.includeDeactivator).f32(s.shortFreq).f32(s.longFreq);
    body.u8(s.useFastSubspace).f32(s.updatesPerTimestep).i32(s.numCollisionPairs);
    return sized(CT::GMID_HAVOK_SIMOBJECT, s.size, body);
}

Bytes write(const RigidBody& b) {
    Bytes body;
    opt(body, b.name).f32(b.mass).f32(b.elasticity).f32(b.friction).f32(b.optimizationLevel);
    body.i32(b.unyielding).i32(b.simulationGeometry);
    opt(body, b.geometryProxy).u8(b.useDisplayProxy).u8(b.disableCollisions).u8(b.inactive);
    opt(body, b.displayProxy).append(write(b.tm)).i32(b.geoType).i32(b.numberOfChildren);
    return sized(CT::GMID_HAVOK_RIGIDBODY, b.size, body);
}

Bytes write(const RBCollection& c) {
    Bytes body;
    opt(body, c.name).i32(c.numDisabledPairs).i32(c.solverType);
    for (const auto& child : c.children) {
        if (const auto* list = std::get_if<RigidBodyList>(&child)) {
            Bytes listBody;
            listBody.i32(list->count);
            for (const RigidBody& b : list->bodies) listBody.append(write(b));
            body.append(sized(CT::GMID_HAVOK_RIGIDBODY_LIST, list->size, listBody));
        } else {
            const auto& pairs = std::get<DisabledPairs>(child);
            Bytes pairsBody;
            pairsBody.i32(pairs.count);
            for (const auto& [first, second] : pairs.pairs) pairsBody.str(first).str(second);
            body.append(sized(CT::GMID_HAVOK_DIS_COLLISION_PAIRS, pairs.size, pairsBody));
        }
    }
    return sized(CT::GMID_HAVOK_RBCOLLECTION, c.size, body);
}

Bytes write(const Hinge& h) {
    Bytes body;
    opt(body, h.name).append(write(h.tm)).str(h.body1).str(h.body2);
    floats(floats(body, h.point, 3), h.spinAxis, 3).u8(h.isLimited).f32(h.friction);
    floats(body, h.angleLimits, 2).zeros(h.trailingZeros);
    return sized(CT::GMID_HAVOK_HINGE_CONSTRAINT, h.size, body);
}

Bytes write(const Wheel& w) {
    Bytes body;
    opt(body, w.name).append(write(w.tm)).str(w.body1).str(w.body2);
    floats(floats(floats(body, w.point, 3), w.spinAxis, 3), w.suspensionAxis, 3);
    floats(body, w.suspensionLimits, 2).f32(w.suspensionFriction).f32(w.angularSpeed).f32(w.gain);
    body.zeros(w.trailingZeros);
    return sized(CT::GMID_HAVOK_WHEEL_CONSTRAINT, w.size, body);
}

Bytes write(const PointToPoint& p) {
    Bytes body;
    opt(body, p.name).append(write(p.tm)).str(p.body1).str(p.body2);
    floats(floats(body, p.first, 3), p.second, 3);
    return sized(CT::GMID_HAVOK_POINTTOPOINT, p.size, body);
}

Bytes write(const ConstraintSolver& s) {
    Bytes body;
    opt(body, s.name).f32(s.threshold);
    opt(body, s.rbCollectionName).i32(s.constraintCount);
    if (s.constraintCount > 0) {
        Bytes list;
        list.i32(s.list->count);
        for (const Constraint& c : s.list->entries)
            std::visit([&](const auto& e) { list.append(write(e)); }, c);
        body.append(sized(CT::GMID_HAVOK_CONSTRAINT_LIST, s.list->size, list));
    }
    return sized(CT::GMID_HAVOK_CONSTRAINTSOLVER, s.size, body);
}

Bytes write(const AngularDashpot& a) {
    Bytes body;
    opt(body, a.name).append(write(a.tm)).str(a.body1).str(a.body2);
    body.f32(a.strength).f32(a.damping).u8(a.allowInterpenetrations);
    floats(body, a.quaternion, 4);
    return sized(CT::GMID_HAVOK_ANGULAR_DASHPOT, a.size, body);
}

// ---------------------------------------------------------------------------------------------
// Normalising: what belmire writes back

// Set while normaliseModel runs for ardune's text with exact floats: then no float changes.
thread_local bool exactFloatText = false;

void six(float& v) {
    if (!exactFloatText) v = sixDecimals(v);
}
void six(float* v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) six(v[i]);
}
void six(std::vector<float>& v) {
    six(v.data(), v.size());
}
// Names that belmire writes as text: an absent one comes back as "(null)".
void asText(OptString& s) {
    if (!s) s = "(null)";
}
// Names that belmire writes as optional: a text beginning with "(null)" comes back absent.
void asOptional(OptString& s) {
    if (s && s->rfind("(null)", 0) == 0) s.reset();
}
std::int32_t tableCode(std::int32_t code, std::initializer_list<std::int32_t> kept, std::int32_t other) {
    for (std::int32_t k : kept)
        if (code == k) return code;
    return other;
}

void normalise(NodeTM& tm) {
    tm.leadingZeros = 0;
    tm.size.reset();
    asText(tm.name);
    six(tm.m, 12);
}

void normalise(Texture& t) {
    t.size.reset();
    six(t.amount);
    t.slot = tableCode(t.slot, {5, 6}, 1);
    t.mapType = tableCode(t.mapType, {4}, 0);
    for (float* p : {&t.uOffset, &t.vOffset, &t.uTiling, &t.vTiling, &t.angle, &t.blur, &t.blurOffset,
                     &t.noiseAmount, &t.noiseSize, &t.noisePhase})
        six(*p);
    t.reserved1[0] = t.reserved1[1] = t.reserved2 = 0;
    t.filter = t.filter == 0 ? 0 : 1;
}

void normalise(MaterialList& list);

void normalise(Material& m) {
    m.size.reset();
    for (Rgb* c : {&m.ambient, &m.diffuse, &m.specular}) c->unused = 0;
    for (float* p : {&m.shine, &m.shineStrength, &m.transparency, &m.wireSize, &m.xpFalloff, &m.selfIllum})
        six(*p);
    m.shading = tableCode(m.shading, {12}, 0);
    m.falloff = tableCode(m.falloff, {1}, 0);
    m.xpType = tableCode(m.xpType, {1}, 0);
    // A slot is the list's count; a list of no entries is written as no list.
    if (m.textureSlot > 0 && m.textures->count > 0) {
        m.textureSlot = m.textures->count;
        m.textures->size.reset();
        for (Texture& t : m.textures->textures) normalise(t);
    } else {
        m.textureSlot = 0;
        m.textures.reset();
    }
    if (m.subSlot > 0 && m.subMaterials.at(0).count > 0) {
        m.subSlot = m.subMaterials[0].count;
        normalise(m.subMaterials[0]);
    } else {
        m.subSlot = 0;
        m.subMaterials.clear();
    }
}

void normalise(MaterialList& list) {
    list.size.reset();
    for (Material& m : list.materials) normalise(m);
}

void normalise(Mesh& m) {
    m.size.reset();
    six(m.verts);
    if (m.t <= 0) m.t = 0;
    six(m.tverts);
    if (m.channelFlag != 0 && m.channelCount > 0) {
        m.channelFlag = 1;
        for (MappingChannel& ch : m.channels) {
            ch.reserved1 = 0;
            ch.reserved2[0] = ch.reserved2[1] = 0;
            ch.reserved2[2] = static_cast<std::uint32_t>(ch.t);
            ch.reserved2[3] = static_cast<std::uint32_t>(ch.f);
            six(ch.tverts);
        }
    } else {
        m.channelFlag = 0;
        m.channelCount = 0;
        m.channels.clear();
    }
    if (m.k <= 0) m.k = 0;
    six(m.cverts);
    six(m.normals);
}

void normalise(GeomObject& g) {
    g.size.reset();
    asText(g.name);
    normalise(g.tm);
    normalise(g.mesh);
}

void normalise(Light& l) {
    l.size.reset();
    asText(l.name);
    normalise(l.tm);
    l.reserved1 = l.reserved2[0] = l.reserved2[1] = 0;
    l.type = 0;
    l.shadows = tableCode(l.shadows, {2}, 0);
    l.colour.unused = 0;
    for (float* p : {&l.intensity, &l.aspect, &l.attnStart, &l.attnEnd, &l.tdist}) six(*p);
}

void normalise(AttachmentPt& a) {
    a.size.reset();
    asText(a.name);
    normalise(a.tm);
    if (!a.userData) a.userData = "";
}

void normalise(SimObject& s) {
    s.size.reset();
    asOptional(s.name);
    six(s.gravity, 3);
    for (float* p : {&s.worldScale, &s.simTolerance, &s.linearDrag, &s.angularDrag, &s.shortFreq, &s.longFreq,
                     &s.updatesPerTimestep})
        six(*p);
}

void normalise(RigidBody& b) {
    b.size.reset();
    asText(b.name);
    for (float* p : {&b.mass, &b.elasticity, &b.friction, &b.optimizationLevel}) six(*p);
    asOptional(b.geometryProxy);
    asOptional(b.displayProxy);
    normalise(b.tm);
    b.geoType = b.geoType == 1 ? 1 : 0;
}

void normalise(RBCollection& c) {
    c.size.reset();
    asText(c.name);
    for (auto& child : c.children) {
        if (auto* list = std::get_if<RigidBodyList>(&child)) {
            list->size.reset();
            for (RigidBody& b : list->bodies) normalise(b);
        } else {
            std::get<DisabledPairs>(child).size.reset();
        }
    }
}

void normalise(Hinge& h) {
    h.size.reset();
    asText(h.name);
    normalise(h.tm);
    six(h.point, 3);
    six(h.spinAxis, 3);
    six(h.friction);
    six(h.angleLimits, 2);
    h.trailingZeros = 0;
}

void normalise(Wheel& w) {
    w.size.reset();
    asText(w.name);
    normalise(w.tm);
    six(w.point, 3);
    six(w.spinAxis, 3);
    six(w.suspensionAxis, 3);
    six(w.suspensionLimits, 2);
    six(w.suspensionFriction);
    six(w.angularSpeed);
    six(w.gain);
    w.trailingZeros = 0;
}

void normalise(PointToPoint& p) {
    p.size.reset();
    asText(p.name);
    normalise(p.tm);
    six(p.first, 3);
    six(p.second, 3);
}

void normalise(ConstraintSolver& s) {
    s.size.reset();
    asText(s.name);
    six(s.threshold);
    asText(s.rbCollectionName);
    if (s.constraintCount > 0 && s.list->count > 0) {
        s.constraintCount = s.list->count;
        s.list->size.reset();
        for (Constraint& c : s.list->entries) std::visit([](auto& e) { normalise(e); }, c);
    } else {
        s.constraintCount = 0;
        s.list.reset();
    }
}

void normalise(AngularDashpot& a) {
    a.size.reset();
    asText(a.name);
    normalise(a.tm);
    six(a.strength);
    six(a.damping);
    six(a.quaternion, 4);
}

bool materialTextStable(const MaterialList& list) {
    for (const Material& m : list.materials) {
        if (m.textureSlot > 0 && m.textures->count <= 0) return false;
        if (m.subSlot > 0) {
            if (m.subMaterials.at(0).count <= 0) return false;
            if (!materialTextStable(m.subMaterials[0])) return false;
        }
    }
    return true;
}

}  // namespace

float sixDecimals(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return std::strtof(text, nullptr);
}

Model generateModel(std::uint64_t seed, const GeneratorOptions& options) {
    Draw d(seed, options);
    Model model;
    model.version = d.r.chance(70) ? d.r.range(0, 9) : d.integer();
    Scene& s = model.scene;
    s.size = d.size();
    s.fileName = d.text();
    s.firstFrame = d.integer();
    s.lastFrame = d.integer();
    s.frameSpeed = d.integer();
    s.ticksPerFrame = d.integer();
    s.background = d.colour();
    s.ambient = d.colour();
    model.materials = materialList(d, 0, true);
    for (const Material& m : model.materials.materials)
        d.subMaterials.push_back(m.subSlot > 0 && !m.subMaterials.empty() ? m.subMaterials[0].count : 0);

    using Make = Object (*)(Draw&);
    std::vector<Make> kinds;
    if (options.geometry) kinds.push_back([](Draw& x) { return Object(geomObject(x)); });
    if (options.lights) kinds.push_back([](Draw& x) { return Object(light(x)); });
    if (options.attachmentPoints) kinds.push_back([](Draw& x) { return Object(attachmentPt(x)); });
    if (options.simObjects) kinds.push_back([](Draw& x) { return Object(simObject(x)); });
    if (options.rbCollections) kinds.push_back([](Draw& x) { return Object(rbCollection(x)); });
    if (options.constraintSolvers) kinds.push_back([](Draw& x) { return Object(constraintSolver(x)); });
    if (options.angularDashpots) kinds.push_back([](Draw& x) { return Object(angularDashpot(x)); });
    ObjectList& objects = model.objects;
    objects.size = d.size();
    int n = kinds.empty() ? 0 : d.inRange(options.objects);
    for (int i = 0; i < n; ++i) {
        objects.objects.push_back(kinds[d.r.below(kinds.size())](d));
        // The objects whose names a parent may give.
        const OptString* name = std::visit(
            [](const auto& o) -> const OptString* {
                using T = std::decay_t<decltype(o)>;
                if constexpr (std::is_same_v<T, GeomObject> || std::is_same_v<T, Light> ||
                              std::is_same_v<T, AttachmentPt> || std::is_same_v<T, AngularDashpot>)
                    return &o.name;
                return nullptr;
            },
            objects.objects.back());
        if (options.consistentReferences && name && *name) d.objectNames.push_back(**name);
    }
    objects.count = n;
    if (n == 0 && options.negativeCounts && d.r.chance(20)) objects.count = d.r.range(-3, -1);
    return model;
}

std::string writeModel(const Model& model) {
    Bytes file = binaryFile(model.version).append(modelTypeChunk(gmf::kBasicModel));
    const Scene& s = model.scene;
    Bytes scene;
    scene.str(s.fileName).i32(s.firstFrame).i32(s.lastFrame).i32(s.frameSpeed).i32(s.ticksPerFrame);
    colour(colour(scene, s.background), s.ambient);
    file.append(sized(CT::SCENE, s.size, scene));
    file.append(write(model.materials));
    Bytes objects;
    objects.i32(model.objects.count);
    for (const Object& o : model.objects.objects)
        std::visit([&](const auto& x) { objects.append(write(x)); }, o);
    file.append(sized(CT::OBJECT_LIST, model.objects.size, objects));
    return file.data;
}

Model normaliseModel(const Model& model) {
    return normaliseModel(model, false);
}

Model normaliseModel(const Model& model, bool exactFloats) {
    struct Mode {
        explicit Mode(bool exact) { exactFloatText = exact; }
        ~Mode() { exactFloatText = false; }
    } mode(exactFloats);
    Model m = model;
    m.scene.size.reset();
    m.scene.background.unused = 0;
    m.scene.ambient.unused = 0;
    normalise(m.materials);
    m.objects.size.reset();
    for (Object& o : m.objects.objects) std::visit([](auto& x) { normalise(x); }, o);
    return m;
}

Expectations expectationsOf(const Model& model) {
    Expectations e;
    e.textStable = materialTextStable(model.materials);
    for (const Object& o : model.objects.objects) {
        if (const auto* l = std::get_if<Light>(&o)) {
            if (l->type != 0) e.textStable = false;
        } else if (const auto* s = std::get_if<ConstraintSolver>(&o)) {
            if (s->constraintCount > 0 && s->list->count <= 0) e.textStable = false;
        }
    }
    return e;
}

GeneratorOptions singleMeshOptions(std::int32_t count) {
    GeneratorOptions o;
    o.objects = {1, 1};
    o.lights = o.attachmentPoints = o.simObjects = o.rbCollections = o.constraintSolvers = false;
    o.angularDashpots = false;
    o.materials = {0, 0};
    o.vertices = o.faces = o.textureVertices = o.colourVertices = {count, count};
    o.texturedPercent = o.colouredPercent = 100;
    o.channels = {1, 1};
    o.wildIndices = false;
    o.negativeCounts = false;
    o.junk = false;
    return o;
}

}  // namespace testing_support::gen
