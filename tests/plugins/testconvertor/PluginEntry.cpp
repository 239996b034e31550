// Entry of the test converter plug-in. What it registers is read from the ini file named by the
// environment variable RC_TEST_PLUGIN_INI, section [<name>] (converter 0, and the plug-in's own
// keys) and [<name>.<i>] (converter i):
//   convertors=<n>       how many converters to register (default 1)
//   registerkeys=0       do not register the test_* keys
//   keys=<a,b>           further keys to register
//   trace=<path>         trace file from registration on (else test_trace of the run)
//   ext=<a,b> | none     extensions (default tst)
//   platforms=<1,2>      platform numbers, unchecked (default 1)
//   mt=0                 no multi-threading
//   twice=1              register the same converter object twice
//   timestamp=<n>        GetTimestamp's answer
//   numext=<n>           GetNumExt's answer, whatever the extensions (GetExt gives "" past them)
//   numplatforms=<n>     GetNumPlatforms's answer, likewise
//   nullconvertor=1      the plug-in first registers a null converter
//   nullkey=1            the plug-in registers a null key
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

#include "CallTrace.h"
#include "IZurozidoVavidare.h"
#include "IniSection.h"
#include "TestConvertor.h"
#include "TextLists.h"

#ifndef RC_TEST_PLUGIN_NAME
#define RC_TEST_PLUGIN_NAME "TestA"
#endif

namespace testplugin {

namespace {

struct KeyHelp {
  const char* key;
  const char* help;
};

const KeyHelp kTestKeys[] = {
    {"test_fail", "=<files> test converter: Process fails for these files"},
    {"test_oom_once", "=<files> test converter: out of memory once for these files"},
    {"test_oom_always", "=<files> test converter: out of memory for these files"},
    {"test_crash", "=<files> test converter: write through a null pointer"},
    {"test_throw", "=<files> test converter: throw an exception"},
    {"test_warn", "=<files> test converter: log a warning"},
    {"test_error", "=<files> test converter: log an error"},
    {"test_stats", "=1|<ini> test converter: report file sizes and dependencies"},
    {"test_cpu", "=<iterations> test converter: CPU-bound work per file"},
    {"test_sleep", "=<ms> test converter: sleep per file"},
    {"test_heavy", "=<suffixes> test converter: files ending so take the test_heavy_* times"},
    {"test_heavy_cpu", "=<iterations> test converter: CPU-bound work per heavy file"},
    {"test_heavy_sleep", "=<ms> test converter: sleep per heavy file"},
    {"test_read", "=<keys> test converter: log the values of these keys"},
    {"test_trace", "=<path> test converter: trace every call"},
    {"test_null", "=<calls> test converter: call the host with null texts"},
    {"test_null_twice", "=1 test converter: make the test_null calls twice"},
    {"test_unregister", "=<files> test converter: release the converters during the run"},
    {"test_no_output_name", "=<files> test converter: name no output file"},
    {"test_append_source", "=<files> test converter: append to the source while converting"},
    {"test_rewrite_source", "=<files> test converter: rewrite the source while converting"},
    {"test_stop", "=<files> test converter: raise test_stop_signal while converting"},
    {"test_stop_signal", "=<number> test converter: the signal test_stop raises"},
    {"test_no_compiler", "=<numbers> test converter: CreateCompiler gives no object"},
    {"test_no_output", "=<files> test converter: Process succeeds without writing the output"},
    {"test_oom_bytes", "=<files> test converter: allocate more than any machine has"},
};

// The plug-in's converters stay in static storage for the whole process: the compiler ends them
// with Release, and a converter registered twice must survive a second Release to report it.
std::deque<std::unique_ptr<TestConvertor>>& Convertors() {
  static std::deque<std::unique_ptr<TestConvertor>> convertors;
  return convertors;
}

CallTrace& Trace() {
  static CallTrace trace;
  return trace;
}

ConvertorSettings ReadConvertorSettings(const IniSection& ini, const std::string& label) {
  ConvertorSettings settings;
  settings.label = label;
  const std::string extensions = ini.Text("ext", "tst");
  if (ToLower(extensions) != "none") settings.extensions = SplitList(extensions);
  for (const std::string& platform : SplitList(ini.Text("platforms", "1"))) {
    settings.platforms.push_back(std::atoi(platform.c_str()));
  }
  settings.multiThreading = ini.Number("mt", 1) != 0;
  settings.timestamp = static_cast<uint32_t>(ini.Number("timestamp", 0));
  settings.numExt = ini.Number("numext", -1);
  settings.numPlatforms = ini.Number("numplatforms", -1);
  return settings;
}

std::string Describe(const ConvertorSettings& settings) {
  std::string text = " ext=";
  for (const std::string& extension : settings.extensions) text += extension + ",";
  text += " platforms=";
  for (int platform : settings.platforms) text += std::to_string(platform) + ",";
  text += settings.multiThreading ? " mt=1" : " mt=0";
  return text;
}

void RegisterKeys(IZurozidoVavidare* compiler, const IniSection& ini) {
  if (ini.Number("registerkeys", 1) != 0) {
    for (const KeyHelp& key : kTestKeys) compiler->RegisterKey(key.key, key.help);
  }
  if (ini.Number("nullkey", 0) != 0) compiler->RegisterKey(nullptr, "a key without a name");
  for (const std::string& key : SplitList(ini.Text("keys", ""))) {
    compiler->RegisterKey(key.c_str(), "key registered by the test converter");
  }
}

}  // namespace

}  // namespace testplugin

extern "C" __attribute__((visibility("default"))) void RegisterConvertors(
    IZurozidoVavidare* compiler) {
  using namespace testplugin;
  const char* iniVariable = std::getenv("RC_TEST_PLUGIN_INI");
  const std::string iniPath = iniVariable != nullptr ? iniVariable : "";
  const std::string name = RC_TEST_PLUGIN_NAME;
  const IniSection plugin(compiler, iniPath, name);
  Trace().SetPath(plugin.Text("trace", ""));
  RegisterKeys(compiler, plugin);
  if (plugin.Number("nullconvertor", 0) != 0) compiler->RegisterConvertor(nullptr);
  const int count = plugin.Number("convertors", 1);
  for (int i = 0; i < count; ++i) {
    const std::string label = i == 0 ? name : name + "." + std::to_string(i);
    const IniSection section = i == 0 ? plugin : IniSection(compiler, iniPath, label);
    const ConvertorSettings settings = ReadConvertorSettings(section, label);
    Trace().Write(label + " Register" + Describe(settings));
    Convertors().push_back(std::make_unique<TestConvertor>(settings, compiler, Trace()));
    TestConvertor* convertor = Convertors().back().get();
    compiler->RegisterConvertor(convertor);
    if (section.Number("twice", 0) != 0) compiler->RegisterConvertor(convertor);
  }
}
