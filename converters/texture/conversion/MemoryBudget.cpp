#include "conversion/MemoryBudget.h"

#include <utility>

uint64_t MemoryBudget::Total() const {
  std::lock_guard<std::mutex> lock(mutex);
  return total;
}

void MemoryBudget::SetTotal(uint64_t totalBytes) {
  std::lock_guard<std::mutex> lock(mutex);
  total = totalBytes;
}

uint64_t MemoryBudget::InUse() const {
  std::lock_guard<std::mutex> lock(mutex);
  return used;
}

uint64_t MemoryBudget::Waiting() const {
  std::lock_guard<std::mutex> lock(mutex);
  return nextTicket - serving;
}

MemoryReservation MemoryBudget::Reserve(uint64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex);
  if (bytes > total) return MemoryReservation();
  uint64_t ticket = nextTicket++;
  // Every holder releases without waiting for anything, so the head request gets its turn once
  // enough holders finish: at worst when none is left, and it fits the total.
  released.wait(lock, [&] { return ticket == serving && used + bytes <= total; });
  used += bytes;
  ++serving;
  lock.unlock();
  released.notify_all();  // the next in line may fit as well
  return MemoryReservation(this, bytes);
}

void MemoryBudget::Release(uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    used -= bytes;
  }
  released.notify_all();
}

MemoryReservation::MemoryReservation(MemoryReservation&& other) noexcept
    : budget(std::exchange(other.budget, nullptr)), bytes(std::exchange(other.bytes, 0)) {}

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& other) noexcept {
  if (this != &other) {
    Release();
    budget = std::exchange(other.budget, nullptr);
    bytes = std::exchange(other.bytes, 0);
  }
  return *this;
}

void MemoryReservation::Release() {
  if (budget != nullptr) budget->Release(bytes);
  budget = nullptr;
  bytes = 0;
}
