// How many physical cores the process may run on.
#pragma once

#include <cstdint>

namespace sys {

/// Adds the machine's physical cores to `totalCores` and those the process may run on to
/// `availableCores`, from the operating system's topology and affinity; adds nothing when the
/// system does not tell.
void CountCoresFromSystemInformation(uint32_t& totalCores, uint32_t& availableCores);

/// Available physical cores from processor identification and affinity masks; 0 where the
/// processor cannot be identified.
uint32_t CountCoresByProcessorIdentification();

/// Physical cores available to the process: the system's answer, else processor
/// identification; at least 1 and at most INT_MAX.
int AvailablePhysicalCores();

}  // namespace sys
