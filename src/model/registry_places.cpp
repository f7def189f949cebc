/*
 * Holds one compile-time table with a row for each registry place and answers questions about a
 * source from it. Three helpers build most rows, so places with the same rights get the same flags
 * and refusal texts. A lookup turns the source's number into a row index, which works only while
 * the rows follow the order of EntrySource; a static_assert stops the build otherwise. The
 * permission, refusal, problem and root queries go through that lookup and choose their own answer
 * for sources that have no row.
 */
#include "model/registry_places.h"

#include <array>

namespace wisp {

namespace {

using S = EntrySource;
using H = PlaceHive;
using R = PlaceReader;

// The paths name no hive, so one constant can serve both a user row and a machine row; the row's
// hive field tells them apart.
constexpr TextView kPolicyRun = u"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run";
// The 32-bit view is spelled out as WOW6432Node in the path, so it is a separate place with its
// own source and row.
constexpr TextView kPolicyRun32 =
    u"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run";
constexpr TextView kWindows = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";
constexpr TextView kWinlogon = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
constexpr TextView kRunOnceEx = u"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx";
constexpr TextView kRunOnceEx32 = u"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx";
constexpr TextView kRunOnceSetup = u"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\Setup";
constexpr TextView kRunOnceSetup32 =
    u"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\Setup";
constexpr TextView kTerminalServerRun =
    u"System\\CurrentControlSet\\Control\\Terminal Server\\Install\\Software\\Microsoft\\Windows"
    u"\\CurrentVersion\\Run";
constexpr TextView kTerminalServerRunOnce =
    u"System\\CurrentControlSet\\Control\\Terminal Server\\Install\\Software\\Microsoft\\Windows"
    u"\\CurrentVersion\\Runonce";
constexpr TextView kTerminalServerRunOnceEx =
    u"System\\CurrentControlSet\\Control\\Terminal Server\\Install\\Software\\Microsoft\\Windows"
    u"\\CurrentVersion\\RunonceEx";
constexpr TextView kActiveSetup = u"Software\\Microsoft\\Active Setup\\Installed Components";
constexpr TextView kActiveSetup32 =
    u"Software\\WOW6432Node\\Microsoft\\Active Setup\\Installed Components";
constexpr TextView kDebugger =
    u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options";
constexpr TextView kDebugger32 =
    u"Software\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options";
// This is the key that holds the BootExecute value, not the value itself; the row's reader picks
// the value.
constexpr TextView kSessionManager = u"System\\CurrentControlSet\\Control\\Session Manager";

constexpr TextView kWinlogonRefusal =
    u"Winlogon values are how Windows logs on: they are never switched off or deleted here. "
    u"Open the key in Registry Editor to set the Windows default back.";
// DeleteOnly puts this text into each of its rows, so the RunOnce Setup places show it as well as
// RunOnceEx; keep the wording true for both.
constexpr TextView kRunOnceExRefusal =
    u"This entry runs once and is then removed by Windows: it can be deleted, not switched off.";
constexpr TextView kActiveSetupRefusal =
    u"Active Setup components are read-only here: Windows runs each once per user and version. "
    u"Open the key in Registry Editor to change it.";
constexpr TextView kBootExecuteRefusal =
    u"BootExecute programs are read-only here: Windows needs this value to start. Open the key "
    u"in Registry Editor to change it.";

// A place that is switched off and deleted like a Run value.
constexpr RegistryPlace RunLike(S source, TextView label, TextView category, H hive,
                                TextView path, R reader, bool userWritable) {
  // The flags run in the order canSwitchOff, canDelete, isProblem, userWritable. Both refusals
  // stay empty because both changes are allowed.
  return {source, label, category, hive, path, reader, true, true, false, userWritable, {}, {}};
}
// A place whose entries can only be deleted.
constexpr RegistryPlace DeleteOnly(S source, TextView label, TextView category, H hive,
                                   TextView path, R reader, bool userWritable) {
  // Only the switch-off refusal is filled; the delete refusal stays empty to match canDelete being
  // true.
  return {source, label, category, hive,  path, reader, false, true, false, userWritable,
          kRunOnceExRefusal, {}};
}
// Both changes are forbidden, and the one refusal text answers for switching off and for deleting.
// userWritable is fixed to false, even for the Winlogon row in the user's hive.
constexpr RegistryPlace ReadOnly(S source, TextView label, TextView category, H hive,
                                 TextView path, R reader, bool problem, TextView refusal) {
  return {source, label, category, hive, path, reader, false, false, problem, false, refusal,
          refusal};
}

// The array's size comes from the source numbers, so a surplus row does not compile. A missing row
// would leave a zeroed one at the end, which the order check below rejects. The two debugger rows
// are written out in full because no helper combines both change rights with isProblem.
constexpr std::array<RegistryPlace, kSourceCount - kFirstPlaceSource> kPlaces = {{
    // The policy keys belong to administrators, also the user's.
    RunLike(S::HkcuPolicyRun, u"HKCU Policies Run", u"Policies Run", H::User, kPolicyRun,
            R::Values, false),
    RunLike(S::HklmPolicyRun, u"HKLM Policies Run", u"Policies Run", H::Software, kPolicyRun,
            R::Values, false),
    RunLike(S::HklmPolicyRun32, u"HKLM Policies Run (32-bit)", u"Policies Run", H::Software,
            kPolicyRun32, R::Values, false),
    RunLike(S::HkcuWindowsLoadRun, u"HKCU Windows Load/Run", u"Windows Load/Run", H::User,
            kWindows, R::LoadAndRun, true),
    ReadOnly(S::HklmWinlogon, u"HKLM Winlogon", u"Winlogon", H::Software, kWinlogon,
             R::Winlogon, true, kWinlogonRefusal),
    ReadOnly(S::HkcuWinlogon, u"HKCU Winlogon", u"Winlogon", H::User, kWinlogon, R::Winlogon,
             true, kWinlogonRefusal),
    DeleteOnly(S::HklmRunOnceEx, u"HKLM RunOnceEx", u"RunOnceEx", H::Software, kRunOnceEx,
               R::NumberedSubkeys, false),
    DeleteOnly(S::HkcuRunOnceEx, u"HKCU RunOnceEx", u"RunOnceEx", H::User, kRunOnceEx,
               R::NumberedSubkeys, true),
    DeleteOnly(S::HklmRunOnceEx32, u"HKLM RunOnceEx (32-bit)", u"RunOnceEx", H::Software,
               kRunOnceEx32, R::NumberedSubkeys, false),
    DeleteOnly(S::HklmRunOnceSetup, u"HKLM RunOnce Setup", u"RunOnce Setup", H::Software,
               kRunOnceSetup, R::ValuesAndSubkeys, false),
    DeleteOnly(S::HkcuRunOnceSetup, u"HKCU RunOnce Setup", u"RunOnce Setup", H::User,
               kRunOnceSetup, R::ValuesAndSubkeys, true),
    DeleteOnly(S::HklmRunOnceSetup32, u"HKLM RunOnce Setup (32-bit)", u"RunOnce Setup",
               H::Software, kRunOnceSetup32, R::ValuesAndSubkeys, false),
    RunLike(S::TerminalServerRun, u"Terminal Server Run", u"Terminal Server Run", H::System,
            kTerminalServerRun, R::Values, false),
    RunLike(S::TerminalServerRunOnce, u"Terminal Server RunOnce", u"Terminal Server RunOnce",
            H::System, kTerminalServerRunOnce, R::Values, false),
    RunLike(S::TerminalServerRunOnceEx, u"Terminal Server RunOnceEx",
            u"Terminal Server RunOnceEx", H::System, kTerminalServerRunOnceEx,
            R::NumberedSubkeys, false),
    ReadOnly(S::HklmActiveSetup, u"Active Setup", u"Active Setup", H::Software, kActiveSetup,
             R::ActiveSetup, false, kActiveSetupRefusal),
    ReadOnly(S::HklmActiveSetup32, u"Active Setup (32-bit)", u"Active Setup", H::Software,
             kActiveSetup32, R::ActiveSetup, false, kActiveSetupRefusal),
    {S::HklmDebugger, u"Image File Execution Options", u"Debugger", H::Software, kDebugger,
     R::Debugger, true, true, true, false, {}, {}},
    {S::HklmDebugger32, u"Image File Execution Options (32-bit)", u"Debugger", H::Software,
     kDebugger32, R::Debugger, true, true, true, false, {}, {}},
    ReadOnly(S::BootExecute, u"BootExecute", u"BootExecute", H::System, kSessionManager,
             R::BootExecute, false, kBootExecuteRefusal),
}};

// Row i must carry source kFirstPlaceSource + i. With places starting at 10, row 0 must be source
// 10 and row 2 source 12; swapping two rows makes this false and fails the build, where a lookup
// would otherwise return another place's rights.
constexpr bool TableFollowsTheSources() {
  for (size_t i = 0; i < kPlaces.size(); ++i)
    if (static_cast<size_t>(kPlaces[i].source) != kFirstPlaceSource + i) return false;
  return true;
}
static_assert(TableFollowsTheSources(), "one row per place source, in source order");

}  // namespace

// The range check comes first because the subtraction is valid only for place sources. Source 12
// gives index 2, the 32-bit policy Run row. The row lives in static storage, so the pointer never
// expires.
const RegistryPlace* PlaceOf(EntrySource source) {
  if (!IsPlaceSource(source)) return nullptr;
  return &kPlaces[static_cast<size_t>(source) - kFirstPlaceSource];
}

const RegistryPlace* PlacesBegin() { return kPlaces.data(); }
// One past the last row, for use as a loop bound and not to be dereferenced.
const RegistryPlace* PlacesEnd() { return kPlaces.data() + kPlaces.size(); }

// A source without a row is allowed by default, so the Run keys answer true here; a place answers
// with its row's flag, false for RunOnceEx and Winlogon.
bool CanSwitchOffSource(EntrySource source) {
  if (!IsPlaceSource(source)) return true;
  const RegistryPlace* place = PlaceOf(source);
  return place != nullptr && place->canSwitchOff;
}

// Same default as switching off, but the flags differ: a RunOnceEx source gives true here and
// false there.
bool CanDeleteSource(EntrySource source) {
  if (!IsPlaceSource(source)) return true;
  const RegistryPlace* place = PlaceOf(source);
  return place != nullptr && place->canDelete;
}

// An empty text can mean that the row allows the change or that the source has no row.
TextView SwitchOffRefusal(EntrySource source) {
  const RegistryPlace* place = PlaceOf(source);
  return place != nullptr ? place->switchOffRefusal : TextView();
}

TextView DeleteRefusal(EntrySource source) {
  const RegistryPlace* place = PlaceOf(source);
  return place != nullptr ? place->deleteRefusal : TextView();
}

// Unlike the permission queries, a source without a row gives false here.
bool IsProblemPlace(EntrySource source) {
  const RegistryPlace* place = PlaceOf(source);
  return place != nullptr && place->isProblem;
}

// SOFTWARE and SYSTEM places share the local machine root, since their key paths already begin
// with the hive's name. A source without a row gets an empty key, so check for a place source
// before using the result.
platform::RegistryKey PlaceRoot(EntrySource source) {
  const RegistryPlace* place = PlaceOf(source);
  if (place == nullptr) return {};
  return place->hive == PlaceHive::User ? platform::kCurrentUser : platform::kLocalMachine;
}

}  // namespace wisp
