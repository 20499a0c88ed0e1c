// The writer of the binary form gives back the bytes a model was read from: every sample and
// generated model of every kind, as belmire compiles ardune's text with exact floats, and the
// generated binaries that the compiler would not change, written with the independent byte
// builder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "model/model.h"
#include "model/writer.h"
#include "tests/support/bytes.h"
#include "tests/support/model_generator.h"
#include "tests/support/run.h"

namespace {

using namespace testing_support;

std::string firstDifference(const std::string& got, const std::string& want) {
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    const std::size_t from = i < 16 ? 0 : i - 16;
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
           ", first difference at " + std::to_string(i) +
           "\n  got:  " + hex(std::string_view(got).substr(std::min(from, got.size()), 40)) +
           "\n  want: " + hex(std::string_view(want).substr(std::min(from, want.size()), 40));
}

void expectWrittenBack(const std::string& binary) {
    const std::string written = model::writeBinary(model::readModel(binary));
    EXPECT_TRUE(written == binary) << firstDifference(written, binary);
}

TEST(ModelWriter, EverySampleIsWrittenBackByteForByte) {
    int samples = 0;
    for (const auto& entry : std::filesystem::directory_iterator(GMF_EXAMPLES_DIR)) {
        if (entry.path().extension() != ".gmf") continue;
        SCOPED_TRACE(entry.path().filename().string());
        CompileRun run = compileText(readFile(entry.path().string()));
        ASSERT_EQ(run.status, 0);
        expectWrittenBack(run.binary);
        ++samples;
    }
    EXPECT_GT(samples, 3);
}

// What belmire compiles from ardune's exact text of a generated model is what the writer writes
// from the model read from that binary.
TEST(ModelWriter, GeneratedModelsOfEveryKindAreWrittenAsBelmireCompilesThem) {
    struct Case {
        const char* what;
        gen::GeneratorOptions options;
        int seeds;
    };
    std::vector<Case> cases(4);
    cases[0] = {"the default forms", {}, 200};
    cases[1].what = "forms whose text the compiler changes";
    cases[1].options.textChanging = true;
    cases[1].seeds = 100;
    cases[2].what = "floats of any bits";
    cases[2].options.anyFloatBits = true;
    cases[2].seeds = 100;
    cases[3] = {"a single large mesh", gen::singleMeshOptions(20'000), 2};
    std::uint64_t seed = 70'001;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < c.seeds; ++i, ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            const std::string generated = gen::writeModel(gen::generateModel(seed, c.options));
            DecompileRun text = decompileBytes(generated, true);
            ASSERT_EQ(text.status, 0) << text.console;
            CompileRun compiled = compileText(text.text);
            ASSERT_EQ(compiled.status, 0) << compiled.console;
            expectWrittenBack(compiled.binary);
            if (HasFailure()) return;
        }
    }
}

// Binaries made by the byte builder, not by belmire, with nothing the compiler would change.
TEST(ModelWriter, GeneratedBinariesInTheCompiledFormAreWrittenBack) {
    gen::GeneratorOptions plain;
    plain.anyFloatBits = true;
    plain.junk = plain.outOfTableCodes = plain.negativeCounts = false;
    int written = 0;
    for (std::uint64_t seed = 71'001; seed < 71'201; ++seed) {
        gen::Model model = gen::generateModel(seed, plain);
        const std::string generated = gen::writeModel(gen::normaliseModel(model, true));
        SCOPED_TRACE("seed " + std::to_string(seed));
        expectWrittenBack(generated);
        ++written;
        if (HasFailure()) return;
    }
    EXPECT_EQ(written, 200);
}

// A model that was made, not read: its views point into bytes it keeps.
TEST(ModelWriter, AModelMadeInMemoryIsReadBackAsWritten) {
    model::Model m;
    m.version = 3;
    m.scenes.push_back({m.keep("made.max"), 0, 100, 30, 160, {1, 2, 3}, {4, 5, 6}});
    model::GeomObject g;
    g.name = m.keep("box");
    g.tm.name = g.name;
    g.tm.rows[0][0] = g.tm.rows[1][1] = g.tm.rows[2][2] = 1;
    Bytes vertices;
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) vertices.f32(v);
    Bytes faces;
    for (int v : {0, 1, 2, 7}) faces.i32(v);
    Bytes normals;
    for (int k = 0; k < 4; ++k)
        for (float v : {0.f, 0.f, 1.f}) normals.f32(v);
    g.mesh.vertexCount = 3;
    g.mesh.faceCount = 1;
    g.mesh.vertices = {reinterpret_cast<const unsigned char*>(m.keep(vertices.data).data()), 3, 12};
    g.mesh.faces = {reinterpret_cast<const unsigned char*>(m.keep(faces.data).data()), 1, 16};
    g.mesh.normals = {reinterpret_cast<const unsigned char*>(m.keep(normals.data).data()), 1, 48};
    m.objects.emplace_back(g);
    const std::string binary = model::writeBinary(m);
    DecompileRun text = decompileBytes(binary);
    ASSERT_EQ(text.status, 0) << text.console;
    EXPECT_NE(text.text.find("A:   0\tB:   1\tC:   2\t*MESH_MTLID 7"), std::string::npos) << text.text;
    CompileRun compiled = compileText(text.text);
    ASSERT_EQ(compiled.status, 0);
    EXPECT_TRUE(compiled.binary == binary) << firstDifference(compiled.binary, binary);
}

// A solver that counts constraints but holds no list (the reader takes eight bytes that are no
// list's header): written so that it reads back as it was, and the object after it too.
TEST(ModelWriter, ASolverWithACountAndNoListReadsBack) {
    model::Model m;
    m.version = 3;
    model::ConstraintSolver s;
    s.name = m.keep("Solver");
    s.collection = m.keep("Bodies");
    s.constraintCount = 2;
    m.objects.emplace_back(s);
    model::AttachmentPt a;
    a.name = m.keep("After");
    m.objects.emplace_back(a);
    const model::Model back = model::readModel(model::writeBinary(m));
    ASSERT_EQ(back.objects.size(), 2u);
    EXPECT_EQ(std::get<model::ConstraintSolver>(back.objects[0]).constraintCount, 2);
    EXPECT_FALSE(std::get<model::ConstraintSolver>(back.objects[0]).listCount);
    EXPECT_EQ(*std::get<model::AttachmentPt>(back.objects[1]).name, "After");
}

}  // namespace
