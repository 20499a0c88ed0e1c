// The text form's reference, docs/TEXT_FORMAT.md and its manual page man/gmf.5, kept true: every
// keyword that the compiler's encoders read appears in both, and the page holds every section of
// the document.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "tests/support/run.h"

namespace {

using testing_support::readFile;

// The keywords in the string literals of belmire's sources: an asterisk and a word of capitals,
// digits and underscores, with the words of capitals that follow it after one blank ("*USE FAR
// ATTENUATION"); and the one keyword without an asterisk.
std::set<std::string> encoderKeywords() {
    std::set<std::string> keywords{"USER DATA"};
    const std::regex keyword(R"re("\*([A-Z][A-Z0-9_]*( [A-Z][A-Z]+)*))re");
    for (const auto& entry : std::filesystem::directory_iterator(std::string(GMF_SOURCE_DIR) + "/belmire")) {
        const std::string source = readFile(entry.path().string());
        for (auto it = std::sregex_iterator(source.begin(), source.end(), keyword);
             it != std::sregex_iterator(); ++it)
            keywords.insert(std::string(1, '*').append((*it)[1].str()));
    }
    return keywords;
}

TEST(TextFormat, TheReferenceAndItsPageNameEveryKeywordOfTheEncoders) {
    const std::set<std::string> keywords = encoderKeywords();
    ASSERT_GT(keywords.size(), 150u);  // the pattern finds the encoders' keywords
    const std::string document = readFile(std::string(GMF_SOURCE_DIR) + "/docs/TEXT_FORMAT.md");
    const std::string page = readFile(std::string(GMF_SOURCE_DIR) + "/man/gmf.5");
    for (const std::string& k : keywords) {
        EXPECT_NE(document.find(k), std::string::npos) << k << " is not in docs/TEXT_FORMAT.md";
        EXPECT_NE(page.find(k), std::string::npos) << k << " is not in man/gmf.5";
    }
    // Each "## Heading" of the document is a section of the page.
    const std::regex heading(R"(\n## ([^\n]*))");
    for (auto it = std::sregex_iterator(document.begin(), document.end(), heading);
         it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[1].str();
        for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        std::string section = "\n.SH ";
        section.append(name).push_back('\n');
        EXPECT_NE(page.find(section), std::string::npos) << name;
    }
}

}  // namespace
