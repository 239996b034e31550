#include "processing/ScanFolder.h"

#include "base/PathText.h"
#include "base/ThreadScratch.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

namespace {

using FolderKey = std::pair<uint64_t, uint64_t>;  // device, inode

struct Scan {
  Disk& files;
  const std::string& sourceFolder;
  const std::string& pattern;
  std::vector<std::string>& fileList;
  bool recursive;
  IRCLog* log;
  std::vector<uint64_t>* sizes;  // null once a size is not known
  std::vector<FolderReport>* unreadable;
  std::set<FolderKey> visited;
};

// What one folder's listing gave, in the form the list takes it: made by whichever thread
// lists the folder, taken into the list by the scan's own thread in the order of the scan.
struct Listing {
  bool failed = false;  // an error to report: the folder could not be read
  std::string reason;
  std::vector<std::string> files;  // relative to the scan's folder
  std::vector<uint64_t> sizes;     // alongside `files` while `sized`
  bool sized = true;
  std::vector<std::string> special;     // names passed over, in listing order
  std::vector<std::string> subFolders;  // relative, with their separator, in listing order
};

Listing ListFolder(Disk& files, const std::string& sourceFolder, const std::string& relativeFolder,
                   const std::string& pattern, bool recursive) {
  Listing listing;
  const std::string folder = sourceFolder + relativeFolder;
  std::vector<DirectoryEntry> entries;
  const bool listed = files.List(folder, pattern, entries, listing.reason);
  if (!listed) {
    // A pattern in a folder that does not exist finds nothing, which the run reports itself.
    listing.failed = !(relativeFolder.empty() && files.Stat(folder).kind == FileKind::Missing);
    if (entries.empty()) return listing;
  }
  listing.files.reserve(entries.size());
  for (const DirectoryEntry& entry : entries) {
    if (entry.isFolder) continue;
    if (entry.kind == FileKind::Special) {
      listing.special.push_back(entry.name);
      continue;
    }
    listing.files.push_back(relativeFolder + entry.name);
    if (!listing.sized) continue;
    if (entry.sizeKnown) {
      listing.sizes.push_back(entry.size);
    } else {
      listing.sized = false;
      listing.sizes.clear();
    }
  }
  if (!recursive) return listing;

  // A listing of everything has the sub-folders already: each folder is read once.
  const bool listedAll = listed && pattern == "*.*";
  const std::vector<DirectoryEntry> folders =
      listedAll ? std::move(entries) : files.Find(folder, "*.*");
  for (const DirectoryEntry& entry : folders) {
    if (!entry.isFolder || entry.name.empty() || entry.name.front() == '.') continue;
    listing.subFolders.push_back(relativeFolder + entry.name + kNativeSeparator);
  }
  return listing;
}

// The listing's files appended to the list, and its messages logged.
void TakeListing(Scan& scan, const std::string& relativeFolder, Listing& listing) {
  const std::string folder = scan.sourceFolder + relativeFolder;
  if (listing.failed) {
    // Its files are in no list: the run did less than asked.
    const std::string shown = folder.empty() ? "." : folder;
    if (scan.log != nullptr) {
      scan.log->LogError("Cannot read folder %s (%s); its files are not converted", shown.c_str(),
                         listing.reason.c_str());
    }
    if (scan.unreadable != nullptr) scan.unreadable->push_back({shown, listing.reason});
  }
  if (scan.log != nullptr) {
    for (const std::string& name : listing.special) {
      scan.log->Log("Passing over %s%s: not a regular file (a FIFO, socket or device)",
                    folder.c_str(), name.c_str());
    }
  }
  if (scan.sizes != nullptr) {
    if (listing.sized) {
      scan.sizes->insert(scan.sizes->end(), listing.sizes.begin(), listing.sizes.end());
    } else {
      scan.sizes->clear();
      scan.sizes = nullptr;
    }
  }
  scan.fileList.insert(scan.fileList.end(), std::make_move_iterator(listing.files.begin()),
                       std::make_move_iterator(listing.files.end()));
  listing.files = {};
}

// False when the folder was scanned before. A folder without an identity cannot be told apart
// and is scanned.
bool EnterFolder(Scan& scan, const std::string& folder) {
  uint64_t device = 0;
  uint64_t inode = 0;
  if (!scan.files.FolderIdentity(folder, device, inode)) return true;
  return scan.visited.insert(FolderKey(device, inode)).second;
}

void ScanSubFolder(Scan& scan, const std::string& relativeFolder);

void ScanEnteredFolder(Scan& scan, const std::string& relativeFolder) {
  Listing listing =
      ListFolder(scan.files, scan.sourceFolder, relativeFolder, scan.pattern, scan.recursive);
  TakeListing(scan, relativeFolder, listing);
  for (const std::string& subFolder : listing.subFolders) ScanSubFolder(scan, subFolder);
}

void ScanSubFolder(Scan& scan, const std::string& relativeFolder) {
  if (!EnterFolder(scan, scan.sourceFolder + relativeFolder)) return;
  ScanEnteredFolder(scan, relativeFolder);
}

// A folder of the tree as the threads list it.
struct Node {
  std::string relativeFolder;
  bool identified = false;
  FolderKey key;
  // Listed here; false when another node of the same folder was listed first (a link): the
  // scan's order decides then which of them counts.
  bool listed = false;
  Listing listing;
  std::vector<std::unique_ptr<Node>> children;  // one per sub-folder, in listing order
  std::exception_ptr failure;
};

// The folders listed by several threads at once, then each listing taken into the list in the
// order the scan on one thread takes it, so the list, the sizes and the messages are the same.
// Each folder is listed once whichever way it is reached, so a link loop ends here too; which
// of two ways into a folder counts is decided in the scan's order (a way whose listing was left
// to the other is scanned then, as on one thread). With every folder listed, the list is made
// at its full size at once, without growing.
class ParallelScan {
 public:
  ParallelScan(Scan& scan, unsigned threads) : scan(scan), helpers(threads - 1) {
    workers.reserve(helpers);
  }
  ParallelScan(const ParallelScan&) = delete;
  ParallelScan& operator=(const ParallelScan&) = delete;
  ~ParallelScan() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    workCondition.notify_all();
    for (std::thread& worker : workers) worker.join();
  }

