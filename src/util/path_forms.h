// Two rules of the system's path handling that decide what a path names before anything is
// opened: forward slashes are separators, and a name such as CON is a device, not a file.
// Pure text rules; nothing here calls the system.
#pragma once

#include "util/text.h"

namespace wisp {

// The path as the system reads it, with every '/' turned into '\'. A path that begins with
// \\?\ or \??\ is handed to the system as it is, slashes included (in such a path '/' is an
// ordinary character), so it comes back unchanged; normalise before adding such a prefix. No
// other path is turned into one that begins with \??\ (its slashes there stay).
Text NormalizeSeparators(TextView path);

// True when `path` names a device rather than a file, so that opening it could wait for input
// or act on hardware:
// - its last component is a DOS device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with
//   the superscript digits 1 to 3 as well, CONIN$ and CONOUT$; case ignored), with or without
//   an extension, a stream name or trailing blanks, in any folder, or as a drive-relative name;
// - it begins with \\.\ (the device namespace), except \\.\X:\... which names a file on X:
//   and \\.\UNC\server\share\... which names a network file;
// - it begins with \\?\ or \??\ and its first component is a DOS device name as it stands.
// A network path (\\server\share\...) is never a device by its name.
bool IsDevicePath(TextView path);

// What keeps the system's ordinary path handling from reaching the file that a path spells out,
// so that opening, moving or deleting it by that path acts on something else or fails:
enum class PathReservation : uint8_t {
  None,
  // The last component is a DOS device name as IsDevicePath reads it (NUL, CON.txt, COM1 .lnk,
  // LPT3): the path opens the device.
  DeviceName,
  // A component ends in a dot, or the last one in a blank ("tool.", "run ", "old.\x"): the
  // system drops them and reaches another name. Components of dots only are left alone.
  TrailingDotOrBlank,
};
// The reservation of `path` and, in `*part`, what is at fault: the device name, or the
// component with its dot or blank. A literal path (\\?\, \??\) is taken as it stands: None.
PathReservation ReservedPathPart(TextView path, Text* part);

// The ordinary form of a literal path that has one: \\?\X:\... and \??\X:\... give X:\...,
// \\?\UNC\server\... gives \\server\...; any other path comes back as it is.
Text OrdinaryForm(TextView path);

}  // namespace wisp
