// The expansion of %NAME% references and the rewriting of stored paths into ordinary
// file-system paths, for the running system and for an offline installation.
#pragma once

#include "model/path_variables.h"
#include "util/text.h"

namespace wisp {

// Expands %NAME% references: from the process environment for the running system, from the
// installation's folders offline. Texts without % are returned as they are.
Text ExpandPathVariables(TextView text, const PathVariables& vars);

// Moves a path of the offline installation (C:\..., \SystemRoot\..., and the \\?\, \??\ and
// \\.\ forms of drive C:) into the folder through which the installation is reached. The . and
// .. of a C: path are applied before it is moved, as the installation's own system applies
// them (C:\..\x is C:\x), so it never leaves the installation. A path built on the
// installation's folder (%SystemRoot%\..\..\x expanded) has them applied inside it; one whose
// .. climbs out of that folder stays as it is, and IsOutsideInstallation tells it apart. A path
// already inside keeps its spelling unless it has such components. Identity for the running
// system.
Text MapOfflinePath(TextView path, const PathVariables& vars);

// Offline: whether `path` (after MapOfflinePath) lies outside the analysed installation: on
// another drive or volume, a device, or a network share. Such a path is never looked at on
// this machine, nor any server it names contacted. Relative paths are not outside. Always
// false for the running system.
bool IsOutsideInstallation(TextView path, const PathVariables& vars);

// Rewrites the kernel forms of service image paths (\SystemRoot\, \??\, system32\) into a
// command line that expansion and analysis understand.
Text NormalizeImagePath(TextView text);

// The running system's system folder, asked once of the installed platform and kept.
Text SystemDirectory();

}  // namespace wisp
