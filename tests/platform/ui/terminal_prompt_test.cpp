// The terminal's prompt for a path: what a user types, pastes or drops there is the path they
// mean, and the quiet flag keeps the success boxes off the terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/ui/ui_terminal.h"

namespace {

TEST(TerminalPrompt, TypedPathsLoseQuotesAndGainTheHomeFolder) {
    struct Case {
        const char* typed;
        const char* path;
    };
    const Case cases[] = {
        {"plain.gmf", "plain.gmf"},
        {"'/games/my model.gmf'", "/games/my model.gmf"},  // a dropped file, as terminals paste it
        {"\"/games/my model.gmf\"", "/games/my model.gmf"},
        {"'/games/x.gmf'  ", "/games/x.gmf"},  // a blank after the drop
        {"~/models/a.gmf", "/home/ana/models/a.gmf"},
        {"~", "/home/ana"},
        {"'~/quoted.gmf'", "/home/ana/quoted.gmf"},
        {"~other/a.gmf", "~other/a.gmf"},  // another user's home: left as typed
        {"a~/b.gmf", "a~/b.gmf"},
        {"'unbalanced.gmf", "'unbalanced.gmf"},
        {"\"'mixed'\"", "'mixed'"},  // one pair only
        {"''", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(gmf::typedPath(c.typed, "/home/ana"), c.path) << c.typed;
    EXPECT_EQ(gmf::typedPath("~/a.gmf", ""), "~/a.gmf");  // no home known
}

// A FILE holding the text, read from its start.
std::FILE* fileWith(const std::string& text) {
    std::FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

std::string contentsOf(std::FILE* f) {
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

TEST(TerminalPrompt, ThePromptAnswersWithTheCleanedPath) {
    std::FILE* in = fileWith("'/games/dropped model.gmf' \n\n");
    std::FILE* out = std::tmpfile();
    gmf::TerminalUi ui({}, gmf::Answer::Ask, in, out);
    auto first = ui.chooseFile({false, "Select Binary GMF File to decompile:", "", ""});
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, "/games/dropped model.gmf");
    EXPECT_FALSE(ui.chooseFile({true, "Select ASCII GMF File destination:", "", ""}).has_value());
    EXPECT_EQ(contentsOf(out), "Select Binary GMF File to decompile: Select ASCII GMF File destination: ");
    std::fclose(in);
    std::fclose(out);
}

TEST(TerminalPrompt, QuietShowsOnlyWarnings) {
    std::FILE* out = std::tmpfile();
    gmf::TerminalUi ui({}, gmf::Answer::No, stdin, out);
    ui.setQuiet(true);
    ui.showMessage("Decompilation successfull!", "Binary GMF decompiled sucessfully!", gmf::Icon::None);
    ui.showMessage("Compiling successful! :)", "The file has been compiled successfully!",
                   gmf::Icon::Information);
    ui.showMessage("An error has occured!", "No input file selected!", gmf::Icon::Warning);
    EXPECT_FALSE(ui.askYesNo("An error has occured!", "Expected A, found B"));
    EXPECT_EQ(contentsOf(out),
              "An error has occured!: No input file selected!\n"
              "An error has occured!: Expected A, found B [y/n] n (from --no)\n");
    std::fclose(out);
}

}  // namespace
