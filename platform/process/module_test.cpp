/*
 * Exercises Library and the module lookups against a small test module, whose path and file name
 * come from PROCESS_TEST_MODULE and PROCESS_TEST_MODULE_NAME. It also checks them against the test
 * program and a system library already loaded.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/process/process.h"

namespace platform::process {
namespace {

namespace fs = std::filesystem;

using Answer = int (*)();

bool same_file(const std::optional<fs::path>& path, const fs::path& expected) {
    std::error_code ignored;
    // equivalent compares the files themselves, so different spellings of one path still match; an
    // error or a missing path gives false.
    return path.has_value() && fs::equivalent(*path, expected, ignored);
}

TEST(Library, LoadsFindsExportsAndTracesThemToTheFile) {
    // Seeded so the test shows that a successful load clears it.
    std::string error_text = "stale";
    Library library = Library::load(PROCESS_TEST_MODULE, &error_text);
    ASSERT_TRUE(library.loaded()) << error_text;
    EXPECT_EQ(error_text, "");

    const auto answer = reinterpret_cast<Answer>(library.symbol("process_test_module_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(library.symbol("no_such_export"), nullptr);
    EXPECT_EQ(library.symbol(nullptr), nullptr);

    // The export's own address leads back to the module's file.
    EXPECT_TRUE(
        same_file(module_path_of(reinterpret_cast<const void*>(answer)), PROCESS_TEST_MODULE));
    EXPECT_TRUE(same_file(module_path_by_name(PROCESS_TEST_MODULE_NAME), PROCESS_TEST_MODULE));
    {
        // A second reference to the same library, so the same export resolves to the same address.
        const Library again = Library::find_loaded(PROCESS_TEST_MODULE);
        ASSERT_TRUE(again.loaded());
        EXPECT_EQ(again.symbol("process_test_module_answer"), reinterpret_cast<void*>(answer));
    }  // its reference goes, the first one keeps the library loaded

    // The second reference is already gone, so dropping this one unloads the module; it is then
    // found neither by name nor by find_loaded.
    library.unload();
    EXPECT_FALSE(library.loaded());
    EXPECT_FALSE(module_path_by_name(PROCESS_TEST_MODULE_NAME).has_value());
    EXPECT_FALSE(Library::find_loaded(PROCESS_TEST_MODULE).loaded());  // never loads
    EXPECT_FALSE(Library::find_loaded("").loaded());
}

TEST(Library, FailureCarriesTheLoadersMessage) {
    // A folder name with a space, which must appear unchanged in the loader's message.
    const std::string missing = "/nonexistent folder/libmissing.so";
    std::string error_text;
    const Library library = Library::load(missing, &error_text);
    EXPECT_FALSE(library.loaded());
    EXPECT_NE(error_text.find(missing), std::string::npos) << error_text;
    EXPECT_NE(error_text.find("No such file"), std::string::npos) << error_text;
    EXPECT_EQ(library.symbol("anything"), nullptr);

    // An empty path is refused before dlopen, with text of its own.
    EXPECT_FALSE(Library::load("", &error_text).loaded());
    EXPECT_FALSE(error_text.empty());
    EXPECT_FALSE(Library::load(missing).loaded());  // no text wanted
}

TEST(Library, OwnershipMovesAndCanBeGivenUp) {
    Library first = Library::load(PROCESS_TEST_MODULE);
    ASSERT_TRUE(first.loaded());
    Library second = std::move(first);
    EXPECT_FALSE(first.loaded());
    ASSERT_TRUE(second.loaded());
    EXPECT_NE(second.symbol("process_test_module_answer"), nullptr);

    Library third;
    third = std::move(second);
    EXPECT_FALSE(second.loaded());
    // release hands the handle over, so a later unload on the empty object closes nothing and the
    // module stays listed until the dlclose below.
    void* handle = third.release();
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(third.loaded());
    third.unload();  // owns nothing any more: must not close the library
    EXPECT_TRUE(module_path_by_name(PROCESS_TEST_MODULE_NAME).has_value());
    ::dlclose(handle);
}

TEST(Modules, NameTheProgramAndSystemLibraries) {
    const fs::path program = executable_path();
    EXPECT_EQ(program.filename(), "process_test");
    EXPECT_TRUE(program.is_absolute());
    EXPECT_EQ(program_folder(), program.parent_path().string() + "/");

    static int in_program = 0;
    EXPECT_TRUE(same_file(module_path_of(&in_program), program));
    EXPECT_TRUE(same_file(module_path_by_name("process_test"), program));

    // dlopen's address lies in a system library, whose path must come back absolute and be found
    // again by its file name.
    const auto libc = module_path_of(reinterpret_cast<const void*>(&::dlopen));
    ASSERT_TRUE(libc.has_value());
    EXPECT_TRUE(libc->is_absolute()) << *libc;
    EXPECT_TRUE(same_file(module_path_by_name(libc->filename().string()), *libc));

    // A null address, an unknown name and an empty name each give no path.
    EXPECT_FALSE(module_path_of(nullptr).has_value());
    EXPECT_FALSE(module_path_by_name("libno-such-module.so").has_value());
    EXPECT_FALSE(module_path_by_name("").has_value());
}

}  // namespace
}  // namespace platform::process
