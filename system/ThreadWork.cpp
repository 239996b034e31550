#include "system/ThreadWork.h"

namespace sys {

namespace {

// A plain pointer: thread_local objects with destructors are avoided (see base/ThreadScratch.h).
thread_local ThreadWork* threadWork = nullptr;

}  // namespace

void BeginWork(ThreadWork& work) {
  work.enclosing = threadWork;
  if (threadWork != nullptr) work.reportPosition = threadWork->reportPosition;
  threadWork = &work;
}

void EndWork(ThreadWork& work) { threadWork = work.enclosing; }

ThreadWork* CurrentThreadWork() { return threadWork; }

}  // namespace sys
