#include "driver/StartUp.h"

#include <optional>
#include <string>

#include "base/AsciiCase.h"
#include "base/TaggedName.h"
#include "base/UrlText.h"
#include "config/CfgFile.h"
#include "config/Config.h"
#include "driver/CommandLine.h"
#include "driver/InfoRequest.h"
#include "driver/OptionCheck.h"
#include "driver/SettingsCheck.h"
#include "driver/ZurozidoVavidare.h"
#include "log/LogFolderLock.h"
#include "plugins/PluginLoader.h"
#include "processing/CompileRun.h"
#include "processing/Platforms.h"
#include "processing/PluginCallScope.h"
#include "stats/RunReport.h"
#include "stats/StatisticsReports.h"
#include "system/Console.h"
#include "system/MemoryArenas.h"
#include "system/Executable.h"

namespace {

constexpr const char* kErrorCaption = "ZurozidoVavidare Error";

struct OptionKey {
  const char* key;
  const char* help;
};

// Registration order; the usage text lists them in map order.
constexpr OptionKey kOptionKeys[] = {
    {"wait", "wait for key after running the application"},
    {"WX", "treat warning as errors"},
    {"recursive", "traverse input directory with sub folders"},
    {"refresh", "force recompilation of resources with up to date timestamp"},
    {"p", "to specify platform (PC,XBOX,PS2,GC,X360,PS3)"},
    {"statistics", "log statistics to rc_stats_* files"},
    {"quiet", "to suppress all printouts"},
    {"logfiles", "=1 to generate log files: rc_log*.log"},
    {"presetcfg", "to define the path to the presets e.g. \"rc_presets_pc.ini\""},
    {"targetroot", "to define the destination folder"},
    {"masterfolder", "to define the mastercd folder"},
    {"threads", "=N to use N threads (only supported for TIFF compilation)"},
    {"balance", "=1 to let worker threads take the next file from a shared queue"},
    {"record", "=1 to convert by a build record of what each output was made from, not by "
               "timestamps"},
    {"explain", "to log why each converted file is converted (with record=1)"},
    {"clean", "to delete the recorded outputs whose sources are gone (with record=1)"},
    {"n", "to list what would be converted, copied (and with /clean deleted) and do nothing"},
    {"shard", "=i/n to convert only shard i of n (0..n-1); =auto or =auto/n from Slurm or Kubernetes; hash:... splits by name"},
    {"cache", "=<http://host:port/prefix> or =<folder> to share conversions through a cache"},
    {"cachemode", "=read (never store) or =write (never fetch) the cache; =readwrite by default"},
    {"cacheauth", "=<file> of the cache's credentials: token=<t>, or user=<u> and password=<p>"},
    {"cacheca", "=<file> of the certificate authorities an https cache is checked against"},
    {"cachemax", "=<MB> or =<n>G: a folder cache's size, beyond which least recently used go"},
    {"logfolder", "=<dir> to write the log and statistics files there instead of beside rc"},
    {"summary", "=<file.json> to write a JSON report of the run (every file and its result)"},
    {"brief", "to show only warnings, errors and the summary on the console (all else: rc_log.log)"},
    {"watch", "to keep converting what changes after the run (=N: for N seconds); implies "
              "record=1"},
    {"events", "=<file> to append a JSON line for each file finished (a file or FIFO an engine "
               "can tail)"},
};

// The key "brief": absent or reading false (brief=0) keeps the whole console; without a value it
// is on.
bool BriefConsole(Config& config) {
  if (!config.HasKey("brief")) return false;
  bool brief = true;
  config.GetKeyValue("brief", brief, ePriorityAny);
  return brief;
}

void PrintVersionLine(ZurozidoVavidare& compiler) {
  const int32_t* version = compiler.FileVersion();
  compiler.Log().Log("ZurozidoVavidare Version %d.%d.%d", version[2], version[1], version[0]);
}

void PrintBanner(ZurozidoVavidare& compiler) {
  PrintVersionLine(compiler);
  compiler.Log().Log("%s", "================");
}

void LoadPlugins(ZurozidoVavidare& compiler) {
  compiler.Log().Log("%s", "Registering sub compilers (ZurozidoVavidare*.dll)");
  // A faulty call while a plug-in registers (no converter yet to name) names the plug-in file.
  std::optional<PluginCallScope> registering;
  LoadConvertorPlugins(compiler.Files(), compiler.ExeFolder(), &compiler,
                       [&compiler, &registering](const std::string& name) {
                         registering.reset();
                         if (!name.empty()) registering.emplace(compiler.Log(), name, "");
                         compiler.Extensions().SetRegisteringModule(name);
                         compiler.Extensions().SetLoadingPlugin(
                             name.empty() ? ConverterIdentity()
                                          : IdentifyPluginFile(compiler.Files(),
                                                               compiler.ExeFolder(), name));
                       },
                       [&compiler](SourceSetsEntry entry) {
                         compiler.Extensions().SetModuleSourceSets(entry);
                       });
}

// The usage text with the converters' keys too, without a run and without rc.ini.
int PrintHelp(ZurozidoVavidare& compiler) {
  LoadPlugins(compiler);
  compiler.UnregisterConvertors();
  compiler.Keys().PrintUsage(compiler.Log());
  return 0;
}

// The JSON report of /summary=<file.json>; false when it cannot be written.
bool WriteSummary(ZurozidoVavidare& compiler, Config& config, int argc, char** argv,
                  const RunContext& run, RunResult& result) {
  std::string path;
  if (!config.GetKeyValue("summary", path, ePriorityAny) || path.empty()) return true;
  // Shards of one farm run given one name write a report each (tools/rc_merge_stats.py joins them).
  path = TaggedName(path, run.logTag);
  RunReport report;
  // A password in a cache URL is no report's business.
  for (int i = 1; i < argc; ++i) report.commandLine.push_back(RedactUrlPasswords(argv[i]));
  report.platform = run.platformName;
  report.settingsFiles.push_back(compiler.ExeFolder() + "rc.ini");
  if (!result.presetFile.empty()) report.settingsFiles.push_back(result.presetFile);
  report.files = std::move(result.files);
  report.unreadableFolders = std::move(result.unreadableFolders);
  report.counts = result.counts;
  if (WriteRunReport(compiler.Files(), path, report)) return true;
  const std::string reason = compiler.Files().LastFailure();
  compiler.Log().LogError("Cannot write the summary %s", path.c_str());
  compiler.Log().Log("The summary %s cannot be written: %s",
                     compiler.Files().AbsolutePath(path).c_str(), reason.c_str());
  return false;
}

void EchoCommandLine(ZurozidoVavidare& compiler, int argc, char** argv) {
  if (argc < 2) return;
  compiler.Log().Log("%s", "CommandLine:");
  for (int i = 1; i < argc; ++i) {
    compiler.Log().Log("  '%s'", RedactUrlPasswords(argv[i]).c_str());
  }
  compiler.Log().Log("%s", "");
}

int FailStartUp(ZurozidoVavidare& compiler, const std::string& message) {
  compiler.Log().Log("%s", message.c_str());
  sys::ShowMessageBox(message.c_str(), kErrorCaption);
  return 1;
}

void WaitForKey(ZurozidoVavidare& compiler) {
  compiler.Log().Log("%s", "");
  compiler.Log().Log("%s", "                                              <RETURN>  (/wait was specified)");
  compiler.Log().Flush();
  sys::WaitForKey();
}

// A watch converts what the build record says a change affects: without the record it could not
// tell.
void ImplyRecordForWatch(ZurozidoVavidare& compiler, Config& config) {
  if (!config.HasKey("watch")) return;
  bool record = false;
  config.GetKeyValue("record", record, ePriorityAny);
  if (record) return;
  compiler.Log().Log("%s", "/watch converts by the build record: record=1 is implied");
  config.SetConfigKey(ePriorityCommandLine, "record", "1");
}

// rc.ini or a plug-in changed under a watch: the same command again (the watch's time left),
// which reads them anew.
int StartAgain(ZurozidoVavidare& compiler, int argc, char** argv, int secondsLeft) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool option = !argument.empty() && (argument[0] == '/' || argument[0] == '-');
    const size_t equals = argument.find('=');
    if (option && EqualNoCase(argument.substr(1, equals == std::string::npos ? equals : equals - 1),
                              "watch")) {
      continue;
    }
    arguments.push_back(argument);
  }
  arguments.push_back(secondsLeft > 0 ? "/watch=" + std::to_string(secondsLeft) : "/watch");
  // The new run recreates the log files and takes their lock: this process lets both go first.
  compiler.Log().CloseLogFiles();
  UnlockLogFolders();
  int status = 1;
  std::string reason;
  if (sys::RunAgain(arguments, status, reason)) return status;
  compiler.Log().LogError("Cannot start rc again: %s", reason.c_str());
  compiler.Log().Flush();
  return 1;
}

}  // namespace

