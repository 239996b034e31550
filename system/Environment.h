// The process environment, as engines that start rc (a Slurm array, a Kubernetes Job) fill it.
#pragma once

#include <string>

namespace sys {

/// The value of the environment variable `name`; false when it is not set.
bool ReadEnvironment(const char* name, std::string& value);

}  // namespace sys
