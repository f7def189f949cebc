// Holds the sources to the layers of the build: every #include "..." under src/ and in the test
// support (tests/support/) must name a file of the including file's own layer or of a layer it
// uses, directly or through others, so the product never reaches the fake; and only the system
// layers include the system's headers.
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
                          "platform_fake|support/fake|platform|support\n"
                          "model|model|platform\n"
                          "analysis|analysis|model\n"
                          "ui|ui|analysis|system\n"));
  return graph;
}

TEST(IncludeGraphRules, FilesBelongToTheLayerOfTheirDeepestFolder) {
  const Graph graph = SmallGraph();
  EXPECT_EQ(graph.LayerOf("support/fake/fake_system.cpp"), "platform_fake");
  EXPECT_EQ(graph.LayerOf("platform/win32/handle_owners.h"), "platform");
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
      {"analysis", "platform_fake", false}, {"ui", "platform_fake", false},
      {"platform_fake", "util", true},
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

  // The product cannot reach the fake; the fake is named by its place under tests/.
  const std::vector<std::string> withFake = {"support/fake/fake_system.h", "util/text.h",
                                             "model/entry.h"};
  const auto inWithFake = [&](const std::string& path) {
    return std::find(withFake.begin(), withFake.end(), path) != withFake.end();
  };
  const std::vector<std::string> fromProduct = graph.CheckFile(
      "analysis/check.cpp", "#include \"support/fake/fake_system.h\"\n", inWithFake);
  ASSERT_EQ(fromProduct.size(), 1u);
  EXPECT_EQ(fromProduct[0],
            "src/analysis/check.cpp:1: layer analysis includes support/fake/fake_system.h of "
            "layer platform_fake, which it does not use");
  const std::vector<std::string> fromFake = graph.CheckFile(
      "support/fake/fake_files.cpp", "#include \"util/text.h\"\n#include \"model/entry.h\"\n",
      inWithFake);
  ASSERT_EQ(fromFake.size(), 1u);
  EXPECT_EQ(fromFake[0],
            "tests/support/fake/fake_files.cpp:2: layer platform_fake includes model/entry.h of "
            "layer model, which it does not use");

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
      "a|a|\nf|f|a|support\nb|b|f\n",  // the product using the test support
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

  // The test support, named as its files are included: relative to tests/.
  const fs::path supportRoot(WISP_SUPPORT_DIR);
  const std::vector<std::string> supportFolders = graph.SupportFolders();
  ASSERT_FALSE(supportFolders.empty());
  std::set<std::string> supportFiles;
  for (const std::string& folder : supportFolders) {
    for (fs::recursive_directory_iterator it(supportRoot / folder, error), end;
         !error && it != end; it.increment(error)) {
      if (!it->is_regular_file(error)) continue;
      const std::string extension = it->path().extension().string();
      if (extension != ".h" && extension != ".cpp") continue;
      supportFiles.insert(fs::relative(it->path(), supportRoot, error).generic_string());
    }
    ASSERT_FALSE(error) << folder << ": " << error.message();
  }
  ASSERT_GT(supportFiles.size(), 10u);

  const auto exists = [&](const std::string& path) {
    return files.count(path) != 0 || supportFiles.count(path) != 0;
  };
  std::vector<std::string> problems;
  const auto check = [&](const fs::path& base, const std::set<std::string>& names) {
    for (const std::string& file : names) {
      std::ifstream in(base / file);
      std::stringstream text;
      text << in.rdbuf();
      for (std::string& problem : graph.CheckFile(file, text.str(), exists)) {
        problems.push_back(std::move(problem));
      }
    }
  };
  check(root, files);
  check(supportRoot, supportFiles);
  std::string all;
  for (const std::string& problem : problems) all += problem + "\n";
  EXPECT_TRUE(problems.empty()) << all;
#endif
}

}  // namespace
}  // namespace wisp::test
