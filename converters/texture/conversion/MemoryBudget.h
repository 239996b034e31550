// The memory the converter's conversions may hold at once, shared by its worker threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

class MemoryReservation;

/// Conversions reserve their estimated peak before they allocate; when the budget is taken,
/// a reservation waits until enough is released. Requests are served in arrival order, so a
/// large one is not overtaken for ever by small ones. Deadlock-free as long as no thread waits
/// while holding a reservation (a conversion reserves once, for its whole peak).
class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t totalBytes) : total(totalBytes) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  uint64_t Total() const;
  /// Changes the total; only while nothing is reserved or waiting (between file lists).
  void SetTotal(uint64_t totalBytes);
  /// Bytes reserved now.
  uint64_t InUse() const;
  /// Requests waiting now.
  uint64_t Waiting() const;

  /// Waits until `bytes` are free and reserves them. An empty reservation (and no wait) when
  /// `bytes` exceeds the whole budget.
  MemoryReservation Reserve(uint64_t bytes);

 private:
  friend class MemoryReservation;
  void Release(uint64_t bytes);

  mutable std::mutex mutex;
  std::condition_variable released;
  uint64_t total;
  uint64_t used = 0;
  uint64_t nextTicket = 0;  // handed to each request in arrival order
  uint64_t serving = 0;     // the ticket that may reserve next
};

/// Holds reserved bytes until destroyed (or Release); movable, not copyable.
class MemoryReservation {
 public:
  MemoryReservation() = default;
  MemoryReservation(MemoryReservation&& other) noexcept;
  MemoryReservation& operator=(MemoryReservation&& other) noexcept;
  ~MemoryReservation() { Release(); }

  /// False when the request exceeded the budget.
  explicit operator bool() const { return budget != nullptr; }
  uint64_t Bytes() const { return bytes; }
  void Release();

 private:
  friend class MemoryBudget;
  MemoryReservation(MemoryBudget* budget, uint64_t bytes) : budget(budget), bytes(bytes) {}

  MemoryBudget* budget = nullptr;
  uint64_t bytes = 0;
};
