// The smallest complete converter plug-in, built against the SDK headers alone:
//
//   g++ -std=c++20 -shared -fPIC -I <rc>/include -o ZurozidoVavidareMinimal.dll minimal.cpp
//
// Put the library beside rc. It registers the extension "min" for PC and turns every x.min into
// x.mout, a copy of the source.
#include <cstdio>
#include <string>

#include "ConvertContext.h"
#include "IConvertor.h"
#include "IZurozidoVavidare.h"

namespace {

class MinimalCompiler final : public ICompiler {
 public:
  void Release() override { delete this; }

  void NameOutputFile(ConvertContext& context) override {
    const std::string& name = context.effectiveFileName;
    const size_t dot = name.find_last_of('.');
    context.outputFileName = (dot == std::string::npos ? name : name.substr(0, dot)) + ".mout";
  }

  bool Process(ConvertContext& context) override {
    const std::string source = context.sourceFolder + context.sourceFileName;
    const std::string output = context.GetOutputPath();
    context.log->Log("Minimal converts %s", context.sourceFileName.c_str());
    FILE* in = context.zurozidoVavidare->OpenFile(source.c_str(), "rb");
    if (in == nullptr) {
      context.log->LogError("cannot read %s", source.c_str());
      return false;
    }
    FILE* out = context.zurozidoVavidare->OpenFile(output.c_str(), "wb");
    if (out == nullptr) {
      std::fclose(in);
      context.log->LogError("cannot write %s", output.c_str());
      return false;
    }
    char buffer[4096];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, count, out);
    std::fclose(in);
    std::fclose(out);
    return true;
  }
};

class MinimalConvertor final : public IConvertor {
 public:
  explicit MinimalConvertor(IRCLog* log) : log(log) {}

  void Release() override {
    log->Log("Minimal convertor released");
    delete this;
  }
  void Init(IConfig*, IRCLog*, const char*) override {}
  void DeInit() override {}
  ICompiler* CreateCompiler() override { return new MinimalCompiler(); }
  bool SupportsMultiThreading() override { return true; }
  int GetNumPlatforms() override { return 1; }
  PlatformIndex GetPlatform(int) override { return ePlatformPC; }
  int GetNumExt() override { return 1; }
  const char* GetExt(int) override { return "min"; }
  uint32_t GetTimestamp() override { return 0; }

 private:
  IRCLog* log;
};

}  // namespace

// Besides its own keys (it has none), a converter registers the keys rc reads on its behalf:
// for every file the rule keys of its extensions, once per run the folder's pattern. Reads of
// an unregistered key are reported each time, and only registered reads are kept per file list.
extern "C" __attribute__((visibility("default"))) void RegisterConvertors(
    IZurozidoVavidare* compiler) {
  compiler->RegisterKey("overwriteextension", "=ext to treat input files as if they had that extension");
  compiler->RegisterKey("overwritefilename", "=name to name the output after that file name");
  compiler->RegisterKey("ext_min", "=copy or =ignore to copy .min files unchanged or to leave them out");
  compiler->RegisterKey("file", "=pattern of the files to take from a folder (default *.*)");
  compiler->RegisterConvertor(new MinimalConvertor(compiler->GetIRCLog()));
}
