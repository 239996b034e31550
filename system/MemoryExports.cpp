#include "system/MemoryExports.h"

#include <cstdlib>

extern "C" {

QEL_EXPORT void* QelMalloc(size_t size) { return std::malloc(size); }

QEL_EXPORT void QelFree(void* block) { std::free(block); }

QEL_EXPORT void QelFreeSize(void* block, ...) { std::free(block); }

QEL_EXPORT void* QelRealloc(void* block, size_t newSize) { return std::realloc(block, newSize); }

QEL_EXPORT void* QelReallocSize(void* block, size_t /*unused*/, size_t newSize) {
  return std::realloc(block, newSize);
}

}
