// The console program's backend: the real offline loader and the real background scan.
#pragma once

#include "console/format/console_commands.h"

namespace wisp::console {

class Win32ConsoleBackend final : public ConsoleBackend {
 public:
  bool OpenOffline(const Text& folder, OfflineTargetRef* target, Text* rejection) override;
  // One refresh with the worker, carried on until every result has arrived. The calling
  // thread must be in a single-threaded COM apartment (shortcuts are resolved on it).
  int RunList(const ListOptions& options, const OfflineTargetRef& target, OutputStream& out,
              OutputStream& err) override;
  bool ReadInputFile(const Text& path, std::string* bytes, Text* problem) override;
};

}  // namespace wisp::console
