// The test converter's compile object. Per-run and per-file behaviour comes from the file's
// configuration (keys test_*), so one plug-in serves every end-to-end scenario.
#pragma once

#include <string>

#include "ConvertContext.h"
#include "IConvertor.h"

namespace testplugin {

class TestConvertor;

class TestCompiler final : public ICompiler {
 public:
  TestCompiler(TestConvertor& owner, int id);
  ~TestCompiler() = default;

  void Release() override;
  bool Process(ConvertContext& context) override;
  void NameOutputFile(ConvertContext& context) override;

 private:
  std::string TraceHead(const char* call, const ConvertContext& context) const;
  void ReportReads(ConvertContext& context, const std::string& file);
  void SpendTime(ConvertContext& context);
  void LogRequested(ConvertContext& context, const std::string& file);
  void FailAbnormally(ConvertContext& context, const std::string& file);
  void CallHostile(ConvertContext& context, const std::string& file);
  void CallWithNull(ConvertContext& context, const std::string& call, const std::string& file);
  void EditSource(ConvertContext& context, const std::string& file);
  void StopMidway(ConvertContext& context, const std::string& file);
  bool WriteOutput(ConvertContext& context, unsigned& sourceBytes, unsigned& outputBytes);
  void ReportStatistics(ConvertContext& context, unsigned sourceBytes, unsigned outputBytes);

  TestConvertor& owner;
  int id;
};

}  // namespace testplugin
