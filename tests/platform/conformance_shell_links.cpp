// Reading shortcut files back through the shell link object, as the Startup-folder source
// resolves them.
#include <vector>

#include "platform/conformance.h"
#include "platform/file_system.h"
#include "platform/shell_links.h"
#include "platform/vocabulary.h"
#include "startup/shortcut_structure.h"

namespace wisp::platform::conformance {

namespace {

// One text read through a link's GetPath-like method into the source's buffer size.
struct LinkText {
  int32_t result = 0;
  std::u16string text;
};

template <typename Method>
LinkText Read(ShellLink& link, Method method) {
  std::vector<char16_t> buffer(kShortcutTextCapacity, u'#');
  LinkText read;
  read.result = (link.*method)(buffer.data(), kShortcutTextCapacity);
  if (hresult::Succeeded(read.result)) read.text = buffer.data();
  return read;
}

}  // namespace

TEST_P(ShellLinksConformance, ReadsTargetArgumentsAndWorkingFolder) {
  ASSERT_TRUE(backend().MakeFolder(Scratch(u"Program Dir")));
  ASSERT_TRUE(backend().MakeFile(Scratch(u"Program Dir\\tool.exe"), attribute::kArchive));
  ASSERT_TRUE(backend().MakeShortcut(Scratch(u"Tool.lnk"), Scratch(u"Program Dir\\tool.exe"),
                                     u"--start \"a b\"", Scratch(u"Program Dir")));

  int32_t result = -1;
  std::unique_ptr<ShellLink> link = services().shellLinks->Load(Scratch(u"Tool.lnk"), &result);
  ASSERT_EQ(result, hresult::kOk);
  ASSERT_NE(link, nullptr);
  LinkText path = Read(*link, &ShellLink::GetRawPath);
  EXPECT_EQ(path.result, hresult::kOk);
  EXPECT_TRUE(SameIgnoringAsciiCase(path.text, Scratch(u"Program Dir\\tool.exe")))
      << Printable(path.text);
  LinkText arguments = Read(*link, &ShellLink::GetArguments);
  EXPECT_EQ(arguments.result, hresult::kOk);
  EXPECT_EQ(arguments.text, u"--start \"a b\"");
  LinkText folder = Read(*link, &ShellLink::GetWorkingDirectory);
  EXPECT_EQ(folder.result, hresult::kOk);
  EXPECT_TRUE(SameIgnoringAsciiCase(folder.text, Scratch(u"Program Dir")))
      << Printable(folder.text);
}

TEST_P(ShellLinksConformance, ShellItemHasNoPathButAParsingName) {
  ASSERT_TRUE(backend().MakeComputerShortcut(Scratch(u"Computer.lnk")));
  int32_t result = -1;
  std::unique_ptr<ShellLink> link =
      services().shellLinks->Load(Scratch(u"Computer.lnk"), &result);
  ASSERT_EQ(result, hresult::kOk);
  ASSERT_NE(link, nullptr);
  LinkText path = Read(*link, &ShellLink::GetRawPath);
  EXPECT_TRUE(path.result != hresult::kOk || path.text.empty())
      << "a virtual folder has no file-system path: " << path.result << " "
      << Printable(path.text);
  std::u16string name;
  EXPECT_EQ(link->GetTargetParsingName(&name), hresult::kOk);
  EXPECT_TRUE(SameIgnoringAsciiCase(name, u"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"))
      << Printable(name);
}

TEST_P(ShellLinksConformance, UnexpandedTargetIsKeptRaw) {
  if (backend().IsWine())
    GTEST_SKIP() << "Wine takes a %VARIABLE% target as a path relative to the current folder "
                    "and ignores the environment-string block of a .lnk";
  ASSERT_TRUE(backend().MakeShortcut(Scratch(u"Env.lnk"), u"%ProgramFiles%\\Tool\\tool.exe",
                                     u"", u""));
  int32_t result = -1;
  std::unique_ptr<ShellLink> link = services().shellLinks->Load(Scratch(u"Env.lnk"), &result);
  ASSERT_EQ(result, hresult::kOk);
  ASSERT_NE(link, nullptr);
  LinkText path = Read(*link, &ShellLink::GetRawPath);
  EXPECT_EQ(path.result, hresult::kOk);
  EXPECT_EQ(path.text, u"%ProgramFiles%\\Tool\\tool.exe");
}

// The shortcuts the shell writes are what the Startup-folder source checks before loading one:
// every part of each lies inside its file.
TEST_P(ShellLinksConformance, WrittenShortcutsHaveASoundLayout) {
  ASSERT_TRUE(backend().MakeFolder(Scratch(u"Program Dir")));
  ASSERT_TRUE(backend().MakeFile(Scratch(u"Program Dir\\tool.exe"), attribute::kArchive));
  ASSERT_TRUE(backend().MakeShortcut(Scratch(u"Tool.lnk"), Scratch(u"Program Dir\\tool.exe"),
                                     u"--start \"a b\"", Scratch(u"Program Dir")));
  ASSERT_TRUE(backend().MakeShortcut(Scratch(u"Bare.lnk"), Scratch(u"Program Dir\\tool.exe"),
                                     u"", u""));
  ASSERT_TRUE(backend().MakeComputerShortcut(Scratch(u"Computer.lnk")));
  for (const char16_t* name : {u"Tool.lnk", u"Bare.lnk", u"Computer.lnk"}) {
    SCOPED_TRACE(Printable(name));
    std::vector<uint8_t> bytes;
    ASSERT_EQ(services().files->ReadFileBytes(Scratch(name), kMaxShortcutBytes, &bytes),
              error::kSuccess);
    wisp::Text problem;
    EXPECT_EQ(CheckShortcutStructure(bytes, &problem), ShortcutLayout::Sound)
        << Printable(problem);
  }
}

TEST_P(ShellLinksConformance, LoadFailures) {
  ASSERT_TRUE(backend().MakeFileWithContents(Scratch(u"broken.lnk"), {'n', 'o', 't', 0}));
  ASSERT_TRUE(backend().MakeFolder(Scratch(u"folder.lnk")));
  struct Case {
    const char* label;
    std::u16string path;
    int32_t expected;  // 0: any failure
  };
  const Case cases[] = {
      {"missing file", Scratch(u"missing.lnk"), hresult::kFileNotFound},
      {"missing folder", Scratch(u"nofolder\\x.lnk"),
       static_cast<int32_t>(0x80070003u)},  // HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)
      {"not a shortcut", Scratch(u"broken.lnk"), 0},
      {"a folder", Scratch(u"folder.lnk"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int32_t result = hresult::kOk;
    std::unique_ptr<ShellLink> link = services().shellLinks->Load(c.path, &result);
    EXPECT_EQ(link, nullptr);
    EXPECT_FALSE(hresult::Succeeded(result)) << result;
    if (c.expected != 0) {
      EXPECT_EQ(result, c.expected);
    }
  }
}

}  // namespace wisp::platform::conformance