  void Run() {
    {
      std::unique_lock<std::mutex> lock(mutex);
      stack.push_back(&root);
      while ((!stack.empty() || listing > 0) && !failure) {
        if (stack.empty()) {
          doneCondition.wait(lock);
          continue;
        }
        ListNext(lock);
      }
      if (failure) std::rethrow_exception(failure);
    }
    scan.fileList.reserve(scan.fileList.size() + CountFiles(root));
    Take(root);
  }

 private:
  // Under the mutex (`lock`, released meanwhile): lists the folder on top of the stack.
  void ListNext(std::unique_lock<std::mutex>& lock) {
    Node* node = stack.back();
    stack.pop_back();
    ++listing;
    lock.unlock();
    List(*node);
    lock.lock();
    --listing;
    try {
      // The first sub-folder on top: the threads go through the tree roughly in the scan's
      // order.
      for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
        stack.push_back(child->get());
      }
      StartHelpers();
    } catch (...) {
      // Out of memory: the scan ends here, and the calling thread says so.
      if (!failure) failure = std::current_exception();
      stopping = true;
    }
    if (!node->children.empty() || stopping) workCondition.notify_all();
    if ((listing == 0 && stack.empty()) || stopping) doneCondition.notify_all();
  }

  void List(Node& node) {
    try {
      const std::string folder = scan.sourceFolder + node.relativeFolder;
      node.identified = scan.files.FolderIdentity(folder, node.key.first, node.key.second);
      bool first = true;
      if (node.identified) {
        std::lock_guard<std::mutex> lock(mutex);
        first = claimed.insert(node.key).second;
      }
      if (!first) return;
      node.listing = ListFolder(scan.files, scan.sourceFolder, node.relativeFolder, scan.pattern,
                                scan.recursive);
      node.listed = true;
      node.children.reserve(node.listing.subFolders.size());
      for (std::string& subFolder : node.listing.subFolders) {
        node.children.push_back(std::make_unique<Node>());
        node.children.back()->relativeFolder = std::move(subFolder);
      }
      node.listing.subFolders = {};
    } catch (...) {
      node.failure = std::current_exception();
      node.children.clear();
    }
  }

  // Under the mutex: a helper for the folders nobody waits to take, up to the threads allowed.
  void StartHelpers() {
    while (workers.size() < helpers && stack.size() > idle) {
      try {
        workers.emplace_back([this] { Help(); });
        ++idle;
      } catch (const std::system_error&) {
        helpers = workers.size();  // the threads there are list the rest
      } catch (const std::bad_alloc&) {
        helpers = workers.size();
      }
    }
  }

  void Help() {
    {
      std::unique_lock<std::mutex> lock(mutex);
      for (;;) {
        workCondition.wait(lock, [this] { return stopping || !stack.empty(); });
        if (stopping) break;
        --idle;
        ListNext(lock);
        ++idle;
      }
    }
    ReleaseThreadScratch();
  }

  static size_t CountFiles(const Node& node) {
    size_t count = node.listing.files.size();
    for (const std::unique_ptr<Node>& child : node.children) count += CountFiles(*child);
    return count;
  }

  // The node and the folders below it into the list, in the scan's order.
  void Take(Node& node) {
    if (node.failure) std::rethrow_exception(node.failure);
    if (node.identified && !scan.visited.insert(node.key).second) return;
    if (!node.listed) {
      ScanEnteredFolder(scan, node.relativeFolder);
      return;
    }
    TakeListing(scan, node.relativeFolder, node.listing);
    for (std::unique_ptr<Node>& child : node.children) {
      Take(*child);
      child.reset();
    }
  }

  Scan& scan;
  Node root;       // outlives the helpers, which the destructor joins first
  size_t helpers;  // threads that may be started beside the calling one
  std::mutex mutex;
  std::condition_variable workCondition;
  std::condition_variable doneCondition;
  std::vector<Node*> stack;  // folders to list, the next on top
  std::set<FolderKey> claimed;
  std::vector<std::thread> workers;
  size_t idle = 0;     // helpers waiting for a folder
  size_t listing = 0;  // threads listing a folder
  bool stopping = false;
  std::exception_ptr failure;  // what ended the scan early
};

}  // namespace

void ScanFolder(Disk& files, const std::string& sourceFolder, const std::string& pattern,
                std::vector<std::string>& fileList, bool recursive, IRCLog* log,
                std::vector<uint64_t>* sizes, std::vector<FolderReport>* unreadable,
                unsigned threads) {
  // Sizes run alongside the files this scan adds; a list that had files before has none.
  if (sizes != nullptr && (!fileList.empty() || !sizes->empty())) {
    sizes->clear();
    sizes = nullptr;
  }
  Scan scan{files, sourceFolder, pattern, fileList, recursive, log, sizes, unreadable, {}};
  if (threads > 1 && recursive) {
    ParallelScan(scan, threads).Run();
  } else {
    ScanSubFolder(scan, std::string());
  }
}
