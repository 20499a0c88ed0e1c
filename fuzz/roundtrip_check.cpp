#include "fuzz/roundtrip_check.h"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "ardune/decompiler.h"
#include "belmire/compiler.h"
#include "fuzz/fuzz_ui.h"
#include "model/model.h"
#include "model/writer.h"

namespace fuzzing {
namespace {

struct Decompiled {
    int status = 1;
    std::string text;
    ardune::TextNotes notes;
};

Decompiled decompile(std::string_view binary, bool exactFloats) {
    Decompiled d;
    // The writers keep their buffers from run to run, as in the decompiling target.
    static thread_local std::string* target = nullptr;
    static thread_local ardune::TextWriter out([](std::string_view s) { target->append(s); });
    static thread_local ardune::TextWriter console([](std::string_view) {});
    target = &d.text;
    out.setExactFloats(exactFloats);
    FuzzUi ui(false);
    d.status = ardune::decompileModel(binary, out, console, ui, true, {}, nullptr, nullptr, &d.notes);
    out.flush();
    console.flush();
    return d;
}

struct Compiled {
    int status = 1;
    std::string binary;
    std::string console;
    std::string reason;
};

Compiled compile(std::string_view text) {
    Compiled c;
    // Every question answered No, as belmire --no does.
    struct Answers : FuzzUi {
        Answers() : FuzzUi(false) {}
        std::string firstWarning;
        void showMessage(std::string_view, std::string_view text, gmf::Icon icon) override {
            if (icon == gmf::Icon::Warning && firstWarning.empty()) firstWarning = std::string(text);
        }
        bool askYesNo(std::string_view, std::string_view text) override {
            if (firstWarning.empty()) firstWarning = "question: " + std::string(text);
            return false;
        }
    } ui;
    c.status = belmire::compileModel(text, ui, c.console,
                                     [&](const std::string& binary) -> std::optional<std::string> {
                                         c.binary = binary;
                                         return std::nullopt;
                                     });
    c.reason = ui.firstWarning.empty() ? c.console : ui.firstWarning;
    return c;
}

// The parts of a model as a line of words, with the counts as stored: what must be the same on
// both sides of the round trip whatever the format drops. An absent name and "(null)" are one; a
// material's list of no entries and no list are one.
class Shape {
public:
    std::string of(const model::Model& m) {
        stored("material count", m.materialCount);
        stored("object count", m.objectCount);
        put("scenes", m.scenes.size());
        for (const model::Scene& s : m.scenes) name(s.fileName);
        put("materials", m.materials.size());
        for (const model::Material& mat : m.materials) material(mat);
        put("objects", m.objects.size());
        for (const model::Object& o : m.objects) std::visit([&](const auto& x) { object(x); }, o);
        return std::move(text_);
    }

private:
    void put(std::string_view word, std::size_t n) {
        text_ += word;
        text_ += ' ';
        text_ += std::to_string(n);
        text_ += ' ';
    }
    void stored(std::string_view word, std::optional<std::int32_t> n) {
        text_ += word;
        text_ += ' ';
        text_ += n ? std::to_string(*n) : std::string("none");
        text_ += ' ';
    }
    void name(std::string_view n) {
        text_ += '"';
        text_ += n;
        text_ += "\" ";
    }
    void name(const model::OptName& n) { name(ardune::nameText(n)); }
    void material(const model::Material& m) {
        name(m.name);
        name(m.materialClass);
        stored("texture count", m.textureCount > 0 ? m.textureCount : std::nullopt);
        stored("sub-material count", m.subMaterialCount > 0 ? m.subMaterialCount : std::nullopt);
        put("textures", m.textures.size());
        for (const model::Texture& t : m.textures) {
            name(t.mapName);
            name(t.mapClass);
            name(t.bitmap);
        }
        put("sub", m.subMaterials.size());
        for (const model::Material& s : m.subMaterials) material(s);
    }
    void tm(const model::NodeTM& t) { name(t.name); }
    void object(const model::GeomObject& g) {
        text_ += "geom ";
        name(g.name);
        name(g.parent);
        tm(g.tm);
        const model::Mesh& m = g.mesh;
        // The text leaves out a texture- or colour-vertex count of 0 or less, and belmire writes 0.
        for (std::int32_t n :
             {m.vertexCount, m.faceCount, std::max(m.tvertCount, 0), std::max(m.cvertCount, 0)})
            stored("count", n);
        for (const model::ListView* l :
             {&m.vertices, &m.faces, &m.tverts, &m.tfaces, &m.cverts, &m.cfaces, &m.normals})
            put("list", l->size());
        put("channels", m.channels.size());
        for (const model::MappingChannel& c : m.channels) {
            stored("channel counts", c.tvertCount);
            stored("", c.tfaceCount);
            put("tverts", c.tverts.size());
            put("tfaces", c.tfaces.size());
        }
    }
    void object(const model::Light& l) {
        text_ += "light ";
        name(l.name);
        tm(l.tm);
    }
    void object(const model::AttachmentPt& a) {
        text_ += "point ";
        name(a.name);
        tm(a.tm);
        name(a.userData);
    }
    void object(const model::SimObject& s) {
        text_ += "sim ";
        name(s.name);
    }
    void object(const model::RBCollection& c) {
        text_ += "collection ";
        name(c.name);
        for (const auto& list : c.lists) {
            if (const auto* bodies = std::get_if<model::RigidBodyList>(&list)) {
                stored("body count", bodies->count);
                put("bodies", bodies->bodies.size());
                for (const model::RigidBody& b : bodies->bodies) {
                    name(b.name);
                    name(b.geometryProxy);
                    name(b.displayProxy);
                    tm(b.tm);
                }
            } else {
                const auto& pairs = std::get<model::DisabledPairList>(list);
                stored("pair count", pairs.count);
                put("pairs", pairs.pairs.size());
                for (const model::DisabledPair& p : pairs.pairs) {
                    name(p.first);
                    name(p.second);
                }
            }
        }
    }
    void object(const model::ConstraintSolver& s) {
        text_ += "solver ";
        name(s.name);
        name(s.collection);
        stored("constraint count", s.constraintCount);
        stored("list count", s.listCount);
        s.forEachConstraint([&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, model::UnknownConstraint>) {
                text_ += "unknown ";
            } else {
                text_ += std::is_same_v<T, model::HingeConstraint>   ? "hinge "
                         : std::is_same_v<T, model::WheelConstraint> ? "wheel "
                                                                     : "p2p ";
                name(c.name);
                tm(c.tm);
                name(c.body1);
                name(c.body2);
            }
        });
    }
    void object(const model::AngularDashpot& a) {
        text_ += "dashpot ";
        name(a.name);
        tm(a.tm);
        name(a.body1);
        name(a.body2);
    }

