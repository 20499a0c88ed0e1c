// Hand edits that make a mesh's counts lie, on ardune's text of generated models: each is asked
// about or fails; No (the answer without a terminal) gives no output, Yes gives what the edited
// lines make, and no text that belmire compiles without a question makes a binary that ardune
// cannot read back.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/model_generator.h"
#include "tests/support/run.h"

namespace {

using namespace testing_support;

// Models of one geometry object with every optional list, and no mapping channels: the edits
// find a list by its keyword, which a channel's lists share.
gen::GeneratorOptions meshOnly() {
    gen::GeneratorOptions o;
    o.objects = {1, 1};
    o.lights = o.attachmentPoints = o.simObjects = o.rbCollections = o.constraintSolvers = o.angularDashpots =
        false;
    o.vertices = {2, 12};
    o.faces = {2, 12};
    o.textureVertices = {1, 10};
    o.colourVertices = {1, 10};
    o.channels = {0, 0};
    o.texturedPercent = o.colouredPercent = 100;
    o.negativeCounts = false;
    return o;
}

gen::Mesh& meshOf(gen::Model& model) {
    return std::get<gen::GeomObject>(model.objects.objects.at(0)).mesh;
}

// The lines of a text, each with its line end.
struct Lines {
    explicit Lines(const std::string& text) {
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            end = end == std::string::npos ? text.size() : end + 1;
            lines.push_back(text.substr(at, end - at));
            at = end;
        }
    }
    std::string text() const {
        std::string t;
        for (const std::string& l : lines) t += l;
        return t;
    }
    // The line whose first word is word, the n-th of them.
    std::size_t find(const std::string& word, int n = 0) const {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::size_t w = lines[i].find_first_not_of(" \t");
            if (w != std::string::npos && lines[i].compare(w, word.size(), word) == 0 &&
                (w + word.size() == lines[i].size() ||
                 std::isspace(static_cast<unsigned char>(lines[i][w + word.size()]))) &&
                n-- == 0)
                return i;
        }
        ADD_FAILURE() << "no line " << word;
        return 0;
    }
    // The k-th entry line of the list whose keyword line is at list.
    std::size_t entry(std::size_t list, std::size_t k) const { return list + 2 + k; }
    std::vector<std::string> lines;
};

template <class T>
void eraseEntry(std::vector<T>& values, std::size_t k, std::size_t width, bool zeroAtEnd) {
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(k * width),
                 values.begin() + static_cast<std::ptrdiff_t>((k + 1) * width));
    if (zeroAtEnd) values.insert(values.end(), width, T{});
}

struct Edit {
    const char* name;
    bool applies(const gen::Mesh& m) const { return needs(m); }
    std::function<bool(const gen::Mesh&)> needs;
    // Edits the text; returns the first question (or the box of the failure), and changes the
    // normalised model into what Yes writes.
    std::function<std::string(Lines&, gen::Mesh&)> apply;
    bool asks;       // a question, else a failure without one
    bool readsBack;  // what Yes writes is a binary ardune decodes
};

std::string s(std::int64_t n) {
    return std::to_string(n);
}

