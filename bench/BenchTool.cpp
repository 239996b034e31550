// Helpers of bench/run.sh, built by it (g++ -O2 -pthread); not part of rc.
//
//   bench_tool tree <root> <folders> <files-per-folder>
//       Makes <root>/src/dNNNNN/fNN.tst (empty), waits for the next second, then makes every
//       output <root>/out/dNNNNN/fNN.out, so rc, ninja and make all find everything up to date.
//       Writes <root>/build.ninja (one `cp` edge per file), <root>/.ninja_log (as ninja writes
//       it after building every edge once, so its no-op does not rebuild), <root>/Makefile (a
//       pattern rule and one target list) and <root>/files.txt (source and output per line).
//   bench_tool statloop <root> <threads>
//       The floor of a no-op pass: reads the folders of <root>/src, then stats every source and
//       its output (statx, as rc does) on <threads> threads; prints the count of up-to-date files.
//   bench_tool touch <root> <every>
//       Writes the time of every <every>-th source of <root>/files.txt anew, so a pass has that
//       share of the files to convert again, then waits for the next second (outputs written
//       after it are younger); prints how many.
//   bench_tool spin <iterations> <output>
//       The work of one file for the uneven ninja run: the test converter's xorshift loop, then
//       writes <output>.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// ninja's command hash (MurmurHash64A with ninja's seed), for its build log.
uint64_t NinjaHash(const std::string& text) {
  const uint64_t seed = 0xDECAFBADDECAFBADull;
  const uint64_t m = 0xc6a4a7935bd1e995ull;
  const int r = 47;
  size_t len = text.size();
  uint64_t h = seed ^ (len * m);
  const unsigned char* data = reinterpret_cast<const unsigned char*>(text.data());
  while (len >= 8) {
    uint64_t k;
    std::memcpy(&k, data, sizeof k);
    k *= m;
    k ^= k >> r;
    k *= m;
    h ^= k;
    h *= m;
    data += 8;
    len -= 8;
  }
  switch (len & 7) {
    case 7: h ^= uint64_t(data[6]) << 48; [[fallthrough]];
    case 6: h ^= uint64_t(data[5]) << 40; [[fallthrough]];
    case 5: h ^= uint64_t(data[4]) << 32; [[fallthrough]];
    case 4: h ^= uint64_t(data[3]) << 24; [[fallthrough]];
    case 3: h ^= uint64_t(data[2]) << 16; [[fallthrough]];
    case 2: h ^= uint64_t(data[1]) << 8; [[fallthrough]];
    case 1:
      h ^= uint64_t(data[0]);
      h *= m;
  }
  h ^= h >> r;
  h *= m;
  h ^= h >> r;
  return h;
}

void Fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

void Touch(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail(path);
  close(fd);
}

void MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) Fail(path);
}

std::string Name(const char* format, long number) {
  char text[32];
  std::snprintf(text, sizeof text, format, number);
  return text;
}

// Waits until the next whole second has begun (and a little more).
void WaitForNextSecond() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto next = std::chrono::duration_cast<std::chrono::seconds>(now) + std::chrono::seconds(1);
  std::this_thread::sleep_for(next - now + std::chrono::milliseconds(150));
}

int Tree(const std::string& root, long folders, long perFolder) {
  MakeFolder(root);
  MakeFolder(root + "/src");
  MakeFolder(root + "/out");
  std::vector<std::string> files;  // relative, without extension
  files.reserve(static_cast<size_t>(folders * perFolder));
  for (long d = 0; d < folders; ++d) {
    const std::string folder = Name("d%05ld", d);
    MakeFolder(root + "/src/" + folder);
    MakeFolder(root + "/out/" + folder);
    for (long f = 0; f < perFolder; ++f) {
      files.push_back(folder + "/" + Name(perFolder <= 100 ? "f%02ld" : "f%04ld", f));
      Touch(root + "/src/" + files.back() + ".tst");
    }
  }
  // Up-to-date tests compare whole seconds: the outputs must be a second younger.
  WaitForNextSecond();
  for (const std::string& file : files) Touch(root + "/out/" + file + ".out");

  FILE* ninja = std::fopen((root + "/build.ninja").c_str(), "w");
  FILE* log = std::fopen((root + "/.ninja_log").c_str(), "w");
  FILE* make = std::fopen((root + "/Makefile").c_str(), "w");
  FILE* list = std::fopen((root + "/files.txt").c_str(), "w");
  if (!ninja || !log || !make || !list) Fail(root);
  std::fprintf(ninja, "rule cp\n  command = cp $in $out\n");
  std::fprintf(log, "# ninja log v5\n");
  std::fprintf(make, "all:\n\nout/%%.out: src/%%.tst\n\tcp $< $@\n\nall:");
  for (const std::string& file : files) {
    const std::string source = "src/" + file + ".tst";
    const std::string output = "out/" + file + ".out";
    std::fprintf(ninja, "build %s: cp %s\n", output.c_str(), source.c_str());
    struct stat info {};
    if (stat((root + "/" + output).c_str(), &info) != 0) Fail(output);
    const int64_t mtime = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    std::fprintf(log, "0\t1\t%" PRId64 "\t%s\t%" PRIx64 "\n", mtime, output.c_str(),
                 NinjaHash("cp " + source + " " + output));
    std::fprintf(make, " \\\n  %s", output.c_str());
    std::fprintf(list, "%s %s\n", source.c_str(), output.c_str());
  }
  std::fprintf(make, "\n");
  std::fclose(ninja);
  std::fclose(log);
  std::fclose(make);
  std::fclose(list);
  return 0;
}

