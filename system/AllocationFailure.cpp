#include "system/AllocationFailure.h"

#include <cstdlib>
#include <new>

namespace {

thread_local size_t failedSize = 0;  // a plain number: nothing to run at thread exit

}  // namespace

namespace sys {

size_t TakeFailedAllocationSize() {
  const size_t size = failedSize;
  failedSize = 0;
  return size;
}

}  // namespace sys

// The standard's behaviour (the new-handler asked until it gives up, then std::bad_alloc), with
// the size noted. Every form of delete frees what these forms allocated with malloc.
void* operator new(std::size_t size) {
  if (size == 0) size = 1;
  for (;;) {
    if (void* block = std::malloc(size)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      failedSize = size;
      throw std::bad_alloc();
    }
    handler();
  }
}

void* operator new[](std::size_t size) { return ::operator new(size); }

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
