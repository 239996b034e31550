// The importer's warnings and errors, caught per thread: Assimp logs through one process-wide
// logger, so each import says which list its thread's messages go to.
#pragma once

#include <string>
#include <vector>

/// The importer's error text as a user reads it: the texts that name the file again or speak of
/// the importer's own steps say what is wrong with the model instead; others stay as they are.
std::string ImporterErrorForUser(const std::string& text);

/// Installs the logger that routes the importer's messages (once; later calls do nothing).
/// Call before any import runs on a worker thread.
void InstallImporterMessages();

/// While alive, the importer's warnings and errors on this thread go to `messages`.
class ImporterMessageCapture {
 public:
  explicit ImporterMessageCapture(std::vector<std::string>& messages);
  ~ImporterMessageCapture();
  ImporterMessageCapture(const ImporterMessageCapture&) = delete;
  ImporterMessageCapture& operator=(const ImporterMessageCapture&) = delete;

 private:
  std::vector<std::string>* previous;
};