int RunCompiler(int argc, char** argv) {
  // Before any thread: freed conversion buffers go back to the system, so the memory budget
  // bounds what the process holds.
  sys::LimitHeapArenas();
  ZurozidoVavidare compiler;
  Config config;
  config.SetKeyRegistry(&compiler.Keys());
  CommandLine commandLine;
  compiler.ReadVersionAndFolder();

  const InfoRequest info = FindInfoRequest(argc, argv);
  if (info == InfoRequest::Version) {
    PrintVersionLine(compiler);
    return 0;
  }
  PrintBanner(compiler);
  for (const OptionKey& option : kOptionKeys) compiler.Keys().Register(option.key, option.help);
  if (info == InfoRequest::Help) return PrintHelp(compiler);
  // Until the settings say whether the console is brief, the start-up listing waits.
  compiler.Log().HoldConsole();
  compiler.Log().Log("%s", "");
  EchoCommandLine(compiler, argc, argv);

  CfgFile settings(compiler.Files());
  if (!settings.Load((compiler.ExeFolder() + "rc.ini").c_str())) {
    return FailStartUp(compiler, "Resource compiler ini file ('rc.ini') is missing - check "
                                 "current working folder");
  }
  settings.CopySectionKeysToConfig(ePriorityCommonSection, "Common", &config);
  commandLine.Parse(argc, argv, &config);
  compiler.Log().SetBrief(BriefConsole(config));
  const bool haveArguments = argc > 1;

  std::string platformName;
  if (!config.GetKeyValue("p", platformName, ePriorityAny)) {
    compiler.Log().Log("%s", "Platform (/p) not specified, defaulting to PC.");
    compiler.Log().Log("%s", "");
    platformName = "PC";
    config.SetConfigKey(ePriorityCommandLine, "p", platformName.c_str());
  }
  // "/p" alone names no platform: said as for every option that needs a value.
  if (platformName.empty() && !CheckOptionValues(commandLine.Options(), compiler.Log())) return 1;
  const PlatformIndex platform = GetPlatformIndex(platformName.c_str());
  if (platform == ePlatformUnknown) {
    return FailStartUp(compiler, "Unknown platform " + platformName + " specified");
  }

  if (!CheckOptionValues(commandLine.Options(), compiler.Log())) return 1;

  LoadPlugins(compiler);
  compiler.Keys().Freeze();  // every file reads keys: from here on without a lock
  RunContext run(compiler.Log(), compiler.Files(), compiler.Stats(), compiler.Keys(), compiler);
  compiler.PrepareRun(run, platform);
  settings.CopySectionKeysToConfig(ePriorityPlatformSection, run.platformName.c_str(), &config);
  compiler.Log().SetQuiet(config.HasKey("quiet"));
  for (const char* section : {"Common", run.platformName.c_str()}) {
    WarnRulesThatDoNotApply(settings, compiler.ExeFolder() + "rc.ini", section, compiler.Log());
  }

  RunResult result;
  if (haveArguments) {
    ImplyRecordForWatch(compiler, config);
    result = CompileRun(run, compiler.Extensions(), &config, commandLine.FileSpecs());
    WriteStatisticsFiles(compiler.Stats(), compiler.Log(), compiler.Files(),
                         run.logFolder.empty() ? compiler.ExeFolder() : run.logFolder, run.logTag);
    if (!WriteSummary(compiler, config, argc, argv, run, result)) result.failed = true;
    // Every reader has read by now, the converters' own reads included. A typo's hint ends the
    // summary on a brief console too: hidden in the log, it would help nobody.
    compiler.Log().ShowInBrief(true);
    ReportUnusedOptions(commandLine.Options(), compiler.Keys(), compiler.Log());
    compiler.Log().ShowInBrief(false);
  }
  compiler.UnregisterConvertors();
  if (!compiler.Log().IsQuiet() && !haveArguments) compiler.Keys().PrintUsage(compiler.Log());
  if (config.HasKey("wait")) WaitForKey(compiler);
  compiler.Log().Flush();  // the end of the run: lines between converter calls were buffered
  if (result.restart) return StartAgain(compiler, argc, argv, result.restartSeconds);
  return result.failed ? 1 : 0;
}
