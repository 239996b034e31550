// Every fenced example of the README and the converter guide, run as written. A marker line
// before each block says what it is:
//   <!-- example: file <path> -->   the block is written to <path>
//   <!-- example: run -->           each line is a shell command; each must end with status 0
//   <!-- example-output: <text> --> (after a run block) the run's output holds <text>
//   <!-- example: compile -->       a command building a converter from the guide's mine.cpp
//   <!-- example: synopsis -->      the command line's shape, which the usage text must give
//   <!-- example: setup -->         a set-up command: bash tools/<script>.sh, which must exist
//                                   and parse (it builds the tree this test runs in, so it is
//                                   run by the build itself, not here)
// The commands run in a fresh folder laid out like the source tree after a build: build/bin/
// with rc, the texture converter and the example settings, build/example-assets/, include/.
#ifndef _WIN32

#include <algorithm>
#include <cstdlib>

#include "E2eTest.h"

namespace fs = std::filesystem;

namespace {

struct Example {
  std::string kind;      // file, run, compile, synopsis, setup
  std::string argument;  // the path of a file block
  std::vector<std::string> lines;
  std::vector<std::string> outputs;  // texts the run's output must hold
  int line = 0;                      // where the block starts, for the messages
};

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// The marked blocks of a Markdown text; a fenced block without a marker is an error.
std::vector<Example> ReadExamples(const std::string& document) {
  const std::vector<std::string> lines = Lines(document);
  std::vector<Example> examples;
  std::string marker;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Blocks inside a list are indented; their lines lose the fence's indentation.
    const size_t indent = lines[i].find_first_not_of(' ');
    const std::string line = indent == std::string::npos ? "" : lines[i].substr(indent);
    if (line.rfind("<!-- example: ", 0) == 0) {
      marker = Trimmed(line.substr(14, line.rfind("-->") - 14));
      continue;
    }
    if (line.rfind("<!-- example-output: ", 0) == 0) {
      EXPECT_FALSE(examples.empty()) << "an output line before any example, line " << i + 1;
      if (!examples.empty()) {
        examples.back().outputs.push_back(Trimmed(line.substr(21, line.rfind("-->") - 21)));
      }
      continue;
    }
    if (line.rfind("```", 0) != 0) continue;
    Example example;
    example.line = static_cast<int>(i) + 1;
    EXPECT_FALSE(marker.empty()) << "a fenced block without an example marker, line " << i + 1;
    const size_t space = marker.find(' ');
    example.kind = marker.substr(0, space);
    if (space != std::string::npos) example.argument = marker.substr(space + 1);
    marker.clear();
    for (++i; i < lines.size() && Trimmed(lines[i]).rfind("```", 0) != 0; ++i) {
      const size_t own = std::min(indent, lines[i].find_first_not_of(' '));
      example.lines.push_back(own >= lines[i].size() ? std::string() : lines[i].substr(own));
    }
    examples.push_back(example);
  }
  return examples;
}

// Copies of what a build leaves in the source tree, so commands run as the guide writes them.
void LayOutBuiltTree(const fs::path& root) {
  const fs::path bin = root / "build" / "bin";
  fs::create_directories(bin);
  for (const char* name : {"rc", "ZurozidoVavidareTexture.dll", "rc-mesh-import", "rc.ini", "rc_presets.ini"}) {
    fs::copy_file(fs::path(RC_BIN_DIR) / name, bin / name);
  }
  fs::copy(fs::path(RC_BIN_DIR).parent_path() / "example-assets", root / "build" / "example-assets",
           fs::copy_options::recursive);
  fs::copy(fs::path(RC_SOURCE_DIR) / "include", root / "include", fs::copy_options::recursive);
  fs::copy_file(fs::path(RC_SOURCE_DIR) / "tests/plugins/minimal/minimal.cpp", root / "mine.cpp");
}

