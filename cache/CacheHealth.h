// Whether a cache is worth asking: its answers judged one by one (good, or bad: corrupt, or
// slower than converting the file locally), and the verdict that it is not, once a few bad
// answers outnumber the good ones. One corrupt object among many good ones keeps the cache; a
// server whose every answer is junk or late is given up after three.
#pragma once

#include <mutex>

class CacheHealth {
 public:
  /// Bad answers before the cache can be given up.
  static constexpr int kFewAnswers = 3;
  /// An answer this fast is never slow, whatever the conversion took: a look-up over a network
  /// costs milliseconds, and converting a tiny file may cost less.
  static constexpr double kNeverSlowSeconds = 0.25;

  /// Whether an answer that took `answerSeconds` is slower than converting (`convertSeconds`).
  static bool Slow(double answerSeconds, double convertSeconds);

  /// Counts an answer; true exactly once: at the answer that makes the cache not worth asking.
  bool Note(bool bad);
  int Good() const;
  int Bad() const;

 private:
  mutable std::mutex mutex;
  int good = 0;
  int bad = 0;
  bool givenUp = false;
};
