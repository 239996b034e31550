// What the processor identification instruction tells about packages, cores and the running
// processor (x86 only; elsewhere the answers are the neutral ones).
#pragma once

#include <cstdint>

namespace processor {

bool IsGenuineIntel();
bool IsAuthenticAMD();

struct PackageLayout {
  uint32_t logicalPerPackage = 1;
  uint32_t coresPerPackage = 1;
};

/// Logical processors and cores per package; 1 and 1 without hyper-threading.
PackageLayout ReadPackageLayout();

/// Initial interrupt-controller identifier of the processor the caller runs on.
uint8_t CurrentApicId();

}  // namespace processor
