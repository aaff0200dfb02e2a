/*
 * Compares the exact script text for three updates: a page with a live error banner and a known
 * engine, an action's notices with done set, and a linked notice with the engine not answering.
 */
#include "plugins/Backup/page_script.h"

#include <gtest/gtest.h>

namespace backup {
namespace {

TEST(UpdateScript, QuotesTextsAndKeepsTheBannersOfAnActionApart) {
    const auto describe = [](const Notice& n) { return n.id + (n.args.empty() ? "" : ":" + n.args[0]); };
    PageUpdate data{"dashboard",
                    R"({"engine":true})",
                    {},
                    {Notice::error("FailedSpace", {"</script>\"x"})},
                    false};
    data.engine = EngineState::answering;
    EXPECT_EQ(
        update_script(data, describe),
        R"(window.Backup && Backup.update("dashboard",{"engine":true},[],[{"kind":"error","text":"FailedSpace:\u003c/script\u003e\"x"}],{"engine":"answering"}))");
    // An action (empty page) gets null for both data and live banners, and only done in its state
    // object.
    PageUpdate action{"",
                      "",
                      {Notice::info("ItemAdded", {"/a"}),
                       Notice::error("FailedAddToList").with_detail("AddToList: 5101")},
                      {},
                      false};
    action.done = true;
    EXPECT_EQ(
        update_script(action, describe),
        R"(window.Backup && Backup.update("",null,[{"kind":"info","text":"ItemAdded:/a"},{"kind":"error","text":"FailedAddToList","detail":"AddToList: 5101"}],null,{"done":true}))");
    PageUpdate hung{
        "", "", {Notice::error("RemoteNotSetUp").with_link("settings.html")}, {}, false};
    hung.engine = EngineState::not_answering;
    EXPECT_EQ(
        update_script(hung, describe),
        R"(window.Backup && Backup.update("",null,[{"kind":"error","text":"RemoteNotSetUp","link":"settings.html"}],null,{"engine":"not answering"}))");
}

}  // namespace
}  // namespace backup
