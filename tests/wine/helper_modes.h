// Other processes for the Wine tests: the test program started again with a helper word runs
// that helper instead of the tests, so that a test can prove what another process does to the
// one under test (a clipboard held open elsewhere).
#pragma once

namespace wisp::wine {

// The word that makes the test program hold the clipboard: "--hold-clipboard HELD RELEASE"
// opens it with a window of its own, sets the named event HELD, waits (at most 20 s) for the
// named event RELEASE, then closes it. Exit code 0 when it held the clipboard, 1 when it could
// not, 2 when the events were not given.
inline constexpr char kHoldClipboardWord[] = "--hold-clipboard";

// True when argv names a helper, with `*exitCode` its result; false to run the tests.
bool RunHelperMode(int argc, char** argv, int* exitCode);

}  // namespace wisp::wine
