#include "system/posix/FolderHandles.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "system/FolderHandles.h"

namespace sys::posix {

namespace {

// Two: a no-op pass goes back and forth between a source folder and its output folder.
struct Handles {
  struct Entry {
    std::string folder;
    int fd = -1;  // -1: the folder could not be opened
    bool used = false;
  };
  Entry entries[2];
  int next = 0;    // the entry replaced next
  int scopes = 0;  // FolderHandleScopes alive on the thread

  void CloseAll() {
    for (Entry& entry : entries) {
      if (entry.fd >= 0) close(entry.fd);
      entry = Entry();
    }
  }
  ~Handles() { CloseAll(); }
};

Handles& ThreadHandles() {
  thread_local Handles handles;
  return handles;
}

}  // namespace

int FolderHandle(std::string_view folder) {
  Handles& handles = ThreadHandles();
  if (handles.scopes == 0) return -1;
  for (const Handles::Entry& entry : handles.entries) {
    if (entry.used && entry.folder == folder) return entry.fd;
  }
  // A folder that cannot be opened is kept as such too, so that the files of a missing output
  // folder cost no failed open each; once the thread moves on it is tried again.
  Handles::Entry& entry = handles.entries[handles.next];
  handles.next = 1 - handles.next;
  if (entry.fd >= 0) close(entry.fd);
  entry.folder = folder;
  entry.fd = open(entry.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  entry.used = true;
  return entry.fd;
}

}  // namespace sys::posix

namespace sys {

FolderHandleScope::FolderHandleScope() { ++posix::ThreadHandles().scopes; }

FolderHandleScope::~FolderHandleScope() {
  posix::Handles& handles = posix::ThreadHandles();
  if (--handles.scopes == 0) handles.CloseAll();
}

}  // namespace sys