const std::vector<Edit>& edits() {
    static const std::vector<Edit> table = {
        {"a face line deleted", [](const gen::Mesh&) { return true; },
         [](Lines& t, gen::Mesh& m) {
             std::size_t k = m.faces.size() / 2;
             t.lines.erase(t.lines.begin() + t.entry(t.find("*MESH_FACE_LIST"), k));
             eraseEntry(m.faces, k, 1, true);
             return "readGeoMesh(): *MESH_FACE_LIST holds " + s(m.f - 1) + " of its " + s(m.f) +
                    " entries! Ignore and continue?";
         },
         true, true},
        {"a vertex line deleted", [](const gen::Mesh&) { return true; },
         [](Lines& t, gen::Mesh& m) {
             t.lines.erase(t.lines.begin() + t.entry(t.find("*MESH_VERTEX_LIST"), 0));
             eraseEntry(m.verts, 0, 3, true);
             return "readGeoMesh(): *MESH_VERTEX_LIST holds " + s(m.v - 1) + " of its " + s(m.v) +
                    " entries! Ignore and continue?";
         },
         true, true},
        {"a texture face line deleted", [](const gen::Mesh& m) { return m.t > 0; },
         [](Lines& t, gen::Mesh& m) {
             t.lines.erase(t.lines.begin() + t.entry(t.find("*MESH_TFACELIST"), 1));
             eraseEntry(m.tfaces, 1, 3, true);
             return "readGeoMesh(): *MESH_TFACELIST holds " + s(m.f - 1) + " of its " + s(m.f) +
                    " entries! Ignore and continue?";
         },
         true, true},
        {"a texture face line deleted and its count lowered", [](const gen::Mesh& m) { return m.t > 0; },
         [](Lines& t, gen::Mesh& m) {
             std::size_t count = t.find("*MESH_NUMTFACES");
             t.lines[count] = "\t\t\t*MESH_NUMTFACES\t" + s(m.f - 1) + "\n";
             t.lines.erase(t.lines.begin() + t.entry(t.find("*MESH_TFACELIST"), 0));
             eraseEntry(m.tfaces, 0, 3, false);
             return "readGeoMesh(): *MESH_TFACELIST holds " + s(m.f - 1) + " entries, but the mesh needs " +
                    s(m.f) + " (one per face)! Ignore and continue?";
         },
         true, false},
        {"a colour face line deleted", [](const gen::Mesh& m) { return m.k > 0; },
         [](Lines& t, gen::Mesh& m) {
             std::size_t k = m.cfaces.size() / 3 - 1;
             t.lines.erase(t.lines.begin() + t.entry(t.find("*MESH_CFACELIST"), k));
             eraseEntry(m.cfaces, k, 3, true);
             return "readGeoMesh(): *MESH_CFACELIST holds " + s(m.f - 1) + " of its " + s(m.f) +
                    " entries! Ignore and continue?";
         },
         true, true},
        {"the normals dropped", [](const gen::Mesh&) { return true; },
         [](Lines& t, gen::Mesh& m) {
             std::size_t from = t.find("*MESH_NORMALS");
             t.lines.erase(t.lines.begin() + from, t.lines.begin() + from + 3 + 4 * m.faces.size());
             m.normals.clear();
             return "readGeoMesh(): *MESH_NORMALS is missing, but the mesh needs " + s(m.f) +
                    " entries (one per face)! Ignore and continue?";
         },
         true, false},
        {"a vertex normal line deleted", [](const gen::Mesh&) { return true; },
         [](Lines& t, gen::Mesh& m) {
             t.lines.erase(t.lines.begin() + t.find("*MESH_VERTEXNORMAL"));
             // The lines after it move up by one; the last face's last vector is zeros.
             m.normals.erase(m.normals.begin() + 3, m.normals.begin() + 6);
             m.normals.insert(m.normals.end(), 3, 0.0f);
             return "readGeoMesh(): *MESH_NORMALS holds " + s(m.f - 1) + " of its " + s(m.f) +
                    " entries! Ignore and continue?";
         },
         true, true},
        {"a face line added", [](const gen::Mesh&) { return true; },
         [](Lines& t, gen::Mesh& m) {
             std::size_t line = t.entry(t.find("*MESH_FACE_LIST"), 0);
             const std::string copy = t.lines[line];
             t.lines.insert(t.lines.begin() + line, copy);
             return "readGeoMesh(): *MESH_FACE_LIST holds " + s(m.f + 1) + " entries, more than its " +
                    s(m.f) + "!\ncloseBracket(): Expected closing bracket, found *MESH_FACE instead!\n";
         },
         false, false},
        {"a texture vertex line added", [](const gen::Mesh& m) { return m.t > 0; },
         [](Lines& t, gen::Mesh& m) {
             std::size_t line = t.entry(t.find("*MESH_TVERTLIST"), 0);
             const std::string copy = t.lines[line];
             t.lines.insert(t.lines.begin() + line, copy);
             return "readGeoMesh(): *MESH_TVERTLIST holds " + s(m.t + 1) + " entries, more than its " +
                    s(m.t) + "!\ncloseBracket(): Expected closing bracket, found *MESH_TVERT instead!\n";
         },
         false, false},
        {"a face normal entry added", [](const gen::Mesh&) { return true; },
         [](Lines& t, gen::Mesh& m) {
             std::size_t line = t.entry(t.find("*MESH_NORMALS"), 0);
             const std::vector<std::string> entry(t.lines.begin() + line, t.lines.begin() + line + 4);
             t.lines.insert(t.lines.begin() + line, entry.begin(), entry.end());
             return "readGeoMesh(): *MESH_NORMALS holds " + s(m.f + 1) + " entries, more than its " + s(m.f) +
                    "!\ncloseBracket(): Expected closing bracket, found *MESH_FACENORMAL instead!\n";
         },
         false, false},
    };
    return table;
}