    std::string text_;
};

// The lines whose value the format drops on the way through the text, so that the text of what
// belmire compiled may show another value there: belmire writes the light type as 0 (Omni)
// whatever its word says.
constexpr std::string_view kDroppedValues[] = {"*LIGHT_TYPE\t"};

std::string_view keywordOf(std::string_view line) {
    while (!line.empty() && line.front() == '\t') line.remove_prefix(1);
    return line;
}

bool droppedValue(std::string_view a, std::string_view b) {
    a = keywordOf(a);
    b = keywordOf(b);
    for (std::string_view keyword : kDroppedValues)
        if (a.starts_with(keyword) && b.starts_with(keyword)) return true;
    return false;
}

// Where the second text differs from the first other than in a dropped value: the first line
// that does (counted from 1), or 0 where none does.
std::size_t firstDifference(std::string_view first, std::string_view second) {
    std::size_t line = 1;
    while (!first.empty() || !second.empty()) {
        const std::size_t a = first.find('\n'), b = second.find('\n');
        const std::string_view x = first.substr(0, a), y = second.substr(0, b);
        if (x != y && !droppedValue(x, y)) return line;
        if (a == std::string_view::npos || b == std::string_view::npos) return a == b ? 0 : line + 1;
        first.remove_prefix(a + 1);
        second.remove_prefix(b + 1);
        ++line;
    }
    return 0;
}

std::string linesAround(std::string_view text, std::size_t line) {
    std::size_t at = 0;
    for (std::size_t n = 1; n + 3 < line && at != std::string_view::npos; ++n) at = text.find('\n', at) + 1;
    std::string_view rest = at == std::string_view::npos ? std::string_view() : text.substr(at);
    std::size_t end = 0;
    for (int n = 0; n < 6 && end != std::string_view::npos; ++n) end = rest.find('\n', end + 1);
    return std::string(rest.substr(0, end));
}

std::optional<std::string> shapeOf(std::string_view binary, std::string& shape) {
    try {
        shape = Shape().of(model::readModel(binary));
        return std::nullopt;
    } catch (const model::DecodeError& e) {
        return e.reason.empty() ? e.consoleLine : e.reason;
    }
}

}  // namespace

RoundTrip checkRoundTrip(std::string_view binary, bool exactFloats, bool evenIfFlagged) {
    RoundTrip r;
    Decompiled first = decompile(binary, exactFloats);
    if (first.status != 0) return r;
    r.decompiled = true;
    r.flagged = first.notes.notCompilable;
    if (!r.flagged.empty() && !evenIfFlagged) return r;

    Compiled back = compile(first.text);
    if (back.status != 0) {
        r.fault = "the text does not compile back: " + back.reason;
        return r;
    }
    std::string before, after;
    if (std::optional<std::string> why = shapeOf(binary, before)) {
        r.fault = "the model reader cannot read what ardune decompiled: " + *why;
        return r;
    }
    if (std::optional<std::string> why = shapeOf(back.binary, after)) {
        r.fault = "the model reader cannot read what belmire compiled: " + *why;
        return r;
    }
    if (before != after) {
        r.fault = "the model's parts differ:\n  read:     " + before + "\n  compiled: " + after;
        return r;
    }
    // The text of what belmire compiled against the text of the binary in the form that the
    // model writer gives it, which writes the sizes, reserved words and empty lists as belmire
    // does: the same, but for the values the format drops.
    Decompiled second = decompile(back.binary, exactFloats);
    if (second.status != 0) {
        r.fault = "what belmire compiled does not decompile";
        return r;
    }
    Decompiled written = decompile(model::writeBinary(model::readModel(binary)), exactFloats);
    if (const std::size_t line = firstDifference(written.text, second.text))
        r.fault = "the compiled model decompiles to another text at line " + std::to_string(line) + ":\n" +
                  linesAround(written.text, line) + "\n----- against -----\n" +
                  linesAround(second.text, line);
    return r;
}

}  // namespace fuzzing
