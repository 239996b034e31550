// The memory the converter may plan with, the one thing it asks the operating system itself
// (the plug-in is built against include/ alone and has no access to the host's system layer).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

/// Bytes of memory the process may use: the machine's physical memory, or less where the
/// process's cgroup limits it (a container, a Kubernetes pod's `resources.limits.memory`, a
/// Slurm task under cgroup confinement). 0 when the system does not say.
uint64_t PhysicalMemoryBytes();

/// Reads a whole file; false when it cannot.
using TextFileReader = std::function<bool(const std::string& path, std::string& text)>;

/// The smallest memory limit of the cgroup the process is in and of its ancestors, from
/// /proc/self/cgroup: cgroup v2's memory.max below /sys/fs/cgroup, v1's memory.limit_in_bytes
/// below /sys/fs/cgroup/memory. 0 when there is none ("max", v1's near-2^63 "unlimited", no
/// cgroup file system). The ancestors count because a pod's limit sits on the pod's cgroup, the
/// container's own below it often has none; the root is tried last, as a container that sees
/// only its own cgroup mounted finds its limit there whatever its path says.
uint64_t CgroupMemoryLimit(const TextFileReader& read);
