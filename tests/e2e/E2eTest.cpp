#include "E2eTest.h"

namespace fs = std::filesystem;

void E2eTest::SetUpCompileRun(const std::string& pluginIni, const std::string& moreIni) {
  rc.WriteIni("[Common]\npresetcfg=presets.ini\n" + moreIni);
  rc.WriteFile(rc.BinDir() / "presets.ini", "[Normal]\nformat=raw\n");
  rc.AddPlugin("ZurozidoVavidareTestA.dll");
  if (!pluginIni.empty()) WritePluginIni(pluginIni);
}

void E2eTest::WritePluginIni(const std::string& text) {
  const fs::path ini = rc.WriteFile("plugin.ini", text);
  rc.SetEnv("RC_TEST_PLUGIN_INI", ini.string());
}

void E2eTest::WriteSources(const std::vector<std::string>& names) {
  for (const std::string& name : names) rc.WriteFile(Src(name), "source of " + name + "\n");
}

fs::path E2eTest::Src(const std::string& name) const {
  return name.empty() ? rc.Root() / "src" : rc.Root() / "src" / name;
}

std::string E2eTest::TracePath() const { return (rc.Root() / "trace.log").string(); }

std::string E2eTest::TraceOption() const { return "/test_trace=" + TracePath(); }

std::vector<std::string> E2eTest::Trace(const std::string& part) const {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(ReadFile(TracePath()))) {
    if (part.empty() || line.find(part) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

std::string TraceField(const std::string& line, const std::string& name) {
  const std::string key = " " + name + "=";
  const size_t start = line.find(key);
  if (start == std::string::npos) return "";
  const size_t begin = start + key.size();
  const size_t end = line.find(' ', begin);
  return line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

bool RanOnOneCore(const RcResult& result) {
  return result.out.find(" threads specified, clamping to 1.") != std::string::npos;
}
