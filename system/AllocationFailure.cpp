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
// the size noted. Every form without an alignment is replaced, nothrow ones included, so each
// delete frees with free what its new allocated with malloc (a sanitizer's heap tells them
// apart); the aligned forms stay the runtime's, new and delete alike.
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

// A request that may fail is no failure to report.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (size == 0) size = 1;
  for (;;) {
    if (void* block = std::malloc(size)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) return nullptr;
    try {
      handler();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
