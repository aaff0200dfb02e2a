/*
 * Exercises the shared access functions end to end against a configuration service started for a
 * temporary installation. The installation directory is created once per process and removed after
 * all tests, while each test writes a fresh defaults file, loads the products and starts its own
 * service in SetUp, then releases it in TearDown. Tests cover value lookup, decimal reading,
 * UTF-16 round trips, file transfer, refused file names, reload, an unreachable service and a
 * hand-written server that misreports a file's size.
 */
#include "configaccess/shared_access.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "configaccess/shared_config.h"
#include "configservice/testing/running_service.h"
#include "platform/rpc/rpc.h"
#include "platform/text/text.h"
#include "productmanager/product_mngr.h"

namespace {

namespace fs = std::filesystem;
using configservice::testing::running_service;
using platform::rpc::rpc_error;
using platform::rpc::rpc_status;

// One installation for the whole process: the library remembers its root prefix.
const fs::path& installation() {
    // mkdtemp replaces the X's with a unique suffix and creates the directory; the static runs
    // this only on the first call.
    static const fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "sarvex_root_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        // Backup/config is where SetUp writes Settings.conf, the defaults the service loads.
        fs::create_directories(fs::path(pattern) / "Backup" / "config");
        return fs::path(pattern);
    }();
    return root;
}

class CleanInstallation : public ::testing::Environment {
public:
    void TearDown() override { fs::remove_all(installation()); }
};
// Registered at static initialisation; gtest owns the environment and runs its TearDown once after
// every test has finished.
const auto* const g_cleanup = ::testing::AddGlobalTestEnvironment(new CleanInstallation);

class SharedAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Rewritten before every test, so a test that changes Colour does not leak into the next.
        std::ofstream(installation() / "Backup" / "config" / "Settings.conf") << "[General]\nColour=red\n";
        CProductMngr manager;
        manager.LoadProducts(platform::text::utf8_to_utf16(installation().string()).c_str());
        // Started after the defaults file is written, so the service loads Colour=red at start.
        service_ = std::make_unique<running_service>(installation());
    }
    void TearDown() override { service_.reset(); }

    // A null value is shown as "<null>" so a missing text can be compared like any other.
    static std::u16string get_text(const char16_t* key, std::int32_t* result = nullptr) {
        char16_t* value = nullptr;
        const std::int32_t code = SharedAccess::GetProductValue(u"Backup", u"Settings", u"General", key, &value);
        if (result != nullptr) *result = code;
        std::u16string text = value != nullptr ? value : u"<null>";
        SharedAccess::FreeMemory(value);
        return text;
    }

    std::unique_ptr<running_service> service_;
};

TEST_F(SharedAccessTest, CallsReachTheServiceOfTheLoadedInstallation) {
    // The service listens on the socket numbered by this installation's root prefix.
    EXPECT_EQ(service_->socket().filename().string(),
              "quorvexconfig" + std::to_string(GetRootPrefix(u"Backup", false)));
    std::int32_t result = -1;
    // The key differs in case from Colour in the file, so a match shows the lookup ignores case.
    EXPECT_EQ(get_text(u"colour", &result), u"red");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(get_text(u"missing", &result), u"<null>");
    EXPECT_EQ(result, 0);
}

TEST_F(SharedAccessTest, NumbersTravelAsDecimalText) {
    const std::int32_t minus_five = -5;
    EXPECT_NE(SharedAccess::SetProductValue(u"Backup", u"Settings", u"General", u"n", minus_five), 0);
    EXPECT_EQ(get_text(u"n"), u"-5");

    struct Case {
        const char16_t* text;
        std::int32_t expected;
    };
    // Each text is stored and read back: "99999999999" saturates to INT32_MAX, "-99999999999" to
    // INT32_MIN, and "abc" reads as 0 with a non-zero result since the text exists.
    for (const Case& c : std::vector<Case>{{u"42", 42},
                                           {u"  -12abc", -12},
                                           {u"abc", 0},
                                           {u"99999999999", INT32_MAX},
                                           {u"-99999999999", INT32_MIN},
                                           {u"-2147483648", INT32_MIN}}) {
        SharedAccess::SetProductValue(u"Backup", u"Settings", u"General", u"n", c.text);
        // 7 is a sentinel, so a value left unchanged would be noticed.
        std::int32_t value = 7;
        EXPECT_NE(SharedAccess::GetProductValue(u"Backup", u"Settings", u"General", u"n", value), 0);
        EXPECT_EQ(value, c.expected) << platform::text::utf16_to_utf8(c.text);
    }
    std::int32_t untouched = 7;
    EXPECT_EQ(SharedAccess::GetProductValue(u"Backup", u"Settings", u"General", u"absent", untouched), 0);
    EXPECT_EQ(untouched, 7);
}

