// The Ui decorators pass every call on, with its place and its folder dialog, to the Ui they
// wrap, and change only what they are for.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "front/batch.h"
#include "platform/ui/progress.h"
#include "tests/support/scripted_ui.h"

namespace {

using testing_support::ScriptedUi;
using testing_support::UiPlace;

TEST(ForwardingUi, DecoratorsPassPlacesAndFoldersOn) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<gmf::Ui>(gmf::Ui&)> wrap;
    };
    const Case cases[] = {
        {"WatchingUi", [](gmf::Ui& inner) { return std::make_unique<gmf::WatchingUi>(inner); }},
        {"ProgressUi",
         [](gmf::Ui& inner) { return std::make_unique<gmf::ProgressUi>(inner, [] { return nullptr; }); }},
    };
    const gmf::SourcePlace place{"model.gmf", 8, 2, "\t*SCENE_LASTFRAMX\t100"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedUi inner({}, {true});
        inner.folders = {std::string("out")};
        std::unique_ptr<gmf::Ui> ui = c.wrap(inner);
        EXPECT_EQ(ui->chooseFolder("Select the output folder", "in"), std::optional<std::string>("out"));
        EXPECT_EQ(inner.folderStarts, std::vector<std::string>{"in"});
        ui->showMessageAt(place, "caption", "a box", gmf::Icon::Warning);
        EXPECT_TRUE(ui->askYesNoAt(place, "caption", "a question"));
        ASSERT_EQ(inner.places.size(), 2u);
        EXPECT_EQ(inner.places[0].text, "a box");
        EXPECT_EQ(inner.places[1].text, "a question");
        EXPECT_EQ(inner.places[1], (UiPlace{"model.gmf", 8, 2, "\t*SCENE_LASTFRAMX\t100", "a question"}));
        EXPECT_EQ(inner.events.size(), 3u);
    }
}

}  // namespace
