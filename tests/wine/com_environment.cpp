// The test process's main thread joins the multithreaded COM apartment, as the worker does,
// so that the COM-based backends can be called from any test.
#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

namespace {

class ComEnvironment final : public testing::Environment {
 public:
  void SetUp() override { initialized_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }
  void TearDown() override {
    if (initialized_) CoUninitialize();
  }

 private:
  bool initialized_ = false;
};

const testing::Environment* const kComEnvironment =
    testing::AddGlobalTestEnvironment(new ComEnvironment);

}  // namespace
