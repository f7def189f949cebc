#include "analysis/entry_check.h"

#include <gtest/gtest.h>

#include "analysis/command_line.h"
#include "support/fake/fake_system.h"

namespace wisp {
namespace {

using platform::fake::ScopedFake;

TEST(IsAbsolutePathTest, DriveRootsAndDoubleBackslashes) {
  EXPECT_TRUE(IsAbsolutePath(u"C:\\a"));
  EXPECT_TRUE(IsAbsolutePath(u"?:\\a"));  // the first character is not examined
  EXPECT_TRUE(IsAbsolutePath(u"\\\\"));
  EXPECT_TRUE(IsAbsolutePath(u"\\\\server\\share"));
  EXPECT_FALSE(IsAbsolutePath(u"C:a"));
  EXPECT_FALSE(IsAbsolutePath(u"C:"));
  EXPECT_FALSE(IsAbsolutePath(u"\\a"));
  EXPECT_FALSE(IsAbsolutePath(u"notepad.exe"));
}

struct CheckCase {
  const char* label;
  const char16_t* target;
  bool comHandler;
  FileState file;
  TrustStatus trust;
};

class CheckEntryFileTest : public testing::TestWithParam<CheckCase> {
 protected:
  CheckEntryFileTest() {
    fake->AddFile(u"C:\\Apps\\present.exe");
    fake->AddFile(u"C:\\Apps\\server.dll");
    fake->SetDriveType(u'Z', platform::DriveType::Remote);
    fake->SetDriveType(u'R', platform::DriveType::Removable);
    fake->AddFile(u"R:\\stick.exe");
  }
  ScopedFake fake;
};

TEST_P(CheckEntryFileTest, SetsBothStates) {
  const CheckCase& c = GetParam();
  EntryPtr entry = CreateEntry(EntrySource::HklmRun);
  entry->targetPath = c.target;
  entry->isComHandler = c.comHandler;
  entry->trustStatus = TrustStatus::Signed;  // whatever was there is replaced
  CheckEntryFile(*entry);
  EXPECT_EQ(entry->fileState, c.file);
  EXPECT_EQ(entry->trustStatus, c.trust);
}

const CheckCase kCheckCases[] = {
    {"ComHandlerServerPresent", u"C:\\Apps\\server.dll", true, FileState::NoFile, TrustStatus::Pending},
    {"ComHandlerServerMissing", u"C:\\Apps\\gone.dll", true, FileState::NoFile, TrustStatus::Unavailable},
    {"ComHandlerNoServer", u"", true, FileState::NoFile, TrustStatus::Unavailable},
    {"Empty", u"", false, FileState::NoFile, TrustStatus::Unavailable},
    {"WebAddress", u"https://example.invalid/x.exe", false, FileState::NoFile, TrustStatus::Unavailable},
    {"ShellName", u"SHELL:startup", false, FileState::NoFile, TrustStatus::Unavailable},
    {"ShellItem", u"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", false, FileState::NoFile,
     TrustStatus::Unavailable},
    {"ClassId", u"{00000000-0000-0000-0000-000000000000}", false, FileState::NoFile,
     TrustStatus::Unavailable},
    {"BareName", u"notepad.exe", false, FileState::Missing, TrustStatus::Unavailable},
    {"Unc", u"\\\\server\\share\\a.exe", false, FileState::ProbePending, TrustStatus::Pending},
    {"NetworkDrive", u"Z:\\a.exe", false, FileState::ProbePending, TrustStatus::Pending},
    {"LocalMissing", u"C:\\Apps\\gone.exe", false, FileState::Missing, TrustStatus::Unavailable},
    {"Folder", u"C:\\Windows", false, FileState::Present, TrustStatus::Unavailable},
    {"File", u"C:\\Apps\\present.exe", false, FileState::Present, TrustStatus::Pending},
    {"RemovableDrive", u"R:\\stick.exe", false, FileState::Present, TrustStatus::Pending},
    {"DevicePath", u"\\\\?\\C:\\Apps\\nothing.exe", false, FileState::Missing,
     TrustStatus::Unavailable},
    // The system reads '/' as a separator, except after a \\?\ prefix.
    {"SlashedFile", u"C:/Apps/present.exe", false, FileState::Present, TrustStatus::Pending},
    {"SlashedUnc", u"//server/share/a.exe", false, FileState::ProbePending, TrustStatus::Pending},
    {"SlashedNetworkDrive", u"Z:/a.exe", false, FileState::ProbePending, TrustStatus::Pending},
    {"LiteralSlashes", u"\\\\?\\C:/Apps/present.exe", false, FileState::Missing,
     TrustStatus::Unavailable},
    // A device is never looked at, and marked as a missing file.
    {"Console", u"C:\\Windows\\CON", false, FileState::Missing, TrustStatus::Unavailable},
    {"ConsoleWithExtension", u"C:/Windows/con.exe", false, FileState::Missing,
     TrustStatus::Unavailable},
    {"DeviceNamespace", u"\\\\.\\pipe\\wisp", false, FileState::Missing,
     TrustStatus::Unavailable},
    // A share through the device namespace is a network path, as \\?\UNC\ is.
    {"DeviceNamespaceShare", u"\\\\.\\UNC\\server\\share\\a.exe", false, FileState::ProbePending,
     TrustStatus::Pending},
    {"ComHandlerOnADevice", u"C:\\Windows\\nul.dll", true, FileState::NoFile,
     TrustStatus::Unavailable},
};

INSTANTIATE_TEST_SUITE_P(Cases, CheckEntryFileTest, testing::ValuesIn(kCheckCases),
                         [](const testing::TestParamInfo<CheckCase>& info) {
                           return std::string(info.param.label);
                         });

class EntryCheckTest : public testing::Test {
 protected:
  ScopedFake fake;
};

// Offline, only the installation's own files are looked at: another drive, a volume, a device
// or a share says nothing of the installation, and no server that its data name is contacted.
TEST_F(EntryCheckTest, OfflineTargetsOutsideTheInstallationAreNotChecked) {
  fake->AddFile(u"E:\\x.exe");
  fake->AddFile(u"D:\\x.exe");
  fake->AddFile(u"D:\\img\\x.exe");
  const PathVariables offline{true, u"D:\\img\\Windows", u"D:\\img\\", u""};
  struct Case {
    const char16_t* target;
    bool outside;
  } const cases[] = {
      {u"E:\\x.exe", true},
      {u"D:\\x.exe", true},  // the analysing machine's D:, not the installation's
      {u"\\\\server\\share\\a.exe", true},
      {u"//server/share/a.exe", true},
      {u"\\\\?\\UNC\\server\\share\\a.exe", true},
      {u"\\\\.\\UNC\\server\\share\\a.exe", true},
      {u"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\x.exe", true},
      {u"\\\\?\\E:\\x.exe", true},
      {u"D:\\img\\Windows\\..\\..\\x.exe", true},  // climbs out of the installation
      {u"D:\\img\\x.exe", false},
      {u"\\\\?\\D:\\img\\x.exe", false},
      {u"d:/IMG/x.exe", false},
      {u"relative\\x.exe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.target));
    EntryPtr entry = CreateEntry(EntrySource::HklmRun);
    entry->targetPath = c.target;
    fake->ResetCallCounts();
    CheckEntryFile(*entry, offline);
    EXPECT_EQ(entry->outsideInstallation != 0, c.outside);
    if (c.outside) {
      EXPECT_EQ(entry->fileState, FileState::Unknown);
      EXPECT_EQ(entry->trustStatus, TrustStatus::Unavailable);
      EXPECT_EQ(fake->FileSystemCallCount(), 0u);
    }
  }
  // The same paths on the running system are its own.
  EntryPtr entry = CreateEntry(EntrySource::HklmRun);
  entry->targetPath = u"E:\\x.exe";
  CheckEntryFile(*entry);
  EXPECT_EQ(entry->fileState, FileState::Present);
  EXPECT_EQ(entry->outsideInstallation, 0);
}

TEST_F(EntryCheckTest, RemoteTargetsAreNotTouched) {
  EntryPtr entry = CreateEntry(EntrySource::HkcuRun);
  entry->targetPath = u"\\\\server\\share\\a.exe";
  fake->ResetCallCounts();
  CheckEntryFile(*entry);
  EXPECT_EQ(fake->FileSystemCallCount(), 0u);
}

TEST_F(EntryCheckTest, DevicesAndSlashedNetworkPathsAreNotTouched) {
  for (const char16_t* target : {u"C:\\Windows\\CON", u"C:\\x\\COM1.exe", u"\\\\.\\PhysicalDrive0",
                                 u"//server/share/a.exe"}) {
    SCOPED_TRACE(ToUtf8(target));
    EntryPtr entry = CreateEntry(EntrySource::HkcuRun);
    entry->targetPath = target;
    fake->ResetCallCounts();
    CheckEntryFile(*entry);
    EXPECT_EQ(fake->FileSystemCallCount(), 0u);
    EXPECT_EQ(entry->targetPath, target) << "the entry keeps the path as written";
  }
}

TEST_F(EntryCheckTest, AnyAttributeFailureOnALocalFileCountsAsMissing) {
  fake->AddFile(u"C:\\Apps\\locked.exe");
  fake->SetAttributesFailure(u"C:\\Apps\\locked.exe", platform::error::kAccessDenied);
  for (const char16_t* target : {u"C:\\Apps\\locked.exe", u"C:\\Apps\\bad|name.exe"}) {
    EntryPtr entry = CreateEntry(EntrySource::HkcuRun);
    entry->targetPath = target;
    CheckEntryFile(*entry);
    EXPECT_EQ(entry->fileState, FileState::Missing);
    EXPECT_EQ(entry->trustStatus, TrustStatus::Unavailable);
  }
}

TEST_F(EntryCheckTest, SearchTextOfASignedUserEntry) {
  EntryPtr entry = CreateEntry(EntrySource::HkcuRun);
  entry->name = u"Foo";
  entry->command = u"C:\\A\\foo.exe /x";
  entry->targetPath = u"C:\\A\\foo.exe";
  entry->fileState = FileState::Present;
  entry->trustStatus = TrustStatus::Signed;
  entry->publisher = u"Acme Tools Ltd";
  entry->location = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  entry->valueName = u"Foo";
  BuildSearchText(*entry);
  EXPECT_EQ(entry->searchText,
            u"foo\x0001"
            u"c:\\a\\foo.exe /x\x0001"
            u"c:\\a\\foo.exe\x0001"
            u"acme tools ltd\x0001"
            u"hkcu run");
  EXPECT_EQ(entry->keyText, u"0||software\\microsoft\\windows\\currentversion\\run|foo");
}

struct StatusCase {
  FileState file;
  TrustStatus trust;
  const char16_t* word;
};

TEST_F(EntryCheckTest, SearchTextStatusWords) {
  const StatusCase cases[] = {
      {FileState::Missing, TrustStatus::NotSigned, u"file not found"},
      {FileState::Present, TrustStatus::NotSigned, u"not signed"},
      {FileState::Present, TrustStatus::InvalidSignature, u"invalid signature"},
      {FileState::Present, TrustStatus::Signed, u"pub"},
      {FileState::Present, TrustStatus::Pending, u""},
      {FileState::Unknown, TrustStatus::Unavailable, u""},
  };
  for (const StatusCase& c : cases) {
    EntryPtr entry = CreateEntry(EntrySource::Services);
    entry->fileState = c.file;
    entry->trustStatus = c.trust;
    entry->publisher = u"PUB";
    entry->userName = u"Ann";
    BuildSearchText(*entry);
    SCOPED_TRACE(ToUtf8(c.word));
    EXPECT_EQ(entry->searchText, Text(u"\x0001\x0001\x0001") + c.word + u"\x0001services (ann)");
  }
}

TEST_F(EntryCheckTest, ExistingKeyTextIsKept) {
  EntryPtr entry = CreateEntry(EntrySource::Services);
  entry->keyText = u"kept";
  BuildSearchText(*entry);
  EXPECT_EQ(entry->keyText, u"kept");
}

TEST_F(EntryCheckTest, UnknownSourceHasNoLabelInTheSearchText) {
  EntryPtr entry = CreateEntry(static_cast<EntrySource>(kSourceCount + 2));
  entry->name = u"X";
  BuildSearchText(*entry);
  EXPECT_EQ(entry->searchText, u"x\x0001\x0001\x0001\x0001");
}

}  // namespace
}  // namespace wisp
