// Memory functions the executable exports, so plug-ins allocate on the host's heap and blocks
// can pass between plug-in and host in either direction.
#pragma once

#include <cstddef>

#if defined(_WIN32)
#define QEL_EXPORT  // exported by name and ordinal through the module definition file
#else
#define QEL_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

/// malloc on the host's heap; null on failure.
QEL_EXPORT void* QelMalloc(size_t size);
/// free on the host's heap.
QEL_EXPORT void QelFree(void* block);
/// The same as QelFree; only the block is read, whatever follows it.
QEL_EXPORT void QelFreeSize(void* block, ...);
/// realloc on the host's heap.
QEL_EXPORT void* QelRealloc(void* block, size_t newSize);
/// realloc(block, newSize); the second argument is not used.
QEL_EXPORT void* QelReallocSize(void* block, size_t unused, size_t newSize);

}
