#include <gtest/gtest.h>

#ifdef WISP_WINE_TESTS
#include "wine/helper_modes.h"
#endif

int main(int argc, char** argv) {
#ifdef WISP_WINE_TESTS
  // Started again by a test as another process: the helper runs instead of the tests.
  if (int code = 0; wisp::wine::RunHelperMode(argc, argv, &code)) return code;
#endif
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
