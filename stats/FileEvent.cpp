#include "stats/FileEvent.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

std::string UtcTimeText(int64_t unixMs) {
  using namespace std::chrono;
  const sys_time<milliseconds> time{milliseconds(unixMs)};
  const sys_days day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss<milliseconds> clock(time - day);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()),
                static_cast<int>(clock.subseconds().count()));
  return text;
}

std::string FileEventLine(const FileReport& file, int64_t unixMs) {
  const nlohmann::ordered_json line = {{"version", kFileEventVersion},
                                       {"time", UtcTimeText(unixMs)},
                                       {"source", file.source},
                                       {"output", file.output},
                                       {"converter", file.converter},
                                       {"result", FileResultName(file.result)},
                                       {"timeMs", file.milliseconds},
                                       {"outputBytes", file.outputBytes},
                                       {"warnings", file.warnings},
                                       {"errors", file.errors}};
  // As in the report: a file name that is not UTF-8 has its stray bytes replaced.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