// Runs one command line with sh in `root`; returns its status, its output in `output`.
int RunCommand(const fs::path& root, const std::string& command, std::string& output) {
  const fs::path outFile = root / ".example_output";
  const std::string shell = "cd " + ShellQuote(root.string()) + " && (" + command + ") >" +
                            ShellQuote(outFile.string()) + " 2>&1 </dev/null";
  const int status = std::system(shell.c_str());
  output = ReadFile(outFile);
  fs::remove(outFile);
  return status;
}

void RunExamples(const std::string& documentPath) {
  const std::string document = ReadFile(documentPath);
  ASSERT_FALSE(document.empty()) << documentPath;
  const std::vector<Example> examples = ReadExamples(document);
  ASSERT_FALSE(examples.empty());
  RcRunner scratch;  // a fresh folder, removed afterwards
  const fs::path root = scratch.Root() / "tree";
  LayOutBuiltTree(root);
  for (const Example& example : examples) {
    SCOPED_TRACE(documentPath + ":" + std::to_string(example.line));
    if (example.kind == "file") {
      ASSERT_FALSE(example.argument.empty());
      WriteTextFile(root / example.argument, Join(example.lines));
    } else if (example.kind == "run" || example.kind == "compile") {
      std::string all;
      for (const std::string& command : example.lines) {
        if (Trimmed(command).empty() || Trimmed(command)[0] == '#') continue;
        std::string output;
        EXPECT_EQ(0, RunCommand(root, command, output)) << command << "\n" << output;
        all += output;
      }
      for (const std::string& text : example.outputs) {
        EXPECT_NE(std::string::npos, all.find(text)) << text << "\n" << all;
      }
      EXPECT_TRUE(example.kind != "compile" || fs::exists(root / "ZurozidoVavidareMine.dll"));
    } else if (example.kind == "synopsis") {
      ASSERT_EQ(1u, example.lines.size());
      std::string output;
      EXPECT_EQ(0, RunCommand(root, "build/bin/rc --help", output)) << output;
      // The usage text names the same parts in the same order.
      EXPECT_EQ(0u, example.lines[0].rfind("rc <filespec> /p=<Platform> [/key=value]", 0));
      EXPECT_NE(std::string::npos, output.find("Usage: RC filespec /p=<Platform> [/Key1=Value1]"));
    } else if (example.kind == "setup") {
      for (const std::string& command : example.lines) {
        const std::string text = Trimmed(command.substr(0, command.find('#')));
        ASSERT_EQ(0u, text.rfind("bash tools/", 0)) << command;
        const std::string script = text.substr(5, text.find(' ', 5) - 5);
        const fs::path path = fs::path(RC_SOURCE_DIR) / script;
        ASSERT_TRUE(fs::exists(path)) << script;
        const std::string check = "bash -n " + ShellQuote(path.string());
        EXPECT_EQ(0, std::system(check.c_str())) << script;
      }
    } else {
      ADD_FAILURE() << "unknown example kind '" << example.kind << "'";
    }
  }
}

TEST(DocExamplesTest, EveryExampleOfTheReadmeRuns) { RunExamples(RC_SOURCE_DIR "/README.md"); }

TEST(DocExamplesTest, EveryExampleOfTheTextureGuideRuns) {
  RunExamples(RC_SOURCE_DIR "/converters/texture/README.md");
}

// The README gives exactly the two set-up commands and the Windows one.
TEST(DocExamplesTest, TheReadmeGivesTheThreeSetUpCommands) {
  std::vector<std::string> commands;
  for (const Example& example : ReadExamples(ReadFile(RC_SOURCE_DIR "/README.md"))) {
    if (example.kind != "setup") continue;
    for (const std::string& line : example.lines) {
      commands.push_back(Trimmed(line.substr(0, line.find('#'))));
    }
  }
  EXPECT_EQ(Join({"bash tools/example.sh", "bash tools/test.sh",
                  "bash tools/test-windows.sh build-windows"}),
            Join(commands));
}

}  // namespace

#endif
