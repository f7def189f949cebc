// <windows.h> maps names such as GetFileAttributes to their W functions with macros, which
// would also rename the methods of the platform interfaces. Include this after <windows.h> in
// any file that names those methods; call the system through the explicit W names.
#pragma once

#undef ExpandEnvironmentStrings
#undef GetFileAttributes
#undef SearchPath
#undef GetDriveType
#undef GetSystemDirectory
#undef GetSystemWindowsDirectory
#undef GetFullPathName
#undef SetEnvironmentVariable
#undef SetCurrentDirectory
#undef CreateFile
#undef PostMessage
// Those of the writes and launches.
#undef DeleteFile
#undef SetFileAttributes
#undef ShellExecute
#undef ShellExecuteEx
#undef GetModuleFileName
#undef GetUserName
