// What the text form cannot hold of a binary's parts. A value line ("*NODE_NAME\tname") is read
// back from the first character after the keyword's blanks to the line's end (without a carriage
// return there); a disabled pair's names are words apart; an attachment point's user data runs up
// to the next closing brace, its CR LF read as LF; a name that may be absent is absent when it
// begins with "(null)". A string outside those bounds comes back as another string, or the text
// around it does not read at all. A constraint solver's count is held only as its list's, and a
// constraint of no known kind leaves no text.
#include <algorithm>
#include <string>
#include <type_traits>
#include <variant>

#include "ardune/decompiler.h"

namespace ardune {
namespace {

namespace CT = gmf::ChunkType;

bool isBlankOrLineEnd(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Why the value of a line "*KEYWORD\tvalue" does not read back as value; empty: it does.
std::string lineValueFault(std::string_view value) {
    if (!value.empty() && (value.front() == ' ' || value.front() == '\t')) return "begins with a blank";
    if (value.find('\n') != std::string_view::npos) return "holds a line end";
    if (!value.empty() && value.back() == '\r') return "ends in a carriage return";
    return {};
}

class Limits {
public:
    explicit Limits(Decompiler& d) : d_(d) {}

    void value(const gmf::ChunkKind& kind, std::string_view keyword, std::string_view text) {
        if (!d_.notCompilable.empty()) return;
        const std::string fault = lineValueFault(text);
        if (!fault.empty())
            d_.cannotCompileBack("a " + std::string(kind.keyword) + "'s *" + std::string(keyword) + " " +
                                 fault);
    }
    void value(const gmf::ChunkKind& kind, std::string_view keyword, const model::OptName& name) {
        value(kind, keyword, nameText(name));
    }
    // A name that may be absent: belmire writes every text that begins with "(null)" as absent.
    void optional(const gmf::ChunkKind& kind, std::string_view keyword, const model::OptName& name) {
        value(kind, keyword, name);
        if (d_.notCompilable.empty() && name && name->size() > 6 && name->starts_with("(null)"))
            d_.cannotCompileBack("a " + std::string(kind.keyword) + "'s *" + std::string(keyword) +
                                 " begins with (null), which the text reads as no name");
    }
    void tm(const model::NodeTM& tm) { value(CT::NODE_TM, "NODE_NAME", tm.name); }

    void material(const model::Material& m) {
        value(CT::MATERIAL, "MATERIAL_NAME", m.name);
        value(CT::MATERIAL, "MATERIAL_CLASS", m.materialClass);
        for (const model::Texture& t : m.textures) {
            value(CT::TEXTURE, "MAP_NAME", t.mapName);
            value(CT::TEXTURE, "MAP_CLASS", t.mapClass);
            value(CT::TEXTURE, "BITMAP", t.bitmap);
        }
        for (const model::Material& s : m.subMaterials) material(s);
    }

    void object(const model::GeomObject& g) {
        value(CT::GEOMOBJECT, "NODE_NAME", g.name);
        if (g.parent) value(CT::GEOMOBJECT, "NODE_PARENT", *g.parent);
        tm(g.tm);
    }
    void object(const model::Light& l) {
        value(CT::LIGHT, "NODE_NAME", l.name);
        tm(l.tm);
    }
    void object(const model::AttachmentPt& a) {
        value(CT::GMID_ATTACHMENTPT, "NODE_NAME", a.name);
        tm(a.tm);
        if (a.userData.find('}') != std::string_view::npos)
            d_.cannotCompileBack("a GMID_ATTACHMENTPT's USER DATA holds a closing brace");
        // The text's CR LF line ends are read as LF; the user data's line end follows it.
        if (a.userData.find("\r\n") != std::string_view::npos || a.userData.ends_with('\r'))
            d_.cannotCompileBack("a GMID_ATTACHMENTPT's USER DATA holds a carriage return before a line end");
    }
    void object(const model::SimObject& s) { optional(CT::GMID_HAVOK_SIMOBJECT, "NODE_NAME", s.name); }
    void object(const model::RBCollection& c) {
        value(CT::GMID_HAVOK_RBCOLLECTION, "NODE_NAME", c.name);
        for (const auto& list : c.lists) {
            if (const auto* bodies = std::get_if<model::RigidBodyList>(&list)) {
                for (const model::RigidBody& b : bodies->bodies) {
                    value(CT::GMID_HAVOK_RIGIDBODY, "NODE_NAME", b.name);
                    optional(CT::GMID_HAVOK_RIGIDBODY, "GEOMETRY_PROXY_NAME", b.geometryProxy);
                    optional(CT::GMID_HAVOK_RIGIDBODY, "DISPLAY_PROXY_NAME", b.displayProxy);
                    tm(b.tm);
                }
                continue;
            }
            for (const model::DisabledPair& p : std::get<model::DisabledPairList>(list).pairs)
                for (std::string_view name : {p.first, p.second})
                    if (name.empty() ||
                        std::find_if(name.begin(), name.end(), isBlankOrLineEnd) != name.end())
                        d_.cannotCompileBack(
                            "a name in a GMID_HAVOK_DIS_COLLISION_PAIRS is empty or holds a blank");
        }
    }
    void object(const model::ConstraintSolver& s) {
        value(CT::GMID_HAVOK_CONSTRAINTSOLVER, "NODE_NAME", s.name);
        value(CT::GMID_HAVOK_CONSTRAINTSOLVER, "RB_COLLECTION_NAME", s.collection);
        // The text holds the solver's count only as its list's: belmire writes the one as the other,
        // and 0 for no list or an empty one.
        const bool countHeld =
            s.listCount ? *s.listCount > 0 && s.constraintCount == *s.listCount : s.constraintCount == 0;
        if (!countHeld)
            d_.cannotCompileBack("a GMID_HAVOK_CONSTRAINTSOLVER's count is " +
                                 std::to_string(s.constraintCount) +
                                 (s.listCount ? " and its list's is " + std::to_string(*s.listCount)
                                              : std::string(" and it has no list")) +
                                 ", and the text holds only a list's count above 0");
        if (!s.unknown.empty())
            d_.cannotCompileBack("a GMID_HAVOK_CONSTRAINT_LIST holds " +
                                 (s.unknown.size() == 1 ? std::string("a constraint")
                                                        : std::to_string(s.unknown.size()) + " constraints") +
                                 " of no known kind, which the text leaves out but counts");
        s.forEachConstraint([&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (!std::is_same_v<T, model::UnknownConstraint>) {
                const gmf::ChunkKind& kind =
                    std::is_same_v<T, model::HingeConstraint>   ? CT::GMID_HAVOK_HINGE_CONSTRAINT
                    : std::is_same_v<T, model::WheelConstraint> ? CT::GMID_HAVOK_WHEEL_CONSTRAINT
                                                                : CT::GMID_HAVOK_POINTTOPOINT;
                value(kind, "NODE_NAME", c.name);
                tm(c.tm);
                value(kind, "BODY1", c.body1);
                value(kind, "BODY2", c.body2);
            }
        });
    }
    void object(const model::AngularDashpot& a) {
        value(CT::GMID_HAVOK_ANGULAR_DASHPOT, "NODE_NAME", a.name);
        tm(a.tm);
        value(CT::GMID_HAVOK_ANGULAR_DASHPOT, "BODY1", a.body1);
        value(CT::GMID_HAVOK_ANGULAR_DASHPOT, "BODY2", a.body2);
    }

private:
    Decompiler& d_;
};

}  // namespace

void checkTextHolds(Decompiler& d, const model::Scene& scene) {
    if (d.notCompilable.empty()) Limits(d).value(CT::SCENE, "SCENE_FILENAME", scene.fileName);
}

void checkTextHolds(Decompiler& d, const std::vector<model::Material>& materials) {
    if (!d.notCompilable.empty()) return;
    Limits limits(d);
    for (const model::Material& m : materials) limits.material(m);
}

void checkTextHolds(Decompiler& d, const model::Object& object) {
    if (!d.notCompilable.empty()) return;
    Limits limits(d);
    std::visit([&](const auto& o) { limits.object(o); }, object);
}

}  // namespace ardune