TEST_F(SharedAccessTest, TextsComeBackUnitForUnit) {
    // A surrogate pair, a lone high and a lone low surrogate, and an accented letter; lone
    // surrogates have no valid UTF-8 form, so equality shows the units travel unchanged.
    const std::u16string odd = u"\U0001F600 \xD800 lone \xDFFF end \x00E9";
    // The same odd text serves as section, key and value.
    EXPECT_NE(SharedAccess::SetProductValue(u"Backup", u"Settings", odd.c_str(), odd.c_str(), odd.c_str()), 0);
    char16_t* value = nullptr;
    EXPECT_NE(SharedAccess::GetProductValue(u"Backup", u"Settings", odd.c_str(), odd.c_str(), &value), 0);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::u16string(value), odd);
    SharedAccess::FreeMemory(value);
}

TEST_F(SharedAccessTest, FilesRoundTripByteForByte) {
    // One MiB of bytes from a fixed seed, so every run writes the same data.
    std::vector<unsigned char> bytes(1 << 20);
    std::mt19937 random(14);
    for (auto& byte : bytes) byte = static_cast<unsigned char>(random());
    EXPECT_NE(SharedAccess::WriteProductFile(u"Backup", u"blob.bin", static_cast<std::int32_t>(bytes.size()),
                                             bytes.data()),
              0);
    std::int32_t size = -1;
    unsigned char* data = nullptr;
    EXPECT_NE(SharedAccess::ReadProductFileInternal(u"Backup", u"blob.bin", size, &data), 0);
    ASSERT_EQ(size, static_cast<std::int32_t>(bytes.size()));
    EXPECT_EQ(std::vector<unsigned char>(data, data + size), bytes);
    SharedAccess::FreeMemory(data);

    char16_t* path = nullptr;
    EXPECT_NE(SharedAccess::GetFilePath(u"Backup", u"blob.bin", &path), 0);
    ASSERT_NE(path, nullptr);
    // The file at the returned path has the size written.
    EXPECT_EQ(fs::file_size(platform::text::utf16_to_utf8(path)), bytes.size());
    SharedAccess::FreeMemory(path);

    // Size 0 still calls, with an empty array, and leaves an empty file.
    EXPECT_NE(SharedAccess::WriteProductFile(u"Backup", u"blob.bin", 0, nullptr), 0);
    EXPECT_NE(SharedAccess::ReadProductFileInternal(u"Backup", u"blob.bin", size, &data), 0);
    EXPECT_EQ(size, 0);
    SharedAccess::FreeMemory(data);
}

TEST_F(SharedAccessTest, FileNamesThatLeaveTheProductsFolderAreRefused) {
    const fs::path home = service_->home();
    // Neither a file name nor a product name may climb out of the service's folder; both writes
    // are refused with 0.
    EXPECT_EQ(SharedAccess::WriteProductFile(u"Backup", u"../../escaped", 1, reinterpret_cast<const unsigned char*>("x")), 0);
    EXPECT_EQ(SharedAccess::WriteProductFile(u"..", u"escaped", 1, reinterpret_cast<const unsigned char*>("x")), 0);
    // A non-null start value shows that GetFilePath clears *path when the name is refused.
    char16_t* path = reinterpret_cast<char16_t*>(1);
    EXPECT_EQ(SharedAccess::GetFilePath(u"Backup", u"..", &path), 0);
    EXPECT_EQ(path, nullptr);
    // No file named escaped may appear anywhere under the service's home.
    for (const auto& entry : fs::recursive_directory_iterator(home))
        EXPECT_EQ(entry.path().filename().string().find("escaped"), std::string::npos) << entry.path();
}

