// A disk that holds nothing and keeps the last file written, so a fuzz target can save an ini
// file and read it back without touching the machine's disk.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "system/Disk.h"

class NullDisk final : public Disk {
 public:
  std::string written;

  FileStat Stat(const std::string&) override { return {}; }
  std::vector<DirectoryEntry> Find(const std::string&, const std::string&) override { return {}; }
  bool List(const std::string&, const std::string&, std::vector<DirectoryEntry>& entries,
            std::string& reason) override {
    entries.clear();
    reason = "no folders";
    return false;
  }
  bool SetWriteTime(const std::string&, uint32_t) override { return false; }
  bool FolderIdentity(const std::string&, uint64_t&, uint64_t&) override { return false; }
  bool MakeFolder(const std::string&) override { return false; }
  bool Copy(const std::string&, const std::string&) override { return false; }
  bool Delete(const std::string&) override { return false; }
  bool ReadFile(const std::string&, std::string& content) override {
    content = written;
    return true;
  }
  bool WriteFile(const std::string&, const std::string& content) override {
    written = content;
    return true;
  }
  FILE* OpenStream(const std::string&, const char*) override { return nullptr; }
  const std::string& CurrentFolder() override { return currentFolder; }
  std::string AbsolutePath(const std::string& path) override { return "/fuzz/" + path; }
  bool PathsIgnoreCase() override { return false; }
  bool AppendFile(const std::string&, const std::string&) override { return false; }
  bool Rename(const std::string&, const std::string&) override { return false; }
  using Disk::TryLock;
  std::unique_ptr<DiskLock> TryLock(const std::string&, LockRefusal& refusal) override {
    refusal = LockRefusal::Failed;
    return nullptr;
  }
  std::string LastFailure() override { return "no such file in the fuzz disk"; }

 private:
  const std::string currentFolder = "/fuzz";
};