bool StatTime(const std::string& path, int64_t& seconds) {
  struct statx info {};
  if (statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_MTIME, &info) != 0) {
    return false;
  }
  seconds = info.stx_mtime.tv_sec;
  return true;
}

void Walk(const std::string& folder, const std::string& relative, std::vector<std::string>& files) {
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return;
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_name[0] == '.') continue;
    const std::string name = relative + entry->d_name;
    if (entry->d_type == DT_DIR) {
      Walk(folder + "/" + entry->d_name, name + "/", files);
    } else {
      files.push_back(name);
    }
  }
  closedir(directory);
}

int StatLoop(const std::string& root, int threads) {
  std::vector<std::string> files;
  Walk(root + "/src", "", files);
  const std::string src = root + "/src/";
  const std::string out = root + "/out/";
  std::atomic<size_t> next{0};
  std::atomic<long> upToDate{0};
  auto work = [&] {
    long mine = 0;
    std::string source;
    std::string output;
    for (;;) {
      const size_t i = next.fetch_add(64);
      if (i >= files.size()) break;
      const size_t end = std::min(files.size(), i + 64);
      for (size_t k = i; k < end; ++k) {
        const std::string& file = files[k];
        source.assign(src).append(file);
        output.assign(out).append(file, 0, file.size() - 3).append("out");
        int64_t sourceTime = 0;
        int64_t outputTime = 0;
        if (StatTime(source, sourceTime) && StatTime(output, outputTime) &&
            sourceTime < outputTime) {
          ++mine;
        }
      }
    }
    upToDate += mine;
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  std::printf("%ld\n", upToDate.load());
  return 0;
}

int TouchSources(const std::string& root, long every) {
  FILE* list = std::fopen((root + "/files.txt").c_str(), "r");
  if (list == nullptr || every < 1) Fail(root + "/files.txt");
  char source[4096];
  char output[4096];
  long line = 0;
  long touched = 0;
  while (std::fscanf(list, "%4095s %4095s", source, output) == 2) {
    if (line++ % every != 0) continue;
    // Now: never older than the output (a tie counts as out of date), whatever wrote it last.
    if (utimensat(AT_FDCWD, (root + "/" + source).c_str(), nullptr, 0) != 0) Fail(source);
    ++touched;
  }
  std::fclose(list);
  WaitForNextSecond();
  std::printf("%ld\n", touched);
  return 0;
}

int Spin(long iterations, const std::string& output) {
  volatile uint64_t state = 88172645463325252ull;
  for (long i = 0; i < iterations; ++i) {
    uint64_t x = state;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    state = x;
  }
  Touch(output);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "tree" && argc == 5) return Tree(argv[2], std::atol(argv[3]), std::atol(argv[4]));
  if (command == "statloop" && argc == 4) return StatLoop(argv[2], std::atoi(argv[3]));
  if (command == "spin" && argc == 4) return Spin(std::atol(argv[2]), argv[3]);
  if (command == "touch" && argc == 4) return TouchSources(argv[2], std::atol(argv[3]));
  std::fprintf(stderr, "usage: bench_tool tree <root> <folders> <files-per-folder> | "
                       "statloop <root> <threads> | touch <root> <every> | "
                       "spin <iterations> <output>\n");
  return 2;
}
