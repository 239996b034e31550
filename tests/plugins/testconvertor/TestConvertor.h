// A converter whose every choice comes from settings: the extensions and platforms it registers,
// whether it runs on several threads, and (through its compile objects) how each file fares.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "CallTrace.h"
#include "IZurozidoVavidare.h"

namespace testplugin {

struct ConvertorSettings {
  std::string label;                // names the converter in traces and outputs
  std::vector<std::string> extensions;
  std::vector<int> platforms;       // raw numbers: a test may ask for one outside 0-4
  bool multiThreading = true;
  uint32_t timestamp = 0;
  int numExt = -1;        // GetNumExt's answer when not negative
  int numPlatforms = -1;  // GetNumPlatforms's answer when not negative
};

class TestConvertor final : public IConvertor {
 public:
  TestConvertor(ConvertorSettings settings, IZurozidoVavidare* compiler, CallTrace& trace);
  ~TestConvertor() = default;

  void Release() override;
  void Init(IConfig* runConfig, IRCLog* log, const char* exeFolder) override;
  void DeInit() override;
  ICompiler* CreateCompiler() override;
  bool SupportsMultiThreading() override;
  int GetNumPlatforms() override;
  PlatformIndex GetPlatform(int index) override;
  int GetNumExt() override;
  const char* GetExt(int index) override;
  uint32_t GetTimestamp() override;

  const std::string& Label() const { return settings.label; }
  CallTrace& Trace() { return trace; }
  IZurozidoVavidare* Compiler() { return compiler; }
  /// True the first time it is asked for `file`: the file runs out of memory once only.
  bool FirstOutOfMemory(const std::string& file);
  /// Called by a compile object when it ends.
  void CompilerReleased() { --liveCompilers; }
  /// Traces "<label> AfterRelease <call>" when the compiler released this converter already: a
  /// call the compiler must never make, as a plug-in may have freed the converter by then.
  void CheckAlive(const char* call);

 private:
  ConvertorSettings settings;
  IZurozidoVavidare* compiler;
  CallTrace& trace;
  std::atomic<int> nextCompilerId{1};
  std::atomic<int> liveCompilers{0};
  std::atomic<int> releaseCount{0};
  std::vector<int> refusedCompilers;  // test_no_compiler: objects CreateCompiler refuses
  std::mutex outOfMemoryMutex;  // compile objects on several workers ask at once
  std::set<std::string> outOfMemoryDone;
};

}  // namespace testplugin
