#include "TestCompiler.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <thread>

#include "IZurozidoVavidare.h"
#include "IniSection.h"
#include "TestConvertor.h"
#include "TextLists.h"

// The host's heap, exported by the rc executable; resolved when the plug-in is loaded.
extern "C" {
void* QelMalloc(size_t size);
void* QelRealloc(void* block, size_t newSize);
void* QelReallocSize(void* block, size_t oldSize, size_t newSize);
void QelFree(void* block);
void QelFreeSize(void* block, ...);
}

namespace testplugin {

namespace {

std::string RunKey(ConvertContext& context, const char* key) {
  std::string value;
  if (context.config != nullptr) context.config->GetKeyValue(key, value, ePriorityAny);
  return value;
}

std::string FileOf(const ConvertContext& context) {
  return context.relativeFolder + context.sourceFileName;
}

std::string SourcePath(const ConvertContext& context) {
  return context.sourceFolder + context.sourceFileName;
}

std::string ReplaceExtension(const std::string& name, const char* extension) {
  const size_t dot = name.find_last_of('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + extension;
}

// A real access violation, also in sanitizer builds (whose null check would end the process
// before the signal does).
// The pointer is read at run time, so the compiler cannot drop the write as undefined.
__attribute__((noinline, no_sanitize("undefined"))) void WriteThroughNull() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

// Reads a whole file into a block of the host's heap, grown as it fills.
char* ReadWithHostHeap(IZurozidoVavidare* compiler, const std::string& path, size_t& size) {
  size = 0;
  FILE* file = compiler->OpenFile(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  size_t capacity = 16;
  char* block = static_cast<char*>(QelMalloc(capacity));
  bool grownBySize = false;
  while (block != nullptr) {
    size += std::fread(block + size, 1, capacity - size, file);
    if (size < capacity) break;
    const size_t newCapacity = capacity * 2;
    block = static_cast<char*>(grownBySize ? QelRealloc(block, newCapacity)
                                           : QelReallocSize(block, capacity, newCapacity));
    grownBySize = !grownBySize;
    capacity = newCapacity;
  }
  std::fclose(file);
  return block;
}

}  // namespace

TestCompiler::TestCompiler(TestConvertor& owner, int id) : owner(owner), id(id) {}

void TestCompiler::Release() {
  owner.Trace().Write(owner.Label() + " CompilerRelease obj=" + std::to_string(id));
  owner.CompilerReleased();
  delete this;
}

std::string TestCompiler::TraceHead(const char* call, const ConvertContext& context) const {
  return owner.Label() + " " + call + " obj=" + std::to_string(id) + " file=" + FileOf(context);
}

void TestCompiler::NameOutputFile(ConvertContext& context) {
  if (owner.Trace().On()) {
    owner.Trace().Write(TraceHead("NameOutputFile", context) + " ext=" + context.extension +
                        " platform=" + std::to_string(context.platform) + " platformName=" +
                        context.platformName + " threads=" + std::to_string(context.threadCount) +
                        " outputFolder=" + context.outputFolder);
  }
  owner.CheckAlive("NameOutputFile");
  context.outputFileName = ListContains(RunKey(context, "test_no_output_name"),
                                        context.sourceFileName)
                               ? std::string()
                               : ReplaceExtension(context.effectiveFileName, ".out");
}

bool TestCompiler::Process(ConvertContext& context) {
  const std::string file = context.sourceFileName;
  if (owner.Trace().On()) owner.Trace().Write(TraceHead("Process", context));
  owner.CheckAlive("Process");
  CallHostile(context, file);
  ReportReads(context, file);
  SpendTime(context);
  LogRequested(context, file);
  FailAbnormally(context, file);
  if (ListContains(RunKey(context, "test_fail"), file)) return false;
  unsigned sourceBytes = 0;
  unsigned outputBytes = 0;
  EditSource(context, file);
  StopMidway(context, file);
  if (ListContains(RunKey(context, "test_no_output"), file)) return true;
  if (!WriteOutput(context, sourceBytes, outputBytes)) return false;
  ReportStatistics(context, sourceBytes, outputBytes);
  return true;
}

// test_null=<calls>: host calls with null texts, for every file; test_unregister=<files>: asks
// the compiler to release every converter in the middle of the run.
void TestCompiler::CallHostile(ConvertContext& context, const std::string& file) {
  IZurozidoVavidare* compiler = context.zurozidoVavidare;
  const int rounds = RunKey(context, "test_null_twice").empty() ? 1 : 2;
  for (int round = 0; round < rounds; ++round) {
  for (const std::string& call : SplitList(RunKey(context, "test_null"))) {
    CallWithNull(context, call, file);
  }
  }
  if (ListContains(RunKey(context, "test_unregister"), file)) compiler->UnregisterConvertors();
}

// One host call of test_null with a null text or pointer where the interface wants one.
void TestCompiler::CallWithNull(ConvertContext& context, const std::string& call,
                                const std::string& file) {
  IZurozidoVavidare* compiler = context.zurozidoVavidare;
  const char* const volatile nothing = nullptr;  // read at run time: no warning for a literal
  std::string text;
  if (call == "configkey") context.config->SetConfigKey(ePriorityCommandLine, nothing, "x");
  if (call == "configvalue") context.config->SetConfigKey(ePriorityCommandLine, "k", nothing);
  if (call == "getkey") context.config->GetKeyValue(nothing, text, ePriorityAny);
  if (call == "haskey") context.config->HasKey(nothing);
  if (call == "getsum") context.config->GetSum(nothing);
  if (call == "copyconfig") context.config->CopyConfig(nullptr);
  if (call == "dependency") compiler->AddDependency(file.c_str(), nothing);
  if (call == "entry") compiler->AddStatisticsEntry("k", nothing, "v");
  if (call == "filesize") compiler->AddFileSizeStatistics(&context, nothing, 1, 1, "", "");
  if (call == "filesizecontext") compiler->AddFileSizeStatistics(nullptr, "x", 1, 1, "", "");
  if (call == "logline") context.log->LogLine(eMessage, nothing);
  if (call == "logformat") context.log->LogWarning(nothing);
  if (call == "registerkey") compiler->RegisterKey(nothing, "help");
  if (call == "registerconvertor") compiler->RegisterConvertor(nullptr);
  if (call == "openfile") compiler->OpenFile(nothing, "rb");
  if (call == "createdirectory") compiler->CreateDirectoryPath(nothing);
  if (call == "cfgload") context.localCfgFile->Load(nothing);
  if (call == "cfgsetkey") context.localCfgFile->SetKeyValue("s", nothing, "v");
  if (call == "cfgremovekey") context.localCfgFile->RemoveKey(nothing, "k");
  if (call == "cfgcopysection") context.localCfgFile->CopySectionKeysToConfig(1, nothing, context.config);
  if (call == "cfgcopysink") context.localCfgFile->CopySectionKeysToConfig(1, "s", nullptr);
  if (call == "cfgfindsection") context.localCfgFile->FindSection(nothing);
  if (call == "presetfindsection") context.presetCfgFile->FindSection(nothing);
  if (call == "createdcfgload") {
    ICfgFile* created = compiler->CreateCfgFile();
    created->Load(nothing);
    created->Release();
  }
}

// test_append_source=<files> adds a line to the source while it is converted (size and time
// change); test_rewrite_source=<files> writes the same bytes again (only the time changes). The
// edit is dated ten seconds back, before the output is written: an output made after the edit
// is newer than the source although it holds the old content.
void TestCompiler::EditSource(ConvertContext& context, const std::string& file) {
  const bool append = ListContains(RunKey(context, "test_append_source"), file);
  const bool rewrite = ListContains(RunKey(context, "test_rewrite_source"), file);
  if (!append && !rewrite) return;
  const std::string path = SourcePath(context);
  IZurozidoVavidare* compiler = context.zurozidoVavidare;
  size_t size = 0;
  char* content = ReadWithHostHeap(compiler, path, size);
  if (content == nullptr) return;
  FILE* source = compiler->OpenFile(path.c_str(), append ? "ab" : "r+b");
  if (source != nullptr) {
    if (append) {
      std::fputs("edited\n", source);
    } else {
      std::fwrite(content, 1, size, source);
    }
    std::fclose(source);
  }
  QelFree(content);
  std::error_code ignored;
  std::filesystem::last_write_time(
      path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(10), ignored);
}

// test_stop=<files> with test_stop_signal=<number>: writes a temporary of the output (as
// converters writing through one do), raises the signal and goes on slowly, so the stop finds
// the file in flight.
void TestCompiler::StopMidway(ConvertContext& context, const std::string& file) {
  if (!ListContains(RunKey(context, "test_stop"), file)) return;
  const std::string temporary = context.GetOutputPath() + ".~test.tmp";
  FILE* partial = context.zurozidoVavidare->OpenFile(temporary.c_str(), "wb");
  if (partial != nullptr) {
    std::fputs("partial", partial);
    std::fclose(partial);
  }
  int signal = 0;
  context.config->GetKeyValue("test_stop_signal", signal, ePriorityAny);
  if (signal > 0) std::raise(signal);
  std::this_thread::sleep_for(std::chrono::seconds(20));
}

// test_read=<keys>: shows what the file's configuration holds, one read per key and file.
void TestCompiler::ReportReads(ConvertContext& context, const std::string& file) {
  for (const std::string& key : SplitList(RunKey(context, "test_read"))) {
    std::string value;
    if (context.config->GetKeyValue(key.c_str(), value, ePriorityAny)) {
      context.log->Log("%s read %s: %s='%s'", owner.Label().c_str(), file.c_str(), key.c_str(),
                       value.c_str());
    } else {
      context.log->Log("%s read %s: %s absent", owner.Label().c_str(), file.c_str(), key.c_str());
    }
  }
}

// test_sleep=<ms> and test_cpu=<iterations> make files take time (progress, benchmarks); files
// whose names end with one of test_heavy=<suffixes> take test_heavy_sleep and test_heavy_cpu
// instead, for uneven work.
void TestCompiler::SpendTime(ConvertContext& context) {
  const char* sleepKey = "test_sleep";
  const char* cpuKey = "test_cpu";
  for (const std::string& suffix : SplitList(RunKey(context, "test_heavy"))) {
    const std::string& name = context.sourceFileName;
    if (name.size() >= suffix.size() &&
        ToLower(name.substr(name.size() - suffix.size())) == ToLower(suffix)) {
      sleepKey = "test_heavy_sleep";
      cpuKey = "test_heavy_cpu";
      break;
    }
  }
  int sleepMs = 0;
  if (context.config->GetKeyValue(sleepKey, sleepMs, ePriorityAny) && sleepMs > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
  }
  int iterations = 0;
  if (context.config->GetKeyValue(cpuKey, iterations, ePriorityAny) && iterations > 0) {
    volatile uint64_t state = 88172645463325252ull;
    for (int i = 0; i < iterations; ++i) {
      uint64_t x = state;
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      state = x;
    }
  }
}

void TestCompiler::LogRequested(ConvertContext& context, const std::string& file) {
  if (ListContains(RunKey(context, "test_warn"), file)) {
    context.log->LogWarning("test warning for %s", file.c_str());
  }
  if (ListContains(RunKey(context, "test_error"), file)) {
    context.log->LogError("test error for %s", file.c_str());
  }
}

void TestCompiler::FailAbnormally(ConvertContext& context, const std::string& file) {
  if (ListContains(RunKey(context, "test_oom_always"), file)) throw std::bad_alloc();
  if (ListContains(RunKey(context, "test_oom_bytes"), file)) {
    // An allocation no machine can give (16 TiB): the host's operator new tells its size.
    volatile size_t size = size_t{1} << 44;
    char* volatile block = new char[size];
    block[0] = 1;
    delete[] block;
  }
  if (ListContains(RunKey(context, "test_oom_once"), file) && owner.FirstOutOfMemory(file)) {
    throw std::bad_alloc();
  }
  if (ListContains(RunKey(context, "test_throw"), file)) {
    throw std::runtime_error("test converter throws for " + file);
  }
  if (ListContains(RunKey(context, "test_crash"), file)) {
    owner.Trace().Write(TraceHead("Crash", context));
    WriteThroughNull();
  }
}

// The output holds the converter's label and the source bytes, read through the host's heap.
bool TestCompiler::WriteOutput(ConvertContext& context, unsigned& sourceBytes,
                               unsigned& outputBytes) {
  IZurozidoVavidare* compiler = context.zurozidoVavidare;
  size_t size = 0;
  char* source = ReadWithHostHeap(compiler, SourcePath(context), size);
  if (source == nullptr) {
    context.log->LogError("test converter cannot read %s", SourcePath(context).c_str());
    return false;
  }
  const std::string outputPath = context.GetOutputPath();
  FILE* output = compiler->OpenFile(outputPath.c_str(), "wb");
  if (output == nullptr) {
    QelFree(source);
    context.log->LogError("test converter cannot write %s", outputPath.c_str());
    return false;
  }
  const std::string head = owner.Label() + "\n";
  std::fwrite(head.data(), 1, head.size(), output);
  std::fwrite(source, 1, size, output);
  std::fclose(output);
  QelFreeSize(source, size);
  sourceBytes = static_cast<unsigned>(size);
  outputBytes = static_cast<unsigned>(size + head.size());
  return true;
}

// test_stats=1 reports the real sizes; test_stats=<ini> takes sizes, preset, info and the used
// files from the ini's section named after the source file.
void TestCompiler::ReportStatistics(ConvertContext& context, unsigned sourceBytes,
                                    unsigned outputBytes) {
  const std::string stats = RunKey(context, "test_stats");
  if (stats.empty()) return;
  const IniSection section(context.zurozidoVavidare, stats == "1" ? "" : stats,
                           context.sourceFileName);
  const std::string preset = section.Text("preset", "");
  const std::string info = section.Text("info", "");
  const std::string outputPath = context.GetOutputPath();
  context.zurozidoVavidare->AddFileSizeStatistics(
      &context, outputPath.c_str(),
      static_cast<uint32_t>(section.Number("source_bytes", static_cast<int>(sourceBytes))),
      static_cast<uint32_t>(section.Number("output_bytes", static_cast<int>(outputBytes))),
      section.Has("preset") ? preset.c_str() : nullptr,
      section.Has("info") ? info.c_str() : nullptr);
  const std::string user = section.Text("user", context.sourceFileName);
  for (const std::string& used : SplitList(section.Text("uses", ""))) {
    context.zurozidoVavidare->AddDependency(user.c_str(), used.c_str());
  }
}

}  // namespace testplugin
