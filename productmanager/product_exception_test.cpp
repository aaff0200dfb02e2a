/*
 * Checks the messages CProductException builds against a configuration service started for the
 * test's own installation, which holds the product "Sample". The cases cover found messages, the
 * fallback for unknown products or identifiers, cutting of long messages, copies and a stopped
 * service.
 */
#include "productmanager/product_exception.h"

#include <gtest/gtest.h>

#include <string>

#include "configservice/testing/running_service.h"
#include "platform/process/process.h"
#include "platform/rpc/rpc.h"

namespace {

using configservice::testing::running_service;

// The service of this program's installation: the folder the test runs from, which
// holds the product "Sample" and its language file.
class ProductException : public ::testing::Test {
protected:
    void SetUp() override {
        std::string folder = platform::process::program_folder();
        // Drops the trailing separator of program_folder, in the same way LoadProducts does for
        // its root.
        folder.pop_back();
        service_ = std::make_unique<running_service>(folder);
    }
    std::unique_ptr<running_service> service_;
};

std::u16string message(const CProductException& error) { return error.get_error_message(); }

TEST_F(ProductException, MessagesComeFromTheProductsLanguageOrTheFallback) {
    struct Case {
        const char* what;
        CProductException error;
        std::u16string expected;
    };
    // The errors are built here, while the fixture's service runs. "sample" shows that the product
    // is matched with case ignored, and "no such message" shows that a known product with an
    // unknown identifier also falls back.
    const Case cases[] = {
        {"found", CProductException(u"Sample", u"E17", u"C:", 93), u"Disk C: is full (93%)"},
        {"product case ignored", CProductException(u"sample", u"E17", u"D:", 1), u"Disk D: is full (1%)"},
        {"unknown product", CProductException(u"Nope", u"E17", u"disk full"),
         u"Unknown error format. Error ID:E17, description: [disk full]"},
        {"no such message", CProductException(u"Sample", u"E99", u"disk full", 5),
         u"Unknown error format. Error ID:E99, description: [disk full]"},
        {"no further argument", CProductException(u"Nope", u"E17"),
         u"Unknown error format. Error ID:E17, description: []"},
        {"empty message", CProductException(u"Sample", u"E20", u"ignored"), u""},
        {"arguments that do not fit the format", CProductException(u"Sample", u"BAD", 5), u"%s|||%n"},
        {"text constructor", CProductException(u"abc"), u"[abc]"},
    };
    for (const auto& c : cases) EXPECT_EQ(message(c.error), c.expected) << c.what;
}

TEST_F(ProductException, LongMessagesAreCutBeforeACharacterWouldBeSplit) {
    const CProductException error(u"Sample", u"LONG");
    // 510 units, then a character of two units that no longer fits the 511.
    EXPECT_EQ(message(error), std::u16string(510, u'x'));

    const std::u16string huge(2000, u'y');
    const CProductException fallback(u"Nope", u"E1", huge.c_str());
    // The fallback is cut to kMessageUnits - 1 units, which leaves room for the terminator.
    EXPECT_EQ(message(fallback).size(), CProductException::kMessageUnits - 1);
    const CProductException plain(huge.c_str());
    // The text constructor keeps its "[", and the cut removes the closing "]".
    EXPECT_EQ(message(plain), u"[" + std::u16string(CProductException::kMessageUnits - 2, u'y'));
}

TEST_F(ProductException, CopiesCarryTheMessage) {
    const CProductException original(u"Sample", u"E17", u"C:", 50);
    const CProductException copy(original);
    CProductException assigned(u"other");
    // Assignment overwrites an error that already held its own message.
    assigned = original;
    EXPECT_EQ(message(copy), u"Disk C: is full (50%)");
    EXPECT_EQ(message(assigned), u"Disk C: is full (50%)");
}

TEST_F(ProductException, AStoppedServiceReachesTheCaller) {
    service_->stop();
    // The rpc_error leaves build, so no error object is made.
    EXPECT_THROW(CProductException(u"Sample", u"E17", u"C:", 1), platform::rpc::rpc_error);
    // An unknown product asks no service.
    EXPECT_EQ(message(CProductException(u"Nope", u"E17", u"x")),
              u"Unknown error format. Error ID:E17, description: [x]");
}

}  // namespace
