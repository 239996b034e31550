#include "system/ProcessorIdentification.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include <cstring>

namespace processor {

#if defined(__i386__) || defined(__x86_64__)

namespace {

bool IsVendor(const char* expected) {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) {
    return false;
  }
  char vendor[12];
  std::memcpy(vendor, &ebx, 4);
  std::memcpy(vendor + 4, &edx, 4);
  std::memcpy(vendor + 8, &ecx, 4);
  return std::memcmp(vendor, expected, 12) == 0;
}

}  // namespace

bool IsGenuineIntel() { return IsVendor("GenuineIntel"); }
bool IsAuthenticAMD() { return IsVendor("AuthenticAMD"); }

PackageLayout ReadPackageLayout() {
  PackageLayout layout;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (edx & (1u << 28)) == 0) {
    return layout;
  }
  layout.logicalPerPackage = (ebx >> 16) & 0xFF;
  if (IsGenuineIntel()) {
    if (__get_cpuid_max(0, nullptr) >= 4) {
      __cpuid_count(4, 0, eax, ebx, ecx, edx);
      layout.coresPerPackage = (eax >> 26) + 1;
    }
  } else if (IsAuthenticAMD()) {
    if (__get_cpuid_max(0x80000000u, nullptr) >= 0x80000008u) {
      __cpuid(0x80000008u, eax, ebx, ecx, edx);
      const unsigned idBits = (ecx >> 12) & 0xF;
      layout.coresPerPackage = idBits != 0 ? (1u << idBits) : (ecx & 0xFF) + 1;
    }
  }
  return layout;
}

uint8_t CurrentApicId() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  __get_cpuid(1, &eax, &ebx, &ecx, &edx);
  return static_cast<uint8_t>(ebx >> 24);
}

#else

bool IsGenuineIntel() { return false; }
bool IsAuthenticAMD() { return false; }
PackageLayout ReadPackageLayout() { return {}; }
uint8_t CurrentApicId() { return 0; }

#endif

}  // namespace processor
