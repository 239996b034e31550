// Running slices of work on threads of their own, without losing a slice whose thread the
// system refuses.
#pragma once

#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>

/// Starts a thread running `body`; throws std::system_error when no thread can be made.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

/// A plain std::thread.
std::thread StartThread(std::function<void()> body);

/// Slice `index` of the work; `onOwnThread` is false when it runs on the calling thread.
using WorkerSlice = std::function<void(size_t index, bool onOwnThread)>;

/// Runs work(0) .. work(count - 1), each on a thread of its own started with `start`, and
/// returns once every one has ended. A slice whose thread cannot be started (std::system_error,
/// or std::bad_alloc while its thread is made) is reported to `startFailed` at once and runs on
/// the calling thread after every started thread has been joined, in index order.
void RunOnWorkerThreads(size_t count, const WorkerSlice& work,
                        const std::function<void(size_t, const std::exception&)>& startFailed,
                        const ThreadStarter& start = StartThread);
