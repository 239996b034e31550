#pragma once

// Objects of the calling thread that would otherwise be thread_local objects with destructors.
// The MinGW runtime (under Wine at least) now and then crashes in a thread's exit when such
// destructors are registered on it, so a thread keeps only a plain pointer to each object here.
// A thread's objects are destroyed by ReleaseThreadScratch, which the worker threads call as they
// end; a thread that never calls it keeps them, reachable, until the process ends.

namespace thread_scratch_detail {

struct Node {
  Node* next = nullptr;
  void (*release)(Node*) = nullptr;  // destroys the object and forgets it on its thread
};

/// Adds an object just made for the calling thread to the ones ReleaseThreadScratch destroys.
void Keep(Node* node);
/// Takes an object out of the process-wide list that keeps unreleased objects reachable.
void Forget(Node* node);

}  // namespace thread_scratch_detail

/// Destroys the calling thread's scratch objects; a later use on the thread makes fresh ones.
void ReleaseThreadScratch();

/// The calling thread's T, value-initialised at its first use on the thread.
template <class T>
T& ThreadScratch() {
  struct Holder : thread_scratch_detail::Node {
    T value{};
  };
  static thread_local Holder* mine = nullptr;  // a plain pointer: nothing to run at thread exit
  if (mine == nullptr) {
    Holder* made = new Holder();
    made->release = [](thread_scratch_detail::Node* node) {
      thread_scratch_detail::Forget(node);
      delete static_cast<Holder*>(node);
      mine = nullptr;
    };
    thread_scratch_detail::Keep(made);
    mine = made;
  }
  return mine->value;
}
