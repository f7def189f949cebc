// wisp.exe as a user meets it: it opens its main window, closes on WM_CLOSE with exit code 0,
// and carries its icon and manifest.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wine/wisp_process.h"

namespace {

using wisp::wine::WispPath;
using wisp::wine::WispProcess;

constexpr DWORD kWindowWaitMs = 10000;
constexpr DWORD kExitWaitMs = 10000;

struct StartCase {
  const char* name;
  const wchar_t* arguments;
  const char* errors;  // what standard error holds
};

// The one optional argument (a Windows folder to analyse offline) must not stop the window; a
// folder that is rejected is reported on standard error until the program has its own dialog.
// Wine's own Windows folder has no System32\config\SOFTWARE, so it is no Windows folder here.
constexpr char kNotAWindowsFolder[] =
    "This folder is not a Windows folder: System32\\config\\SOFTWARE was not found.\r\n";
const StartCase kStartCases[] = {
    {"NoArguments", L"", ""},
    {"OfflineFolder", L"\"C:\\windows\"", kNotAWindowsFolder},
    {"MissingFolder", L"\"C:\\wisp-no-such-installation\\Windows\\\"", kNotAWindowsFolder},
};

class MainWindowTest : public testing::TestWithParam<StartCase> {};

TEST_P(MainWindowTest, OpensAsWispAndExitsWithZeroOnClose) {
  const std::wstring path = WispPath();
  ASSERT_FALSE(path.empty()) << "WISP_WISP must name wisp.exe";

  WispProcess wisp;
  ASSERT_TRUE(wisp.Start(path, GetParam().arguments)) << "CreateProcessW: " << GetLastError();
  HWND window = wisp.WaitForMainWindow(kWindowWaitMs);
  ASSERT_NE(window, nullptr) << "no Wisp.MainWindow within " << kWindowWaitMs << " ms"
                             << (wisp.WaitForExit(0) ? ", process exited" : "");

  wchar_t title[64] = {};
  GetWindowTextW(window, title, ARRAYSIZE(title));
  EXPECT_EQ(std::wstring(title), wisp::wine::ExpectedTitleStart());
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(GetParent(window), nullptr);
  RECT client = {};
  ASSERT_TRUE(GetClientRect(window, &client));
  EXPECT_GT(client.right, 0);
  EXPECT_GT(client.bottom, 0);

  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  ASSERT_TRUE(wisp.WaitForExit(kExitWaitMs)) << "still running " << kExitWaitMs
                                             << " ms after WM_CLOSE";
  EXPECT_EQ(wisp.ExitCode(), 0u);
  EXPECT_EQ(wisp.Errors(), GetParam().errors);
}

INSTANTIATE_TEST_SUITE_P(Starts, MainWindowTest, testing::ValuesIn(kStartCases),
                         [](const testing::TestParamInfo<StartCase>& info) {
                           return std::string(info.param.name);
                         });

// The executable's resources, read from the file without running it.
class WispResourcesTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::wstring path = WispPath();
    ASSERT_FALSE(path.empty()) << "WISP_WISP must name wisp.exe";
    module_ = LoadLibraryExW(path.c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "LoadLibraryExW: " << GetLastError();
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // The bytes of resource (type, id), empty when it is missing.
  std::string Resource(LPCWSTR type, WORD id) const {
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) return {};
    return std::string(static_cast<const char*>(data), SizeofResource(module_, found));
  }

  HMODULE module_ = nullptr;
};

TEST_F(WispResourcesTest, ManifestAsksForWhatTheWindowRelies) {
  const std::string manifest = Resource(RT_MANIFEST, 1);
  ASSERT_FALSE(manifest.empty()) << "no RT_MANIFEST resource 1";
  const char* required[] = {
      "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
      "requestedExecutionLevel level=\"asInvoker\"",
      ">PerMonitorV2",
      ">true/pm<",
      "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true<",
      "supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"",
  };
  for (const char* fragment : required) {
    SCOPED_TRACE(fragment);
    EXPECT_NE(manifest.find(fragment), std::string::npos);
  }
}

TEST_F(WispResourcesTest, IconOneLoadsAtSmallAndLargeSize) {
  ASSERT_FALSE(Resource(RT_GROUP_ICON, 1).empty()) << "no icon group 1";
  for (int size : {16, 32, 48, 256}) {
    SCOPED_TRACE(size);
    HICON icon = static_cast<HICON>(
        LoadImageW(module_, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr) << "LoadImageW: " << GetLastError();
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap = {};
    GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

}  // namespace
