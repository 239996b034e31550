#include "TestConvertor.h"

#include <utility>

#include "TestCompiler.h"

namespace testplugin {

TestConvertor::TestConvertor(ConvertorSettings settings, IZurozidoVavidare* compiler,
                             CallTrace& trace)
    : settings(std::move(settings)), compiler(compiler), trace(trace) {}

void TestConvertor::Release() {
  // The converter lives in the plug-in's static storage, so a second release is counted and
  // traced rather than being a double delete.
  ++releaseCount;
  trace.Write(settings.label + " Release count=" + std::to_string(releaseCount));
}

void TestConvertor::Init(IConfig* runConfig, IRCLog* /*log*/, const char* exeFolder) {
  std::string tracePath;
  if (runConfig != nullptr && runConfig->GetKeyValue("test_trace", tracePath, ePriorityAny)) {
    trace.SetPath(tracePath);
  }
  trace.Write(settings.label + " Init exeFolder=" + (exeFolder != nullptr ? exeFolder : "(null)"));
}

void TestConvertor::DeInit() {
  trace.Write(settings.label + " DeInit live=" + std::to_string(liveCompilers.load()));
}

ICompiler* TestConvertor::CreateCompiler() {
  const int id = nextCompilerId++;
  ++liveCompilers;
  trace.Write(settings.label + " CreateCompiler obj=" + std::to_string(id));
  return new TestCompiler(*this, id);
}

bool TestConvertor::SupportsMultiThreading() { return settings.multiThreading; }

int TestConvertor::GetNumPlatforms() { return static_cast<int>(settings.platforms.size()); }

PlatformIndex TestConvertor::GetPlatform(int index) {
  if (index < 0 || index >= GetNumPlatforms()) return ePlatformUnknown;
  return static_cast<PlatformIndex>(settings.platforms[static_cast<size_t>(index)]);
}

int TestConvertor::GetNumExt() { return static_cast<int>(settings.extensions.size()); }

const char* TestConvertor::GetExt(int index) {
  if (index < 0 || index >= GetNumExt()) return "";
  return settings.extensions[static_cast<size_t>(index)].c_str();
}

uint32_t TestConvertor::GetTimestamp() { return settings.timestamp; }

bool TestConvertor::FirstOutOfMemory(const std::string& file) {
  std::lock_guard<std::mutex> lock(outOfMemoryMutex);
  return outOfMemoryDone.insert(file).second;
}

}  // namespace testplugin
