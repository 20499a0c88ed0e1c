// The fuzz targets' structure-aware mutators: a mutated binary keeps its framing (it decodes
// whole, the changed field included), and mutated texts are changed but bounded.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fuzz/mutators.h"
#include "tests/support/run.h"

namespace {

using testing_support::compileText;
using testing_support::decompileBytes;
using testing_support::readFile;

std::string example(const std::string& name) {
    return readFile(std::string(GMF_EXAMPLES_DIR) + "/" + name + ".gmf");
}

TEST(FuzzMutators, MutatedBinariesPassTheFramingAndDiffer) {
    for (const char* name : {"geometry", "materials", "lights", "physics", "constraints", "pivot"}) {
        SCOPED_TRACE(name);
        const std::string binary = compileText(example(name), {}, true).binary;
        ASSERT_FALSE(binary.empty());
        int made = 0, decoded = 0, changed = 0;
        std::set<std::string> distinct;
        for (std::uint64_t seed = 1; seed <= 200; ++seed) {
            fuzzing::Random random(seed);
            std::optional<std::string> mutated = fuzzing::mutateBinary(binary, random, 1 << 16);
            if (!mutated) continue;
            ++made;
            EXPECT_LE(mutated->size(), std::size_t(1) << 16);
            changed += *mutated != binary;
            distinct.insert(*mutated);
            decoded += decompileBytes(*mutated).status == 0;
        }
        // Most edits give a text that compiles; most results decode whole, the framing intact
        // (some of the in-place byte changes break a count or a header on purpose).
        EXPECT_GT(made, 100);
        EXPECT_GT(decoded, made * 6 / 10);
        EXPECT_GT(changed, made / 2);
        EXPECT_GT(distinct.size(), std::size_t(made / 3));
    }
}

TEST(FuzzMutators, MutatedTextsChangeAndStayWithinTheirBound) {
    const std::string text = example("physics");
    int changed = 0;
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        fuzzing::Random random(seed);
        std::string mutated = fuzzing::mutateText(text, random, text.size() + 64);
        EXPECT_LE(mutated.size(), text.size() + 64);
        changed += mutated != text;
    }
    EXPECT_GT(changed, 250);
    fuzzing::Random random(7);
    EXPECT_FALSE(fuzzing::mutateText("", random, 100).empty());
}

}  // namespace
