#include "layering/include_graph.h"

#include <sstream>

namespace wisp::test {

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

struct Include {
  char opening = 0;  // '"' or '<'; 0 when the line is no #include
  std::string name;
};

// The name of an #include line ("  #  include "x/y.h" // ..." or "#include <vector>").
Include ParseInclude(const std::string& line) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return {};
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return {};
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || (line[i] != '"' && line[i] != '<')) return {};
  const size_t end = line.find(line[i] == '"' ? '"' : '>', i + 1);
  if (end == std::string::npos) return {};
  return Include{line[i], line.substr(i + 1, end - i - 1)};
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool IncludeGraph::Parse(const std::string& table) {
  folders_.clear();
  reach_.clear();
  systemLayers_.clear();
  supportLayers_.clear();
  std::istringstream in(table);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> fields = Split(line, '|');
    if (fields.size() < 3 || fields.size() > 4 || fields[0].empty() || fields[1].empty()) {
      return false;
    }
    const std::string kind = fields.size() == 4 ? fields[3] : std::string();
    if (!kind.empty() && kind != "system" && kind != "support") return false;
    const std::string& name = fields[0];
    if (folders_.count(name) != 0) return false;
    std::set<std::string> reach = {name};
    for (const std::string& use : Split(fields[2], ';')) {
      if (use.empty()) continue;
      // Uses must name layers listed before: that keeps the table ordered and acyclic.
      const auto below = reach_.find(use);
      if (below == reach_.end()) return false;
      // The product never builds on the test support.
      if (kind != "support" && supportLayers_.count(use) != 0) return false;
      reach.insert(below->second.begin(), below->second.end());
    }
    folders_[name] = fields[1];
    if (kind == "system") systemLayers_.insert(name);
    if (kind == "support") supportLayers_.insert(name);
    reach_[name] = std::move(reach);
  }
  return !folders_.empty();
}

std::vector<std::string> IncludeGraph::SupportFolders() const {
  std::vector<std::string> folders;
  for (const std::string& layer : supportLayers_) folders.push_back(folders_.at(layer));
  return folders;
}

std::string IncludeGraph::LayerOf(const std::string& path) const {
  std::string best;
  size_t bestLength = 0;
  for (const auto& [name, folder] : folders_) {
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
        path[folder.size()] == '/' && folder.size() > bestLength) {
      best = name;
      bestLength = folder.size();
    }
  }
  return best;
}

bool IncludeGraph::Allows(const std::string& from, const std::string& to) const {
  const auto it = reach_.find(from);
  return it != reach_.end() && it->second.count(to) != 0;
}

std::vector<std::string> IncludeGraph::CheckFile(
    const std::string& path, const std::string& source,
    const std::function<bool(const std::string&)>& exists) const {
  std::vector<std::string> problems;
  const std::string layer = LayerOf(path);
  if (layer.empty()) {
    problems.push_back("src/" + path + ": lies in no layer's folder");
    return problems;
  }
  const std::string root = supportLayers_.count(layer) != 0 ? "tests/" : "src/";
  std::istringstream in(source);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const Include include = ParseInclude(line);
    if (include.opening == 0) continue;
    const std::string& included = include.name;
    const std::string where = root + path + ":" + std::to_string(number) + ": ";
    if (include.opening == '<') {
      if (EndsWith(included, ".h") && systemLayers_.count(layer) == 0) {
        problems.push_back(where + "layer " + layer + " includes the system header <" + included +
                           ">; only the system layers may");
      }
      continue;
    }
    if (!exists(included)) {
      problems.push_back(where + "includes " + included + ", which is no file of src/");
      continue;
    }
    const std::string target = LayerOf(included);
    if (!Allows(layer, target)) {
      problems.push_back(where + "layer " + layer + " includes " + included + " of layer " +
                         (target.empty() ? std::string("(none)") : target) +
                         ", which it does not use");
    }
  }
  return problems;
}

}  // namespace wisp::test
