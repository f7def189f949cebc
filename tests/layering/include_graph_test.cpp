// Holds the sources to the layers of the build: every #include "..." under src/ must name a
// file of the including file's own layer or of a layer it uses, directly or through others,
// and only the system layers include the system's headers.
// The layers and their uses come from the table the build writes (layers.txt), so the build's
// link graph and this check cannot drift apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "layering/include_graph.h"

namespace wisp::test {
namespace {

using Graph = IncludeGraph;

// The rules themselves, on a small table, so that a fault in the checker cannot pass silently.
Graph SmallGraph() {
  Graph graph;
  EXPECT_TRUE(graph.Parse("util|util|\n"
                          "platform|platform|util\n"
                          "platform_fake|platform/fake|platform\n"
                          "model|model|platform\n"
                          "analysis|analysis|model\n"
                          "ui|ui|analysis|system\n"));
  return graph;
}

TEST(IncludeGraphRules, FilesBelongToTheLayerOfTheirDeepestFolder) {
  const Graph graph = SmallGraph();
  EXPECT_EQ(graph.LayerOf("platform/fake/fake_system.cpp"), "platform_fake");
  EXPECT_EQ(graph.LayerOf("platform/win32/owner.h"), "platform");
  EXPECT_EQ(graph.LayerOf("model/entry.h"), "model");
  EXPECT_EQ(graph.LayerOf("modelling/x.h"), "");
  EXPECT_EQ(graph.LayerOf("stray.h"), "");
}

TEST(IncludeGraphRules, ALayerReachesItselfAndEverythingBelowIt) {
  const Graph graph = SmallGraph();
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  };
  const Case cases[] = {
      {"analysis", "analysis", true}, {"analysis", "model", true},
      {"analysis", "util", true},     {"ui", "util", true},
      {"model", "analysis", false},   {"util", "platform", false},
      {"platform", "platform_fake", false}, {"platform_fake", "model", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    EXPECT_EQ(graph.Allows(c.from, c.to), c.allowed);
  }
}

TEST(IncludeGraphRules, AnUpwardIncludeIsNamedWithFileAndLine) {
  const Graph graph = SmallGraph();
  const std::vector<std::string> known = {"model/entry.h", "analysis/command_line.h",
                                          "util/text.h"};
  const std::string source =
      "// model/entry.h\n"
      "#include <vector>\n"
      "#include \"util/text.h\"\n"
      "  #  include \"analysis/command_line.h\"  // upward\n"
      "#include \"missing/file.h\"\n"
      "#include <windows.h>\n";
  const std::vector<std::string> problems =
      graph.CheckFile("model/entry.h", source, [&](const std::string& path) {
        return std::find(known.begin(), known.end(), path) != known.end();
      });
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0],
            "src/model/entry.h:4: layer model includes analysis/command_line.h of layer analysis, "
            "which it does not use");
  EXPECT_EQ(problems[1], "src/model/entry.h:5: includes missing/file.h, which is no file of src/");
  EXPECT_EQ(problems[2],
            "src/model/entry.h:6: layer model includes the system header <windows.h>; only the "
            "system layers may");

  // The same system header is fine in a system layer.
  EXPECT_TRUE(graph.CheckFile("ui/main.cpp", "#include <windows.h>\n#include \"util/text.h\"\n",
                              [&](const std::string& path) {
                                return std::find(known.begin(), known.end(), path) != known.end();
                              })
                  .empty());
}

TEST(IncludeGraphRules, MalformedTablesAreRefused) {
  const char* tables[] = {
      "a|a|b\nb|b|a\n",    // a cycle: a uses a layer listed after it
      "a|a|nothing\n",      // an unknown layer
      "a|a|\na|b|\n",       // a layer twice
      "a||\n",              // no folder
      "a|a||windows\n",     // an unknown flag
      "",                   // no layer at all
  };
  for (const char* table : tables) {
    SCOPED_TRACE(table);
    Graph graph;
    EXPECT_FALSE(graph.Parse(table));
  }
}

// The real tree against the real table.
TEST(IncludeGraph, EveryIncludeUnderSrcFollowsTheLayers) {
#if defined(WISP_WINE_TESTS)
  GTEST_SKIP() << "reads the source tree by its Linux path; runs in the native builds";
#else
  std::ifstream tableFile(WISP_LAYER_TABLE);
  ASSERT_TRUE(tableFile) << "cannot read " << WISP_LAYER_TABLE;
  std::stringstream table;
  table << tableFile.rdbuf();
  Graph graph;
  ASSERT_TRUE(graph.Parse(table.str())) << table.str();

  namespace fs = std::filesystem;
  const fs::path root(WISP_SOURCE_DIR);
  std::set<std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    const std::string extension = it->path().extension().string();
    if (extension != ".h" && extension != ".cpp") continue;
    files.insert(fs::relative(it->path(), root, error).generic_string());
  }
  ASSERT_FALSE(error) << error.message();
  ASSERT_GT(files.size(), 50u);

  std::vector<std::string> problems;
  for (const std::string& file : files) {
    std::ifstream in(root / file);
    std::stringstream text;
    text << in.rdbuf();
    for (std::string& problem : graph.CheckFile(file, text.str(), [&](const std::string& path) {
           return files.count(path) != 0;
         })) {
      problems.push_back(std::move(problem));
    }
  }
  std::string all;
  for (const std::string& problem : problems) all += problem + "\n";
  EXPECT_TRUE(problems.empty()) << all;
#endif
}

}  // namespace
}  // namespace wisp::test
