#include "base/ThreadScratch.h"

#include <mutex>
#include <unordered_set>

namespace thread_scratch_detail {

namespace {

thread_local Node* threadObjects = nullptr;

// Every object not yet released, so that those of threads that ended without releasing them are
// still reachable (leak checkers would report them otherwise). Never destroyed: a thread may
// still release its objects while the process ends.
struct Live {
  std::mutex mutex;
  std::unordered_set<Node*> nodes;
};
Live& LiveObjects() {
  static Live* live = new Live();
  return *live;
}

}  // namespace

void Keep(Node* node) {
  {
    Live& live = LiveObjects();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.nodes.insert(node);
  }
  node->next = threadObjects;
  threadObjects = node;
}

void Forget(Node* node) {
  Live& live = LiveObjects();
  std::lock_guard<std::mutex> lock(live.mutex);
  live.nodes.erase(node);
}

}  // namespace thread_scratch_detail

void ReleaseThreadScratch() {
  using thread_scratch_detail::Node;
  Node* node = thread_scratch_detail::threadObjects;
  thread_scratch_detail::threadObjects = nullptr;
  while (node != nullptr) {
    Node* next = node->next;
    node->release(node);
    node = next;
  }
}
