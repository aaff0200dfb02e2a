#include "agent/automation/report_error.h"

#include <gtest/gtest.h>

#include "platform/com/com_ptr.h"
#include "platform/com/error_info.h"

namespace {

TEST(ReportError, InstallsAnErrorObjectWithOnlyTheDescription) {
    // Narrow engine texts are UTF-8.
    report_error(
        "5101: Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x9C\x93");

    com::com_ptr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    com::bstr description, source, help_file;
    ASSERT_EQ(info->GetDescription(description.out()), S_OK);
    EXPECT_EQ(description.view(), u"5101: Gr\u00fc\u00dfe \u2713");
    info->GetSource(source.out());
    info->GetHelpFile(help_file.out());
    EXPECT_EQ(source.get(), nullptr);
    EXPECT_EQ(help_file.get(), nullptr);
    GUID guid = IID_IUnknown;
    info->GetGUID(&guid);
    EXPECT_EQ(guid, GUID_NULL);
    DWORD context = 99;
    info->GetHelpContext(&context);
    EXPECT_EQ(context, 0u);
}

TEST(ReportError, ReplacesTheThreadsEarlierErrorObject) {
    report_error("first");
    report_error("second");
    com::error_details details;
    ASSERT_TRUE(com::take_error(details));
    EXPECT_EQ(details.description, u"second");
    EXPECT_FALSE(com::take_error(details));
}

}  // namespace
