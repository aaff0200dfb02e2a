#include "plugins/Backup/page_script.h"

#include <gtest/gtest.h>

namespace backup {
namespace {

TEST(UpdateScript, QuotesTextsAndKeepsTheBannersOfAnActionApart) {
    const auto describe = [](const Notice& n) { return n.id + (n.args.empty() ? "" : ":" + n.args[0]); };
    PageUpdate data{"dashboard", R"({"engine":true})", {}, {Notice::error("AgentCallFailed", {"</script>\"x"})}, false};
    EXPECT_EQ(update_script(data, describe),
              R"(window.Backup && Backup.update("dashboard",{"engine":true},[],["AgentCallFailed:\u003c/script\u003e\"x"]))");
    PageUpdate action{"", "", {Notice::info("ItemAdded", {"/a"}), Notice::error("PathEmpty")}, {}, false};
    EXPECT_EQ(update_script(action, describe),
              R"(window.Backup && Backup.update("",null,[{"kind":"info","text":"ItemAdded:/a"},{"kind":"error","text":"PathEmpty"}],null))");
}

}  // namespace
}  // namespace backup
