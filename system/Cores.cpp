#include "system/Cores.h"

#include <algorithm>
#include <climits>

namespace sys {

int AvailablePhysicalCores() {
  uint32_t totalCores = 0;
  uint32_t availableCores = 0;
  CountCoresFromSystemInformation(totalCores, availableCores);
  if (totalCores == 0) availableCores = CountCoresByProcessorIdentification();
  return static_cast<int>(std::clamp<uint32_t>(availableCores, 1, INT_MAX));
}

}  // namespace sys
