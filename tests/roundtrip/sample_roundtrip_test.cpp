// The sample model of each kind through both programs: its text compiles with no question to a
// binary whose text is the sample again (a mapping channel's face count under the keyword of
// the layout), and that text compiles to the same bytes and gives the same text once more.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/run.h"

namespace {

using namespace testing_support;

struct Sample {
    const char* name;  // examples/NAME.gmf
    // Parts the sample must hold, so that the round trip covers what its kind is about.
    std::vector<std::string> parts;
};

void PrintTo(const Sample& s, std::ostream* os) {
    *os << s.name;
}

const UiEvent kCompiled{UiEvent::Kind::Message, "Compiling successful! :)",
                        "The file has been compiled successfully!", gmf::Icon::Information};

// Where two byte strings part.
std::string firstDifference(const std::string& got, const std::string& want) {
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
           ", first difference at " + std::to_string(i) + ": " + hex(got.substr(i, 16)) + " / " +
           hex(want.substr(i, 16));
}

// A mapping channel's face count comes back under the keyword of the layout.
std::string withArdunesChannelCounts(std::string text) {
    const std::string belmires = "*MESH_NUMTVFACES\t";
    for (std::size_t at = text.find(belmires); at != std::string::npos; at = text.find(belmires, at))
        text.replace(at, belmires.size(), "*MESH_NUMTFACES\t");
    return text;
}

class SampleRoundTrip : public ::testing::TestWithParam<Sample> {};

TEST_P(SampleRoundTrip, BothWays) {
    const Sample& s = GetParam();
    const std::string sample = readFile(std::string(GMF_EXAMPLES_DIR) + "/" + s.name + ".gmf");
    ASSERT_FALSE(sample.empty());
    for (const std::string& part : s.parts) ASSERT_NE(sample.find(part), std::string::npos) << part;

    const CompileRun compiled = compileText(sample);
    ASSERT_EQ(compiled.status, 0) << (compiled.ui.events.empty() ? "" : compiled.ui.events[0].text);
    EXPECT_EQ(compiled.ui.events, std::vector<UiEvent>{kCompiled});
    const DecompileRun text = decompileBytes(compiled.binary);
    ASSERT_EQ(text.status, 0) << text.console;
    EXPECT_EQ(text.text, withArdunesChannelCounts(sample));

    const CompileRun again = compileText(text.text);
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(again.ui.events, std::vector<UiEvent>{kCompiled});
    EXPECT_TRUE(again.binary == compiled.binary) << firstDifference(again.binary, compiled.binary);
    EXPECT_EQ(decompileBytes(again.binary).text, text.text);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, SampleRoundTrip,
    ::testing::Values(Sample{"geometry",
                             {"*NODE_PARENT\t", "*MESH_TVERTLIST", "*MESH_CVERTLIST", "*MESH_NORMALS",
                              "*MESH_MAPPINGCHANNEL\t2\n", "*MESH_MAPPINGCHANNEL\t3\n"}},
                      Sample{"materials", {"\t\t*TEXTURE_LIST\n", "\t\t*MATERIAL_LIST\n", "*MAP_NAME\t"}},
                      Sample{"lights", {"\t*LIGHT\n", "\t*GMID_ATTACHMENTPT\n", "USER DATA\t\n"}},
                      Sample{"physics",
                             {"\t*GMID_HAVOK_SIMOBJECT\n", "\t\t*COUNT\t1\n\t\t*GMID_HAVOK_RIGIDBODY_LIST\n",
                              "\t\t*SOLVER_TYPE\t1\n\t\t*GMID_HAVOK_DIS_COLLISION_PAIRS\n"}},
                      Sample{"constraints",
                             {"*GMID_HAVOK_HINGE_CONSTRAINT\n", "*GMID_HAVOK_WHEEL_CONSTRAINT\n",
                              "*GMID_HAVOK_POINTTOPOINT\n", "*GMID_HAVOK_ANGULAR_DASHPOT\n"}}),
    [](const ::testing::TestParamInfo<Sample>& info) { return std::string(info.param.name); });

}  // namespace
