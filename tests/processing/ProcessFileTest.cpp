#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CompilerFixture.h"
#include "NativePath.h"
#include "base/PathText.h"
#include "base/PathText.h"
#include "system/Disk.h"
#include "TemporaryFile.h"

namespace {

using Names = std::vector<std::string>;
using Keys = std::vector<std::pair<std::string, std::string>>;

const std::string kDashes(55, '-');

std::string ConvertLines(const std::string& path, const std::string& file) {
  return "  \n  " + kDashes + "\n  Path='" + path + "'\n  File='" + file + "'\n";
}

TEST(GetOutputPath, JoinsMasterFolderOutputFolderAndName) {
  ConvertContext context;
  context.outputFolder = "out/tex";
  context.outputFileName = "a.dds";
  EXPECT_EQ(context.GetOutputPath(), "out/tex" + NativePath("/a.dds"));

  context.masterFolder = "master/";
  context.outputFolder = "out/";
  EXPECT_EQ(context.GetOutputPath(), "master/out/a.dds");

  context.masterFolder.clear();
  context.outputFolder = "out/tex/";
  context.outputFileName.clear();
  EXPECT_EQ(context.GetOutputPath(), "out/tex/");
}

struct ContextCase {
  std::string name;
  std::string sourcePath;
  std::string targetRoot;
  std::string relativeFolder;
  Keys keys;
  // Expected context fields.
  std::string masterFolder;
  std::string effectiveFileName;
  std::string extension;
  std::string sourceFolder;
  std::string outputFolder;
  std::string outputPath;
  Names foldersMade;
};

class ProcessFileTest : public CompilerFixture {};

TEST_F(ProcessFileTest, FillsTheContextFieldByField) {
  const std::string here = RealDisk().CurrentFolder();
  ASSERT_FALSE(here.empty());
  const std::string absoluteSource =
      (here == "/" ? "" : here) + kNativeSeparator + "src/abs.tga";
  // Folders made relative to the current one come out with the native separator, as does a
  // separator the program appends; what the caller gave is kept.
  const auto n = NativePath;
  const std::vector<ContextCase> cases = {
      {"file at the top", "src/a.tga", "out/", "", {},
       "", "a.tga", "tga", n("src/"), n("out/"), n("out/a.dds"), {n("out/")}},
      {"file in a sub-folder", "src/sub/deep/B.TGA", "out/", n("sub/deep/"), {},
       "", "B.TGA", "tga", n("src/sub/deep/"), n("out/sub/deep/"), n("out/sub/deep/B.dds"),
       {n("out/"), n("out/sub/"), n("out/sub/deep/")}},
      {"no target root: output beside the source", "src/sub/a.tga", "src/", n("sub/"), {},
       "", "a.tga", "tga", n("src/sub/"), n("src/sub/"), n("src/sub/a.dds"), {}},
      {"current folder as source and target", "a.tga", "", "", {},
       "", "a.tga", "tga", "", "", "a.dds", {}},
      {"absolute source inside the current folder", absoluteSource, "out/", "", {},
       "", "abs.tga", "tga", n("src/"), n("out/"), n("out/abs.dds"), {n("out/")}},
      {"target root outside the current folder", "src/a.tga", "/rc-elsewhere/out/", "", {},
       "", "a.tga", "tga", n("src/"), "/rc-elsewhere/out/", "/rc-elsewhere/out/a.dds",
       {"/rc-elsewhere/", "/rc-elsewhere/out/"}},
      {"master folder gets a separator", "src/a.tga", "out/", "", {{"MasterFolder", "master"}},
       n("master/"), "a.tga", "tga", n("src/"), n("out/"), n("master/out/a.dds"),
       {n("master/"), n("master/out/")}},
      {"master folder with a slash", "src/a.tga", "out/", "", {{"masterfolder", "master/"}},
       "master/", "a.tga", "tga", n("src/"), n("out/"), "master/" + n("out/a.dds"),
       {"master/", "master/" + n("out/")}},
      {"master folder with a backslash", "src/a.tga", "out/", "", {{"MasterFolder", "m\\"}},
       "m\\", "a.tga", "tga", n("src/"), n("out/"), "m\\" + n("out/a.dds"),
       {"m\\", "m\\" + n("out/")}},
      {"overwritefilename", "src/a.tga", "out/", "", {{"overwritefilename", "renamed.tga"}},
       "", "renamed.tga", "tga", n("src/"), n("out/"), n("out/renamed.dds"), {n("out/")}},
      {"overwriteextension", "src/a.tga", "out/", "", {{"overwriteextension", "TIF"}},
       "", "a.tga", "tif", n("src/"), n("out/"), n("out/a.dds"), {n("out/")}},
  };
  CfgFile preset;
  CfgFile* presetFile = &preset;
  run.presets = presetFile;
  run.threadCount = 3;

  for (const ContextCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDisk caseFiles;
    caseFiles.AddFile(c.sourcePath);
    Config caseConfig;
    for (const auto& [key, value] : c.keys) {
      caseConfig.SetConfigKey(ePriorityCommandLine, key.c_str(), value.c_str());
    }
    RecordingConvertor caseConvertor;
    caseConvertor.outputs = &caseFiles;
    ICompiler* caseObject = caseConvertor.CreateCompiler();

    ASSERT_TRUE(ProcessOn(caseFiles, &caseConfig, c.sourcePath, c.targetRoot,
                                     c.relativeFolder, caseObject));

    const RecordingCompiler& recorded = *caseConvertor.compilers[0];
    ASSERT_EQ(recorded.files.size(), 1u);
    const ConvertContext& named = recorded.files[0].named;
    EXPECT_EQ(named.masterFolder, c.masterFolder);
    EXPECT_EQ(named.sourceFileName, GetFileName(c.sourcePath));
    EXPECT_EQ(named.effectiveFileName, c.effectiveFileName);
    EXPECT_EQ(named.extension, c.extension);
    EXPECT_EQ(named.outputFileName, "");
    EXPECT_EQ(named.sourceFolder, c.sourceFolder);
    EXPECT_EQ(named.zurozidoVavidare, static_cast<IZurozidoVavidare*>(&compiler));
    EXPECT_NE(named.config, nullptr);
    EXPECT_NE(named.config, static_cast<IConfig*>(&caseConfig));
    EXPECT_EQ(named.log, static_cast<IRCLog*>(&compiler.Log()));
    EXPECT_EQ(named.quiet, compiler.Log().IsQuiet());
    EXPECT_NE(named.localCfgFile, nullptr);
    EXPECT_NE(named.localCfgFile, static_cast<ICfgFile*>(presetFile));
    EXPECT_EQ(named.presetCfgFile, static_cast<ICfgFile*>(presetFile));
    EXPECT_EQ(named.platform, ePlatformPC);
    EXPECT_EQ(named.platformName, "PC");
    EXPECT_EQ(named.threadCount, 3);
    EXPECT_EQ(named.relativeFolder, c.relativeFolder);
    EXPECT_EQ(named.outputFolder, c.outputFolder);
    EXPECT_EQ(named.fileSizeStatistics, &fileSizes);

    ASSERT_TRUE(recorded.files[0].wasProcessed);
    EXPECT_EQ(recorded.files[0].processed.GetOutputPath(), c.outputPath);
    EXPECT_EQ(caseFiles.FoldersMade(), c.foldersMade);
  }
}

TEST_F(ProcessFileTest, EveryFileGetsAConfigurationOfItsOwn) {
  files.AddFile("src/a.tga");
  files.AddFile("src/b.tga");
  runConfig.SetConfigKey(ePriorityCommandLine, "shared", "1");
  std::vector<bool> sawShared;
  std::vector<bool> sawScratch;
  convertor.onProcess = [&](ConvertContext& context) {
    sawShared.push_back(context.config->HasKey("shared"));
    sawScratch.push_back(context.config->HasKey("scratch"));
    context.config->SetConfigKey(ePriorityCommandLine, "scratch", "1");
  };

  EXPECT_TRUE(Process("src/a.tga", "out/", ""));
  EXPECT_TRUE(Process("src/b.tga", "out/", ""));

  EXPECT_EQ(sawShared, (std::vector<bool>{true, true}));
  EXPECT_EQ(sawScratch, (std::vector<bool>{false, false}));
  EXPECT_FALSE(runConfig.HasKey("scratch"));
}

TEST_F(ProcessFileTest, LogsThePathAndFileBeforeConverting) {
  files.AddFile("src/a.tga");
  files.AddFile("src/sub/b.tga");

  EXPECT_TRUE(Process("src/a.tga", "out/", ""));
  EXPECT_TRUE(Process("src/sub/b.tga", "out/", NativePath("sub/")));

  EXPECT_EQ(ConsoleText(), ConvertLines("", "a.tga") + ConvertLines("sub", "b.tga"));
  EXPECT_EQ(Recorded().ProcessedNames(), (Names{"a.tga", "b.tga"}));
}

TEST_F(ProcessFileTest, AFailedConversionIsAnError) {
  files.AddFile("src/a.tga");
  convertor.failing = {"a.tga"};

  EXPECT_FALSE(Process("src/a.tga", "out/", ""));
  EXPECT_EQ(ConsoleText(), ConvertLines("", "a.tga") + "E: failed to convert file\n");
}

TEST_F(ProcessFileTest, NamesTheCurrentFileForTheWarningsLog) {
  files.AddFile("src/a.tga");
  FILE* warnings = OpenTemporaryFile();
  compiler.Log().SetLogFiles(nullptr, warnings, nullptr);
  convertor.onProcess = [](ConvertContext& context) { context.log->LogWarning("%s", "odd"); };

  EXPECT_TRUE(Process("src/a.tga", "out/", ""));

  std::fflush(warnings);
  std::rewind(warnings);
  char text[512] = {};
  const size_t got = std::fread(text, 1, sizeof(text) - 1, warnings);
  const std::string written(text, got);
  EXPECT_NE(written.find("src/a.tga"), std::string::npos) << written;
  EXPECT_NE(written.find("odd"), std::string::npos) << written;
  compiler.Log().CloseLogFiles();
}

TEST_F(ProcessFileTest, AMissingSourceFailsWithTheReason) {
  EXPECT_FALSE(Process("src/missing.tga", "out/", ""));
  EXPECT_EQ(ConsoleText(), "E: Cannot read src/missing.tga (not found); it is not converted\n");
  EXPECT_TRUE(Recorded().files.empty());
  EXPECT_TRUE(files.FoldersMade().empty());
}

TEST_F(ProcessFileTest, TheRuleIgnoreLeavesTheFileOutAsFailed) {
  files.AddFile("src/a.tga");
  runConfig.SetConfigKey(ePriorityCommonSection, "EXT_TGA", "ignore");

  EXPECT_FALSE(Process("src/a.tga", "out/", ""));
  EXPECT_EQ(ConsoleText(), "  Ignoring src/a.tga\n");
  EXPECT_TRUE(Recorded().files.empty());
}

TEST_F(ProcessFileTest, RuleValuesCompareWithCase) {
  for (const char* rule : {"Copy", "IGNORE", "copy ", "convert"}) {
    SCOPED_TRACE(rule);
    MemoryDisk caseFiles;
    caseFiles.AddFile("src/a.tga");
    Config caseConfig;
    caseConfig.SetConfigKey(ePriorityCommandLine, "ext_tga", rule);
    RecordingConvertor caseConvertor;
    caseConvertor.outputs = &caseFiles;

    EXPECT_TRUE(ProcessOn(caseFiles, &caseConfig, "src/a.tga", "out/", "",
                                     caseConvertor.CreateCompiler()));
    EXPECT_EQ(caseConvertor.compilers[0]->ProcessedNames(), Names{"a.tga"});
    EXPECT_TRUE(caseFiles.FilesCopied().empty());
  }
}

TEST_F(ProcessFileTest, OverwriteExtensionPicksTheRule) {
  files.AddFile("src/a.tga");
  runConfig.SetConfigKey(ePriorityCommandLine, "overwriteextension", "tif");
  runConfig.SetConfigKey(ePriorityCommandLine, "ext_tga", "ignore");
  runConfig.SetConfigKey(ePriorityCommandLine, "ext_tif", "copy");

  EXPECT_TRUE(Process("src/a.tga", "out/", ""));
  EXPECT_EQ(files.FilesCopied(),
            (std::vector<std::pair<std::string, std::string>>{{"src/a.tga", "out/a.tga"}}));
  EXPECT_TRUE(Recorded().files.empty());
}

TEST_F(ProcessFileTest, CopyOntoItselfDoesNothing) {
  files.AddFile("src/a.tga");
  runConfig.SetConfigKey(ePriorityCommandLine, "ext_tga", "copy");

  EXPECT_TRUE(Process("src/a.tga", "src/", ""));
  EXPECT_EQ(ConsoleText(), "");
  EXPECT_TRUE(files.FilesCopied().empty());
  EXPECT_TRUE(files.FoldersMade().empty());
  EXPECT_TRUE(Recorded().files.empty());
}

TEST_F(ProcessFileTest, CopyMakesTheMissingTargetFolder) {
  files.AddFile("src/sub/a.tga");
  runConfig.SetConfigKey(ePriorityCommandLine, "ext_tga", "copy");

  // The relative folder comes from the scan, with the native separator.
  EXPECT_TRUE(Process("src/sub/a.tga", "out/", NativePath("sub/")));
  const std::string destination = "out/" + NativePath("sub/a.tga");
  EXPECT_EQ(ConsoleText(), "  Copying src/sub/a.tga to " + destination + "\n");
  EXPECT_EQ(files.FoldersMade(), (Names{"out/", "out/" + NativePath("sub/")}));
  EXPECT_EQ(files.FilesCopied(),
            (std::vector<std::pair<std::string, std::string>>{{"src/sub/a.tga", destination}}));
  EXPECT_EQ(files.Stat("out/sub/a.tga").kind, FileKind::File);
  EXPECT_TRUE(Recorded().files.empty());
}

TEST_F(ProcessFileTest, ACopyThatFailsIsAnError) {
  files.AddFile("src/a.tga");
  files.FailCopies();
  runConfig.SetConfigKey(ePriorityCommandLine, "ext_tga", "copy");

  EXPECT_FALSE(Process("src/a.tga", "out/", ""));
  EXPECT_EQ(ConsoleText(),
            "  Copying src/a.tga to out/a.tga\nE: Copying src/a.tga to out/a.tga failed\n");
}

struct UpToDateCase {
  const char* name;
  uint32_t sourceTime;
  uint32_t outputTime;  // 0: no output yet
  const char* refresh;  // null: key absent
  bool converted;
};

TEST_F(ProcessFileTest, SkipsOnlyASourceOlderThanItsOutput) {
  const UpToDateCase cases[] = {
      {"older source", 100, 200, nullptr, false},
      {"equal times", 200, 200, nullptr, true},
      {"newer source", 300, 200, nullptr, true},
      {"no output", 100, 0, nullptr, true},
      {"refresh=0", 100, 200, "0", true},
      {"refresh without value", 100, 200, "", true},
      {"refresh=1", 100, 200, "1", true},
  };
  for (const UpToDateCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDisk caseFiles;
    caseFiles.AddFile("src/a.tga", c.sourceTime);
    if (c.outputTime != 0) caseFiles.AddFile("out/sub/a.dds", c.outputTime);
    Config caseConfig;
    if (c.refresh != nullptr) caseConfig.SetConfigKey(ePriorityCommonSection, "refresh", c.refresh);
    RecordingConvertor caseConvertor;
    caseConvertor.outputs = &caseFiles;
    const std::string before = ConsoleText();

    EXPECT_TRUE(ProcessOn(caseFiles, &caseConfig, "src/a.tga", "out/", NativePath("sub/"),
                          caseConvertor.CreateCompiler()));

    const RecordingCompiler& recorded = *caseConvertor.compilers[0];
    ASSERT_EQ(recorded.files.size(), 1u);  // named either way
    EXPECT_EQ(recorded.files[0].wasProcessed, c.converted);
    EXPECT_EQ(caseFiles.Stat("out/sub/").kind, FileKind::Folder);
    const std::string logged = ConsoleText().substr(before.size());
    EXPECT_EQ(logged, c.converted ? ConvertLines("sub", "a.tga")
                                  : "  Skipping src/a.tga: File is up to date\n");
  }
}

// The no-op pass is bound by looks at the disk: one at the source (existence and time together)
// and one at the output, nothing else.
TEST_F(ProcessFileTest, AnUpToDateFileLooksOnceAtTheSourceAndOnceAtTheOutput) {
  files.AddFile("src/sub/a.tga");
  files.Tick();
  files.AddFile("out/sub/a.dds");
  const MemoryDisk::LookCounts before = files.Looks();
  EXPECT_TRUE(Process("src/sub/a.tga", "out/", NativePath("sub/")));
  const MemoryDisk::LookCounts after = files.Looks();
  EXPECT_EQ(after.stat - before.stat, 2);
  EXPECT_FALSE(Recorded().files.at(0).wasProcessed);
  EXPECT_TRUE(files.FoldersMade().empty());
}

TEST_F(ProcessFileTest, ATouchedSourceIsConvertedAgain) {
  files.AddFile("src/a.tga");
  files.Tick();
  files.AddFile("out/a.dds");
  EXPECT_TRUE(Process("src/a.tga", "out/", ""));
  files.Tick();
  files.SetTimestamp("src/a.tga", files.Tick());
  EXPECT_TRUE(Process("src/a.tga", "out/", ""));

  EXPECT_EQ(Recorded().files.size(), 2u);
  EXPECT_EQ(Recorded().ProcessedNames(), Names{"a.tga"});
}

TEST_F(ProcessFileTest, AnExceptionFromTheCompileObjectPassesOut) {
  files.AddFile("src/a.tga");
  convertor.throwing = {"a.tga"};
  EXPECT_THROW(Process("src/a.tga", "out/", ""), std::runtime_error);

  // The compiler is still whole afterwards.
  convertor.throwing.clear();
  EXPECT_TRUE(Process("src/a.tga", "out/", ""));
}

}  // namespace
