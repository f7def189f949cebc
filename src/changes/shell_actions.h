// The shell actions on an entry, and the settings they use. Main thread only.
#pragma once

#include <optional>

#include "model/entry.h"
#include "util/text.h"

namespace wisp::changes {

// The build's settings (CMake: WISP_SEARCH_BASE_ADDRESS, WISP_DONATION_PAGE_ADDRESS).
TextView SearchBaseAddress();
TextView DonationPageAddress();  // empty: the build has no donation page

// The address of the web search for the entry: its file name (else its name), encoded.
Text SearchAddress(const StartupEntry& entry);

// The full registry path of a Run value's key or of a service, as Registry Editor names it
// ("HKEY_LOCAL_MACHINE\..."); empty for an entry it cannot show, and during an offline
// analysis.
Text RegistryKeyPath(const StartupEntry& entry, bool offline);

// What "LastKey" becomes for `keyPath`, from what it holds now (nullopt when it cannot be
// read): the root-node name that Registry Editor stored before the first "\HKEY_", none when
// it stored a bare "HKEY_" path, else "Computer".
Text RegistryEditorLastKey(const std::optional<Text>& stored, TextView keyPath);

inline constexpr char16_t kRegistryEditorKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit";
inline constexpr char16_t kRegistryEditorClass[] = u"RegEdit_RegEdit";

}  // namespace wisp::changes
