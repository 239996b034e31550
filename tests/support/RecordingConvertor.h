// A converter for unit tests of the file loops: it records every call it gets, in order, and
// its compile objects record the contexts they see. Per source file name it can fail, throw
// std::bad_alloc a number of times, or throw another exception.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConvertContext.h"
#include "IConvertor.h"
#include "IZurozidoVavidare.h"
#include "system/Disk.h"

class RecordingConvertor;

// What a compile object saw of one file.
struct RecordedFile {
  ConvertContext named;      // as handed to NameOutputFile
  ConvertContext processed;  // as handed to Process (only when `wasProcessed`)
  bool wasProcessed = false;
  int threadNumber = -1;
};

class RecordingCompiler final : public ICompiler {
 public:
  RecordingCompiler(RecordingConvertor& owner, int number) : owner(owner), number(number) {}

  void Release() override;
  void NameOutputFile(ConvertContext& context) override;
  bool Process(ConvertContext& context) override;

  /// Source file names in the order they reached Process.
  std::vector<std::string> ProcessedNames() const {
    std::vector<std::string> names;
    for (const RecordedFile& file : files) {
      if (file.wasProcessed) names.push_back(file.named.sourceFileName);
    }
    return names;
  }

  RecordingConvertor& owner;
  const int number;  // 1 for the first one the converter made
  bool released = false;
  std::vector<RecordedFile> files;  // one compile object runs on one thread at a time
};

class RecordingConvertor final : public IConvertor {
 public:
  // Behaviour, set before the run.
  std::set<std::string> failing;               // Process returns false
  std::map<std::string, int> outOfMemory;      // Process throws std::bad_alloc this often
  std::set<std::string> throwing;              // Process throws std::runtime_error
  std::function<int()> threadNumber;           // read in Process, when set
  std::function<void(ConvertContext&)> onProcess;  // runs in Process, when set
  Disk* outputs = nullptr;  // where a successful Process writes its output, as a converter does

  void Release() override { Record("Release"); }
  void Init(IConfig* config, IRCLog* log, const char* folder) override {
    initConfig = config;
    initLog = log;
    exeFolder = folder;
    Record("Init");
  }
  void DeInit() override { Record("DeInit"); }
  ICompiler* CreateCompiler() override {
    std::lock_guard<std::mutex> lock(mutex);
    compilers.push_back(
        std::make_unique<RecordingCompiler>(*this, static_cast<int>(compilers.size()) + 1));
    calls.push_back("CreateCompiler " + std::to_string(compilers.size()));
    return compilers.back().get();
  }
  bool SupportsMultiThreading() override { return true; }
  int GetNumPlatforms() override { return 1; }
  PlatformIndex GetPlatform(int) override { return ePlatformPC; }
  int GetNumExt() override { return 1; }
  const char* GetExt(int) override { return "tga"; }
  uint32_t GetTimestamp() override { return 0; }

  void Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(call);
  }

  /// True while the file still has to run out of memory.
  bool TakeOutOfMemory(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = outOfMemory.find(name);
    if (found == outOfMemory.end() || found->second == 0) return false;
    --found->second;
    return true;
  }

  std::vector<std::string> calls;
  std::vector<std::unique_ptr<RecordingCompiler>> compilers;
  IConfig* initConfig = nullptr;
  IRCLog* initLog = nullptr;
  std::string exeFolder;
  std::mutex mutex;
};

inline void RecordingCompiler::Release() {
  released = true;
  owner.Record("Release " + std::to_string(number));
}

// The output is the effective name with the extension "dds".
inline void RecordingCompiler::NameOutputFile(ConvertContext& context) {
  files.push_back(RecordedFile{context, {}, false, -1});
  const std::string& name = context.effectiveFileName;
  context.outputFileName = name.substr(0, name.rfind('.')) + ".dds";
}

inline bool RecordingCompiler::Process(ConvertContext& context) {
  RecordedFile& file = files.back();
  file.processed = context;
  file.wasProcessed = true;
  if (owner.threadNumber) file.threadNumber = owner.threadNumber();
  const std::string& name = context.sourceFileName;
  if (owner.TakeOutOfMemory(name)) throw std::bad_alloc();
  if (owner.throwing.count(name) != 0) throw std::runtime_error("compile object broke on " + name);
  if (owner.onProcess) owner.onProcess(context);
  if (owner.failing.count(name) != 0) return false;
  if (owner.outputs != nullptr) owner.outputs->WriteFile(context.GetOutputPath(), "output of " + name);
  return true;
}
