#include "ImporterMessages.h"

#include <assimp/DefaultLogger.hpp>
#include <assimp/Logger.hpp>

#include <mutex>

namespace {

thread_local std::vector<std::string>* currentMessages = nullptr;

class RoutingLogger final : public Assimp::Logger {
 public:
  RoutingLogger() : Assimp::Logger(Assimp::Logger::NORMAL) {}
  bool attachStream(Assimp::LogStream*, unsigned int) override { return false; }
  bool detachStream(Assimp::LogStream*, unsigned int) override { return false; }

 private:
  void OnVerboseDebug(const char*) override {}
  void OnDebug(const char*) override {}
  void OnInfo(const char*) override {}
  void OnWarn(const char* message) override { Keep(message); }
  void OnError(const char* message) override { Keep(message); }
  static void Keep(const char* message) {
    if (currentMessages != nullptr && message != nullptr) currentMessages->emplace_back(message);
  }
};

}  // namespace

std::string ImporterErrorForUser(const std::string& text) {
  // Every line already begins with the model's path: this text repeats it.
  if (text.rfind("No suitable reader found", 0) == 0) {
    return "the file is damaged or not of the format its extension names (no reader of the importer takes it)";
  }
  // Left when the points and lines the converter does not keep were removed, or a mesh of the
  // file holds no faces at all (a point cloud).
  if (text == "No meshes remaining") return "the model holds no triangles (points and lines are not kept)";
  if (text.rfind("Validation failed: ", 0) == 0 && text.find("no faces") != std::string::npos) {
    return "the model holds no triangles (" + text.substr(19) + ")";
  }
  return text;
}

void InstallImporterMessages() {
  static std::once_flag installed;
  // The logger lives as long as the process: imports may run until its end.
  std::call_once(installed, [] { Assimp::DefaultLogger::set(new RoutingLogger()); });
}

ImporterMessageCapture::ImporterMessageCapture(std::vector<std::string>& messages) : previous(currentMessages) {
  currentMessages = &messages;
}

ImporterMessageCapture::~ImporterMessageCapture() { currentMessages = previous; }
