#include "TestConvertor.h"

#include <utility>

#include "TestCompiler.h"
#include "TextLists.h"

#include <algorithm>
#include <cstdlib>

namespace testplugin {

TestConvertor::TestConvertor(ConvertorSettings settings, IZurozidoVavidare* compiler,
                             CallTrace& trace)
    : settings(std::move(settings)), compiler(compiler), trace(trace) {}

void TestConvertor::Release() {
  // The converter lives in the plug-in's static storage, so a second release is counted and
  // traced rather than being a double delete.
  const int count = ++releaseCount;
  trace.Write(settings.label + " Release count=" + std::to_string(count));
}

void TestConvertor::CheckAlive(const char* call) {
  if (releaseCount > 0) trace.Write(settings.label + " AfterRelease " + call);
}

void TestConvertor::Init(IConfig* runConfig, IRCLog* /*log*/, const char* exeFolder) {
  std::string tracePath;
  if (runConfig != nullptr && runConfig->GetKeyValue("test_trace", tracePath, ePriorityAny)) {
    trace.SetPath(tracePath);
  }
  CheckAlive("Init");
  std::string refused;
  refusedCompilers.clear();
  if (runConfig != nullptr && runConfig->GetKeyValue("test_no_compiler", refused, ePriorityAny)) {
    for (const std::string& number : SplitList(refused)) {
      refusedCompilers.push_back(std::atoi(number.c_str()));
    }
  }
  trace.Write(settings.label + " Init exeFolder=" + (exeFolder != nullptr ? exeFolder : "(null)"));
}

void TestConvertor::DeInit() {
  CheckAlive("DeInit");
  trace.Write(settings.label + " DeInit live=" + std::to_string(liveCompilers.load()));
}

ICompiler* TestConvertor::CreateCompiler() {
  CheckAlive("CreateCompiler");
  const int id = nextCompilerId++;
  if (std::find(refusedCompilers.begin(), refusedCompilers.end(), id) != refusedCompilers.end()) {
    trace.Write(settings.label + " CreateCompiler refused obj=" + std::to_string(id));
    return nullptr;
  }
  ++liveCompilers;
  trace.Write(settings.label + " CreateCompiler obj=" + std::to_string(id));
  return new TestCompiler(*this, id);
}

bool TestConvertor::SupportsMultiThreading() { return settings.multiThreading; }

int TestConvertor::GetNumPlatforms() {
  return settings.numPlatforms >= 0 ? settings.numPlatforms
                                    : static_cast<int>(settings.platforms.size());
}

PlatformIndex TestConvertor::GetPlatform(int index) {
  if (index < 0 || static_cast<size_t>(index) >= settings.platforms.size()) return ePlatformUnknown;
  return static_cast<PlatformIndex>(settings.platforms[static_cast<size_t>(index)]);
}

int TestConvertor::GetNumExt() {
  return settings.numExt >= 0 ? settings.numExt : static_cast<int>(settings.extensions.size());
}

const char* TestConvertor::GetExt(int index) {
  if (index < 0 || static_cast<size_t>(index) >= settings.extensions.size()) return "";
  return settings.extensions[static_cast<size_t>(index)].c_str();
}

uint32_t TestConvertor::GetTimestamp() { return settings.timestamp; }

bool TestConvertor::FirstOutOfMemory(const std::string& file) {
  std::lock_guard<std::mutex> lock(outOfMemoryMutex);
  return outOfMemoryDone.insert(file).second;
}

}  // namespace testplugin
