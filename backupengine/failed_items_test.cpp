/*
 * Exercises failed_items through its public calls: when a note is news, how temporary names leave
 * reasons, how a round forgets what it does not find again, and the reply's order and escaping.
 */
#include "backupengine/failed_items.h"

#include <gtest/gtest.h>

namespace backupengine {
namespace {

// Each note records 10 bytes, so the two paths left at the end add up to 20.
TEST(FailedItems, AFailureIsNewsOncePerPathAndReason) {
    failed_items failures;
    enum class step { note, clear };
    struct Case {
        step what;
        const char* path;
        const char* reason;
        bool news;
    } steps[] = {
        {step::note, "/d/a", "No space left on device", true},
        {step::note, "/d/a", "No space left on device", false},
        {step::note, "/d/b", "No space left on device", true},
        {step::note, "/d/a",
         "cannot create /p/d/.fpsrv-tmp-0123456789abcdef0123: File name too long", true},
        // Every try writes another temporary: still the same failure.
        {step::note, "/d/a",
         "cannot create /p/d/.fpsrv-tmp-fedcba98765432100042: File name too long", false},
        {step::note, "/d/a", "cannot create a temporary copy: File name too long", false},
        // Protected meanwhile: failing again is news again.
        {step::clear, "/d/a", "", false},
        {step::note, "/d/a", "cannot create a temporary copy: File name too long", true},
    };
    // The trace names the path and reason of the step that fails, since the table shares one
    // expectation.
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.path) + " " + s.reason);
        if (s.what == step::clear)
            failures.clear(s.path);
        else
            EXPECT_EQ(failures.note(s.path, s.reason, 10), s.news);
    }
    // The clear step does not remove /d/a for good: the note after it adds /d/a again, so both
    // paths remain.
    auto items = failures.list();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].path, "/d/a");
    EXPECT_EQ(items[0].reason, "cannot create a temporary copy: File name too long");
    EXPECT_EQ(items[1].path, "/d/b");
    EXPECT_EQ(failures.count(), 2u);
    EXPECT_EQ(failures.bytes(), 20);
}

// The last two cases keep names whose suffix is too short or is upper-case, so only exact
// temporary forms are replaced.
TEST(FailedItems, TemporaryNamesAreLeftOutOfReasons) {
    struct Case {
        const char* reason;
        const char* plain;
    } cases[] = {
        {"cannot create /p q/r/.fpsrv-tmp-0123456789abcdef0123: File name too long",
         "cannot create a temporary copy: File name too long"},
        {"/p/.fpsrv-tmp-0123456789abcdef0123 vanished", "a temporary copy vanished"},
        {".fpsrv-tmp-0123456789abcdef0123", "a temporary copy"},
        {"two /a/.fpsrv-tmp-0123456789abcdef0123 and /b/.fpsrv-tmp-00000000000000000000.",
         "two a temporary copy and a temporary copy."},
        // Not a temporary's form: a name like that is the user's and stays.
        {"cannot read /d/.fpsrv-tmp-short", "cannot read /d/.fpsrv-tmp-short"},
        {"cannot read /d/.fpsrv-tmp-0123456789ABCDEF0123",
         "cannot read /d/.fpsrv-tmp-0123456789ABCDEF0123"},
    };
    for (const auto& c : cases) EXPECT_EQ(reason_without_temporary_names(c.reason), c.plain);
}

TEST(FailedItems, ARoundForgetsWhatItDoesNotFindAgain) {
    failed_items failures;
    failures.note("/d/unreadable", "permission denied: cannot read the folder");
    failures.note("/d/readable-now", "permission denied: cannot read the folder");
    failures.note("/elsewhere/link", "the protected folder is a symbolic link");
    // The round covers paths under "/d/": /d/unreadable is noted again and kept, /d/readable-now
    // is not and is dropped, and /elsewhere/link is outside the round and stays.
    failures.begin_round([](const std::string& path) { return path.rfind("/d/", 0) == 0; });
    EXPECT_FALSE(failures.note("/d/unreadable", "permission denied: cannot read the folder"));
    failures.end_round();
    auto items = failures.list();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].path, "/d/unreadable");
    EXPECT_EQ(items[1].path, "/elsewhere/link");

    // keep_only drops the one path the predicate refuses, leaving a single entry.
    failures.keep_only([](const std::string& path) { return path != "/elsewhere/link"; });
    EXPECT_EQ(failures.count(), 1u);
}

TEST(FailedItems, ReplyNamesEveryFailureFreeTextLast) {
    failed_items local, remote, scanner;
    local.note("/d/b", "permission denied: cannot read the file");
    remote.note("/d/b", "No space left on device");
    scanner.note("/d/a \"x\"", "the protected folder is a symbolic link");
    // "/d/a \"x\"" sorts before "/d/b", and for /d/b the queue "Local" comes before "Remote". The
    // quotes in the path are escaped as %22, while the fixed attributes come first.
    EXPECT_EQ(failed_items_reply({{"Local", &local}, {"Remote", &remote}, {"Scanner", &scanner}}),
              "<failed-item queue=\"Scanner\" reason=\"the protected folder is a symbolic link\" "
              "path=\"/d/a %22x%22\"/>"
              "<failed-item queue=\"Local\" reason=\"permission denied: cannot read the file\" "
              "path=\"/d/b\"/>"
              "<failed-item queue=\"Remote\" reason=\"No space left on device\" path=\"/d/b\"/>");
    failed_items none;
    // A queue with no failures contributes nothing, so the reply is an empty string.
    EXPECT_EQ(failed_items_reply({{"Local", &none}}), "");
}

}  // namespace
}  // namespace backupengine