TEST_F(SharedAccessTest, ReloadReachesTheService) {
    // Changing the defaults file alone does not change the answer until the service reloads.
    std::ofstream(installation() / "Backup" / "config" / "Settings.conf") << "[General]\nColour=green\n";
    EXPECT_EQ(get_text(u"Colour"), u"red");
    SharedAccess::ReloadConfiguration(u"Backup");
    EXPECT_EQ(get_text(u"Colour"), u"green");
}

TEST_F(SharedAccessTest, AStoppedServiceIsReportedAsUnavailable) {
    service_->stop();
    // One getter, the reload and a setter; each must throw rpc_error with server_unavailable.
    const std::vector<std::function<void()>> calls = {
        [] { get_text(u"Colour"); },
        [] { SharedAccess::ReloadConfiguration(u"Backup"); },
        [] { SharedAccess::SetProductValue(u"Backup", u"Settings", u"General", u"Colour", u"x"); },
    };
    for (const auto& call : calls) {
        try {
            call();
            // Reached only when the call returned instead of throwing.
            ADD_FAILURE() << "no exception";
        } catch (const rpc_error& error) {
            EXPECT_EQ(error.status(), rpc_status::server_unavailable) << error.what();
            EXPECT_NE(std::string(error.what()).find("server unavailable"), std::string::npos);
        }
    }
    // Refused before any call is made, so no exception either.
    EXPECT_EQ(SharedAccess::WriteProductFile(u"Backup", u"f", -1, reinterpret_cast<const unsigned char*>("x")), 0);
    EXPECT_EQ(SharedAccess::WriteProductFile(u"Backup", u"f", 3, nullptr), 0);
}

// Answers a file read with three bytes but claims 999.
void lying_file_service(struct svc_req* request, SVCXPRT* transport) {
    const auto xdr_arguments = reinterpret_cast<xdrproc_t>(xdr_rpcreadproductfile_1_argument);
    rpcreadproductfile_1_argument arguments{};
    // Any other procedure, or arguments that fail to decode, gets a no-procedure error.
    if (request->rq_proc != 4 || !svc_getargs(transport, xdr_arguments, reinterpret_cast<char*>(&arguments))) {
        svcerr_noproc(transport);
        return;
    }
    char bytes[] = {'a', 'b', 'c'};
    config_bytes data{3, bytes};
    // Result 1, a claimed size of 999, and an array of three bytes.
    config_file_result result{1, 999, &data};
    svc_sendreply(transport, reinterpret_cast<xdrproc_t>(xdr_config_file_result), reinterpret_cast<char*>(&result));
    // The decoded arguments are freed after the reply.
    svc_freeargs(transport, xdr_arguments, reinterpret_cast<char*>(&arguments));
}

TEST_F(SharedAccessTest, TheFileSizeIsThatOfTheBytesThatCame) {
    service_->stop();
    // A hand-written server takes over the stopped service's socket, so the client binds to it
    // unchanged.
    platform::rpc::server liar(service_->socket());
    liar.add_program(SHARED_CONFIG_PROGRAM, SHARED_CONFIG_VERSION, lying_file_service);
    std::thread serving([&] { liar.serve(); });
    std::int32_t size = -1;
    unsigned char* data = nullptr;
    std::int32_t result = 0;
    EXPECT_NO_THROW(result = SharedAccess::ReadProductFileInternal(u"Backup", u"f", size, &data));
    // Stopped and joined before checking, so a failing assertion never leaves the thread running.
    liar.stop();
    serving.join();
    EXPECT_EQ(result, 1);
    ASSERT_EQ(size, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 3), "abc");
    SharedAccess::FreeMemory(data);
}

}  // namespace
