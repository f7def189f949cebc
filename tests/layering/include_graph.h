// The layer table of the build and the check of one source file's includes against it.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace wisp::test {

class IncludeGraph {
 public:
  // Lines "name|folder|use;use;...|kind" as the build writes them, bottom layer first. The last
  // field is "system" for layers that may include the system's headers, "support" for the test
  // support (its folder lies under tests/, not src/), else empty or absent. False when a line is
  // malformed, uses a layer not listed before it, or is of the product and uses test support.
  bool Parse(const std::string& table);

  // The folders of the test-support layers, relative to tests/.
  std::vector<std::string> SupportFolders() const;

  // The layer of a path relative to src/: the one whose folder is the path's deepest; empty
  // when no layer holds it.
  std::string LayerOf(const std::string& path) const;

  // True when `from` is `to` or uses it, directly or through other layers.
  bool Allows(const std::string& from, const std::string& to) const;

  // One text per #include "..." of `source` (the text of `path`) that names no file of src/
  // (`exists` says which do) or a file of a layer that `path`'s layer does not reach, and per
  // #include <....h> (a system header; the standard library's have no .h) outside the system
  // layers; each begins "src/<path>:<line>: " ("tests/<path>" in the test support). A file
  // outside every layer gives one text.
  std::vector<std::string> CheckFile(const std::string& path, const std::string& source,
                                     const std::function<bool(const std::string&)>& exists) const;

 private:
  std::map<std::string, std::string> folders_;           // layer -> folder
  std::map<std::string, std::set<std::string>> reach_;  // layer -> itself and all below
  std::set<std::string> systemLayers_;
  std::set<std::string> supportLayers_;
};

}  // namespace wisp::test
