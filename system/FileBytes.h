// The whole content of a file, read once and kept while the object lives: mapped where the
// system allows it (no copy, pages come in as they are touched), else read into memory.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

class FileBytes {
 public:
  virtual ~FileBytes() = default;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  std::string_view View() const { return view; }

  /// Bytes held in memory.
  static std::unique_ptr<FileBytes> Holding(std::string content);

 protected:
  FileBytes() = default;
  std::string_view view;

 private:
  class Held;
};

class FileBytes::Held final : public FileBytes {
 public:
  explicit Held(std::string content) : content(std::move(content)) { view = this->content; }

 private:
  std::string content;
};

inline std::unique_ptr<FileBytes> FileBytes::Holding(std::string content) {
  return std::unique_ptr<FileBytes>(new Held(std::move(content)));
}