TEST(LyingCounts, EachEditIsAskedAboutOrFailsOnGeneratedModels) {
    int checked = 0;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        gen::Model model = gen::generateModel(seed, meshOnly());
        const std::string text = decompileBytes(gen::writeModel(model)).text;
        for (const Edit& edit : edits()) {
            if (!edit.applies(meshOf(model))) continue;
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + edit.name);
            ++checked;
            gen::Model yesModel = gen::normaliseModel(model);
            Lines lines(text);
            const std::string first = edit.apply(lines, meshOf(yesModel));
            const std::string edited = lines.text();

            CompileRun no = compileText(edited);
            EXPECT_EQ(no.status, 1);
            EXPECT_TRUE(no.binary.empty());
            CompileRun yes = compileText(edited, {}, true);
            if (edit.asks) {
                ASSERT_FALSE(no.ui.questions().empty());
                EXPECT_EQ(no.ui.questions()[0].text, first);
                EXPECT_EQ(no.ui.messages().at(0).text, "Compilation unsuccessful!");
                ASSERT_EQ(yes.ui.questions().size(), 1u);
                EXPECT_EQ(yes.status, 0);
                EXPECT_EQ(testing_support::hex(yes.binary), testing_support::hex(gen::writeModel(yesModel)));
                EXPECT_EQ(decompileBytes(yes.binary).status == 0, edit.readsBack);
            } else {
                EXPECT_TRUE(no.ui.questions().empty());
                ASSERT_FALSE(no.ui.messages().empty());
                EXPECT_EQ(no.ui.messages()[0].text, first);
                EXPECT_EQ(yes.status, 1);
                EXPECT_TRUE(yes.binary.empty());
            }
        }
    }
    EXPECT_GT(checked, 200);
}

// The line after i through the brace that closes the block it opens: i + 1 when line i opens
// no block (its next line is no "{").
std::size_t blockEnd(const Lines& t, std::size_t i) {
    auto word = [&](std::size_t k) {
        const std::string& l = t.lines[k];
        std::size_t w = l.find_first_not_of(" \t");
        return w == std::string::npos ? '\0' : l[w];
    };
    if (i + 1 >= t.lines.size() || word(i + 1) != '{') return i + 1;
    int depth = 0;
    for (std::size_t k = i + 1; k < t.lines.size(); ++k) {
        depth += word(k) == '{' ? 1 : word(k) == '}' ? -1 : 0;
        if (depth == 0) return k + 1;
    }
    return t.lines.size();
}

// Every line of a generated text deleted, every line doubled, and every block removed, in turn:
// whatever belmire compiles without a question, ardune reads back.
TEST(LyingCounts, NoTextCompiledWithoutAQuestionGivesABinaryArduneCannotRead) {
    const gen::GeneratorOptions options;
    int compiled = 0;
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        const std::string text = decompileBytes(gen::writeModel(gen::generateModel(seed, options))).text;
        ASSERT_EQ(compileText(text).status, 0) << "seed " << seed;
        const Lines lines(text);
        for (std::size_t i = 0; i < lines.lines.size(); ++i) {
            for (const char* edit : {"deleted", "doubled", "block removed"}) {
                Lines edited = lines;
                const std::string how = edit;
                if (how == "doubled")
                    edited.lines.insert(edited.lines.begin() + i, lines.lines[i]);
                else if (how == "deleted")
                    edited.lines.erase(edited.lines.begin() + i);
                else if (blockEnd(lines, i) > i + 1)
                    edited.lines.erase(edited.lines.begin() + i, edited.lines.begin() + blockEnd(lines, i));
                else
                    continue;
                CompileRun run = compileText(edited.text());
                if (run.status != 0) continue;
                ++compiled;
                // Read back as the binary it is: its text compiles to the same bytes.
                DecompileRun back = decompileBytes(run.binary);
                CompileRun again = compileText(back.text);
                EXPECT_TRUE(back.status == 0 && again.binary == run.binary)
                    << "seed " << seed << ", line " << i + 1 << " " << how << ": " << lines.lines[i]
                    << back.console;
            }
        }
    }
    // Some edits compile: a line that only repeats a value, a block of an empty list.
    EXPECT_GT(compiled, 0);
}

}  // namespace
