#include "cache/CacheHealth.h"

bool CacheHealth::Slow(double answerSeconds, double convertSeconds) {
  return answerSeconds > kNeverSlowSeconds && answerSeconds > convertSeconds;
}

bool CacheHealth::Note(bool badAnswer) {
  std::lock_guard<std::mutex> lock(mutex);
  (badAnswer ? bad : good) += 1;
  if (givenUp || bad < kFewAnswers || bad <= good) return false;
  givenUp = true;
  return true;
}

int CacheHealth::Good() const {
  std::lock_guard<std::mutex> lock(mutex);
  return good;
}

int CacheHealth::Bad() const {
  std::lock_guard<std::mutex> lock(mutex);
  return bad;
}
