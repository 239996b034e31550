#include "StartUp.h"

#include <string>

#include "CfgFile.h"
#include "CommandLine.h"
#include "Config.h"
#include "Platforms.h"
#include "PluginLoader.h"
#include "System.h"
#include "ZurozidoVavidare.h"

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
};

void PrintBanner(ZurozidoVavidare& compiler) {
  const int32_t* version = compiler.FileVersion();
  compiler.Log("ZurozidoVavidare Version %d.%d.%d", version[2], version[1], version[0]);
  compiler.Log("%s", "================");
}

void EchoCommandLine(ZurozidoVavidare& compiler, int argc, char** argv) {
  if (argc < 2) return;
  compiler.Log("%s", "CommandLine:");
  for (int i = 1; i < argc; ++i) compiler.Log("  '%s'", argv[i]);
  compiler.Log("%s", "");
}

// The executable's path cut after its last separator or colon, then "/rc.ini".
std::string SettingsFilePath() {
  std::string path = os::ExecutablePath();
  const size_t cut = path.find_last_of("/:\\");
  if (cut != std::string::npos) path.erase(cut + 1);
  if (!path.empty() && path.back() != '/') {
    if (path.back() == '\\') {
      path.back() = '/';
    } else {
      path += '/';
    }
  }
  return path + "rc.ini";
}

int FailStartUp(ZurozidoVavidare& compiler, const std::string& message) {
  compiler.Log("%s", message.c_str());
  os::ShowMessageBox(message.c_str(), kErrorCaption);
  return 1;
}

void WaitForKey(ZurozidoVavidare& compiler) {
  compiler.Log("%s", "");
  compiler.Log("%s", "                                              <RETURN>  (/wait was specified)");
  os::WaitForKey();
}

}  // namespace

int RunCompiler(int argc, char** argv) {
  ZurozidoVavidare compiler;
  Config config;
  config.SetKeyRegistry(&compiler);
  CommandLine commandLine;
  compiler.ReadVersionAndFolder();

  PrintBanner(compiler);
  for (const OptionKey& option : kOptionKeys) compiler.RegisterKey(option.key, option.help);
  compiler.Log("%s", "");
  EchoCommandLine(compiler, argc, argv);

  CfgFile settings;
  if (!settings.Load(SettingsFilePath().c_str())) {
    return FailStartUp(compiler, "Resource compiler ini file ('rc.ini') is missing - check "
                                 "current working folder");
  }
  settings.CopySectionKeysToConfig(ePriorityCommonSection, "Common", &config);
  commandLine.Parse(argc, argv, &config);
  const bool haveArguments = argc > 1;

  std::string platformName;
  if (!config.GetKeyValue("p", platformName, ePriorityAny)) {
    compiler.Log("%s", "Platform (/p) not specified, defaulting to PC.");
    compiler.Log("%s", "");
    platformName = "PC";
    config.SetConfigKey(ePriorityCommandLine, "p", platformName.c_str());
  }
  const PlatformIndex platform = GetPlatformIndex(platformName.c_str());
  if (platform == ePlatformUnknown) {
    return FailStartUp(compiler, "Unknown platform " + platformName + " specified");
  }

  compiler.Log("%s", "Registering sub compilers (ZurozidoVavidare*.dll)");
  LoadConvertorPlugins(compiler.ExeFolder(), &compiler);
  settings.CopySectionKeysToConfig(ePriorityPlatformSection,
                                   compiler.GetPlatformSectionName(platform), &config);
  compiler.SetQuiet(config.HasKey("quiet"));

  if (haveArguments) {
    compiler.Compile(platform, &config, commandLine.FileSpec().c_str());
    compiler.WriteStatistics();
  }
  compiler.UnregisterConvertors();
  if (!compiler.IsQuiet() && !haveArguments) compiler.PrintUsage();
  if (config.HasKey("wait")) WaitForKey(compiler);
  return compiler.RunFailed() ? 1 : 0;
}
