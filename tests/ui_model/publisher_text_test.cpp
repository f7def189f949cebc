#include "ui_model/publisher_text.h"

#include <gtest/gtest.h>

namespace wisp {
namespace {

struct PublisherCase {
  const char* label;
  FileState fileState;
  TrustStatus trustStatus;
  bool accessDenied;
  const char16_t* publisher;
  const char16_t* expected;
  HostPayload payload = HostPayload::None;
  bool outsideInstallation = false;
};

class PublisherTextTest : public testing::TestWithParam<PublisherCase> {};

TEST_P(PublisherTextTest, FollowsTheFileStateThenTheVerification) {
  const PublisherCase& c = GetParam();
  EntryPtr entry = CreateEntry(EntrySource::TaskScheduler);
  entry->fileState = c.fileState;
  entry->trustStatus = c.trustStatus;
  entry->accessDenied = c.accessDenied ? 1 : 0;
  entry->publisher = c.publisher;
  entry->payload = c.payload;
  entry->outsideInstallation = c.outsideInstallation ? 1 : 0;
  EXPECT_EQ(publisherText(*entry), c.expected);
}

constexpr PublisherCase kPublisherCases[] = {
    {"SignedShowsTheSigner", FileState::Present, TrustStatus::Signed, false, u"Contoso Ltd",
     u"Contoso Ltd"},
    {"SignedWithoutSignerName", FileState::Present, TrustStatus::Signed, false, u"", u""},
    {"NotSigned", FileState::Present, TrustStatus::NotSigned, false, u"", u"Not signed"},
    {"InvalidSignature", FileState::Present, TrustStatus::InvalidSignature, false, u"",
     u"Invalid signature"},
    {"UnreachableNetworkFile", FileState::Unknown, TrustStatus::Unavailable, false, u"",
     u"Unavailable"},
    {"NothingToVerify", FileState::NoFile, TrustStatus::Unavailable, false, u"", u"Unknown"},
    {"VerificationFailedOnAPresentFile", FileState::Present, TrustStatus::Unavailable, false, u"",
     u"Unknown"},
    {"PendingIsEmpty", FileState::Present, TrustStatus::Pending, false, u"", u""},
    {"PendingProbeIsEmpty", FileState::ProbePending, TrustStatus::Pending, false, u"", u""},
    // A missing file wins over everything the entry otherwise says.
    {"MissingBeforeAccessDenied", FileState::Missing, TrustStatus::Signed, true, u"Contoso Ltd",
     u"File not found"},
    {"MissingWhilePending", FileState::Missing, TrustStatus::Pending, false, u"",
     u"File not found"},
    // An unreadable task says so even when a stale verification result is present.
    {"AccessDeniedBeforeSigner", FileState::NoFile, TrustStatus::Signed, true, u"Contoso Ltd",
     u"Access denied"},
    {"AccessDeniedWhilePending", FileState::NoFile, TrustStatus::Pending, true, u"",
     u"Access denied"},
    // The host's signer is not the payload's.
    {"InlineScriptOfASignedHost", FileState::Present, TrustStatus::Signed, false,
     u"Microsoft Windows", u"Inline script (host signed by Microsoft Windows)",
     HostPayload::Inline},
    {"InlineScriptWhileTheHostIsPending", FileState::Present, TrustStatus::Pending, false, u"",
     u"Inline script", HostPayload::Inline},
    {"WebAddressOfANotSignedHost", FileState::Present, TrustStatus::NotSigned, false, u"",
     u"Web address", HostPayload::WebAddress},
    {"ScriptNotFound", FileState::Present, TrustStatus::Signed, false, u"Microsoft Windows",
     u"Script not found (host signed by Microsoft Windows)", HostPayload::NotFound},
    {"MissingHostBeforeItsPayload", FileState::Missing, TrustStatus::Unavailable, false, u"",
     u"File not found", HostPayload::Inline},
    // Offline, a target on another drive or share was not looked at.
    {"OutsideTheInstallation", FileState::Unknown, TrustStatus::Unavailable, false, u"",
     u"outside the analysed installation: not checked", HostPayload::None, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, PublisherTextTest, testing::ValuesIn(kPublisherCases),
                         [](const testing::TestParamInfo<PublisherCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace wisp
