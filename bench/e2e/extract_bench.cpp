// The end-to-end extraction benchmark: deliverables of this machine's files (a text member and a
// binary member of the format's largest size, and 5,000 small files), each packed with methods 2,
// 10 and 11, extracted by the extractor beside gzip -dc and libdeflate-gunzip of a .gz, gzip -dc
// and compress -dc of compress's .Z, zstd -dc, the user-space copies dd bs=65024 (tar -x for the
// small files) and unzip of a stored zip, and cp (cp -r), the kernel's copy, of the same content.
// All commands write into the same file system and alternate round by round; two tables,
// one of wall-clock time and one of CPU time (user and system), give the median MB/s of output of
// each command and our time divided by each peer's; then the extractor's peak resident memory,
// its image size, and the goals.
//   extract_bench EXTRACTOR WORKDIR [ROUNDS [CONTENT...]]
// CONTENT names the sets to run (text, binary, small); all three by default.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/e2e/content.h"
#include "bench/e2e/deliverable.h"
#include "bench/e2e/timing.h"

#ifndef SFX_IMAGE_KIND
#define SFX_IMAGE_KIND "unknown"
#endif

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t LARGEST_MEMBER = 30081023;
constexpr std::size_t SMALL_FILE_COUNT = 5000;
constexpr int METHODS[] = {2, 10, 11};

// The peers, in table order. Each decompresses (or copies) the same content as the deliverables.
// For one member: dd and unzip copy in user space as the extractor does (unzip checking a CRC as
// well), cp copies in the kernel (copy_file_range), which no extractor can: it is the limit, not
// a peer. For many files: tar -x of an uncompressed tar in place of dd, cp -r in place of cp.
enum Peer { GZIP, LIBDEFLATE, GZIP_Z, COMPRESS, ZSTD, COPY, UNZIP, KERNEL_COPY, PEER_COUNT };
const char* const PEER_HEADINGS[PEER_COUNT] = {"gzip -dc",     "libdeflate", "gzip -dc .Z",
                                               "compress -dc", "zstd -dc",   "dd / tar -x",
                                               "unzip -0",     "cp (kernel)"};

struct Case {
  ContentSet content;
  std::vector<Command> ours;                // one per method, in METHODS order
  std::vector<std::uint64_t> packed_sizes;  // our archives, in METHODS order
  std::vector<Command> peers;               // PEER_COUNT of them
  std::vector<std::uint64_t> peer_sizes;    // .gz, .Z, .zst, and the content itself
};

std::uint64_t file_size(const std::string& path) { return fs::file_size(path); }

void check(int exit_code, const std::string& what, bool compress_like = false) {
  // compress exits with 2 when the output is no smaller than the input; it still wrote it.
  if (exit_code == 0 || (compress_like && exit_code == 2)) return;
  throw std::runtime_error(what + " failed with exit code " + std::to_string(exit_code));
}

// A content set's commands: a deliverable per method, and the peers. gzip, compress and zstd pack
// the content's one file, or for a set of many files a tar archive of them.
Case prepare_case(ContentSet content, const std::string& image, const std::string& work,
                  const std::string& tag) {
  Case c;
  c.content = std::move(content);
  const std::string out = work + "/out";
  const bool single = c.content.files.size() == 1;

  for (int method : METHODS) {
    const std::string path = work + "/" + tag + std::to_string(method) + ".EXE";
    const std::uint64_t archive_size = write_bench_deliverable(image, c.content, method, path);
    c.packed_sizes.push_back(archive_size);
    c.ours.push_back({"ours, method " + std::to_string(method), {path, "/N"}, out, out, ""});
  }

  const std::string base = work + "/" + tag;
  std::string source;  // what gzip, compress and zstd pack
  if (single) {
    source = c.content.directory + "/" + c.content.files[0].name;
  } else {
    source = base + ".tar";
    check(run_helper({"tar", "-cf", source, "-C", c.content.directory, "."}), "tar -c");
  }
  check(run_helper({"gzip", "-6", "-c", source}, source + ".gz"), "gzip");
  check(run_helper({"compress", "-c", source}, source + ".Z"), "compress", true);
  check(run_helper({"zstd", "-q", "-3", "-c", source}, source + ".zst"), "zstd");
  // The stored zip: unzip's job is the extractor's with method 2, a CRC checked on every byte.
  const std::string zip = base + ".zip";
  fs::remove(zip);
  std::vector<std::string> zip_argv = {"zip", "-q", "-0", zip};
  for (const ContentFile& f : c.content.files) zip_argv.push_back(f.name);
  check(run_helper(zip_argv, "", c.content.directory), "zip -0");
  const std::uint64_t gz = file_size(source + ".gz");
  const std::uint64_t z = file_size(source + ".Z");
  c.peer_sizes = {gz, gz, z, z, file_size(source + ".zst"), c.content.total_size()};

  const auto peer = [&](const char* label, std::vector<std::string> argv, std::string stdout_path) {
    c.peers.push_back({label, std::move(argv), out, out, std::move(stdout_path)});
  };
  const std::vector<std::string> unzip = {"unzip", "-q", "-o", zip, "-d", out};
  if (single) {
    // Each writes its standard output into the file, as `cat > file` does.
    const std::string name = c.content.files[0].name;
    const std::string target = out + "/" + name;
    peer("gzip -dc", {"gzip", "-dc", source + ".gz"}, target);
    peer("libdeflate-gunzip", {"libdeflate-gunzip", "-dc", source + ".gz"}, target);
    peer("gzip -dc .Z", {"gzip", "-dc", source + ".Z"}, target);
    peer("compress -dc", {"compress", "-dc", source + ".Z"}, target);
    peer("zstd -dc", {"zstd", "-dcq", source + ".zst"}, target);
    // The extractor's largest buffer, read and written in turn.
    peer("dd bs=65024", {"dd", "bs=65024", "status=none", "if=" + source, "of=" + target}, "");
    peer("unzip of a stored zip", unzip, "");
    peer("cp (kernel copy)", {"cp", source, target}, "");
  } else {
    // tar runs the decompressor (as "PROGRAM -d") and writes the files.
    const auto tar_x = [&](const char* label, const char* program, const std::string& archive) {
      peer(label, {"tar", "-x", "-I", program, "-f", archive}, "");
    };
    tar_x("tar -x -I gzip", "gzip", source + ".gz");
    tar_x("tar -x -I libdeflate-gunzip", "libdeflate-gunzip", source + ".gz");
    tar_x("tar -x -I gzip (.Z)", "gzip", source + ".Z");
    tar_x("tar -x -I compress", "compress", source + ".Z");
    tar_x("tar -x -I zstd", "zstd", source + ".zst");
    peer("tar -x", {"tar", "-x", "-f", source}, "");
    peer("unzip of a stored zip", unzip, "");
    peer("cp -r (kernel copy)", {"cp", "-r", c.content.directory + "/.", out}, "");
  }
  return c;
}

bool same_bytes(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>());
}

// After a command's first run: its output directory holds exactly the content, byte for byte.
void verify_output(const Command& command, const ContentSet& content) {
  std::size_t found = 0;
  for (const auto& entry : fs::recursive_directory_iterator(command.output_directory)) {
    if (entry.is_regular_file()) ++found;
  }
  bool ok = found == content.files.size();
  for (std::size_t i = 0; ok && i < content.files.size(); ++i) {
    const std::string& name = content.files[i].name;
    ok = same_bytes(command.output_directory + "/" + name, content.directory + "/" + name);
  }
  if (!ok) throw std::runtime_error(command.label + " did not reproduce the " + content.label);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Timings {
  std::map<const Command*, std::vector<double>> seconds;      // wall clock
  std::map<const Command*, std::vector<double>> cpu_seconds;  // user + system
  std::map<const Command*, long> peak_rss_kb;
};

// The peak resident memory of one run of command, as /usr/bin/time reports it. (The rusage of a
// child of this program would not do: the kernel counts into a process's peak the memory it ran in
// before its exec, and for a child of this program that is this program's memory.)
long peak_rss_kb(const Command& command, const std::string& work) {
  const std::string report = work + "/peak_rss.txt";
  Command measured = command;
  measured.argv.insert(measured.argv.begin(), {"/usr/bin/time", "-f", "%M", "-o", report});
  check(run_timed(measured).exit_code, "/usr/bin/time " + command.label);
  std::ifstream in(report);
  long kb = -1;
  in >> kb;
  if (kb <= 0) throw std::runtime_error("no peak resident memory reported for " + command.label);
  return kb;
}

// A warm-up round that checks every command's output and measures the extractor's peak resident
// memory, then `rounds` timed rounds; each round runs every command once, starting one further
// along than the round before.
Timings measure(const std::vector<Case>& cases, int rounds, const std::string& work) {
  std::vector<std::pair<const Command*, const ContentSet*>> all;
  for (const Case& c : cases) {
    for (const Command& cmd : c.ours) all.push_back({&cmd, &c.content});
    for (const Command& cmd : c.peers) all.push_back({&cmd, &c.content});
  }
  Timings t;
  for (int round = -1; round < rounds; ++round) {
    if (round < 0) {
      std::fprintf(stderr, "extract_bench: warm-up round\n");
    } else {
      std::fprintf(stderr, "extract_bench: round %d of %d\n", round + 1, rounds);
    }
    for (std::size_t k = 0; k < all.size(); ++k) {
      const auto& [command, content] = all[(k + static_cast<std::size_t>(round + 1)) % all.size()];
      const RunResult r = run_timed(*command);
      check(r.exit_code, command->label + " on the " + content->label);
      if (round >= 0) {
        t.seconds[command].push_back(r.seconds);
        t.cpu_seconds[command].push_back(r.cpu_seconds);
        continue;
      }
      verify_output(*command, *content);
      for (const Case& c : cases) {
        for (const Command& ours : c.ours) {
          if (&ours == command) t.peak_rss_kb[command] = peak_rss_kb(*command, work);
        }
      }
    }
  }
  return t;
}

// One line per case and method: ours and each peer in MB/s, with our time / the peer's time.
// Returns ratios[case][method][peer].
using Ratios = std::vector<std::vector<std::vector<double>>>;
Ratios print_times(const std::vector<Case>& cases,
                   const std::map<const Command*, std::vector<double>>& seconds, const char* what) {
  std::printf("\n%s\n", what);
  std::printf("%-12s %-6s %9s %7s %9s", "content", "method", "output MB", "packed", "ours MB/s");
  for (const char* heading : PEER_HEADINGS) std::printf(" %16s", heading);
  std::printf("\n");
  Ratios ratios;
  for (const Case& c : cases) {
    const double mb = static_cast<double>(c.content.total_size()) / 1e6;
    ratios.emplace_back();
    for (std::size_t m = 0; m < c.ours.size(); ++m) {
      const double ours = median(seconds.at(&c.ours[m]));
      std::printf("%-12s %-6d %9.2f %6.1f%% %9.0f", m == 0 ? c.content.label.c_str() : "",
                  METHODS[m], mb, 100.0 * static_cast<double>(c.packed_sizes[m]) / (mb * 1e6),
                  mb / ours);
      ratios.back().emplace_back();
      for (std::size_t p = 0; p < PEER_COUNT; ++p) {
        const double peer = median(seconds.at(&c.peers[p]));
        ratios.back().back().push_back(ours / peer);
        std::printf(" %8.0f (%5.2f)", mb / peer, ours / peer);
      }
      std::printf("\n");
    }
  }
  return ratios;
}

std::size_t method_index(int method) {
  return static_cast<std::size_t>(std::find(std::begin(METHODS), std::end(METHODS), method) -
                                  std::begin(METHODS));
}

void print_table(const std::vector<Case>& cases, const Timings& t, const std::string& image,
                 int rounds) {
  std::printf(
      "\nExtraction, median of %d alternating rounds; MB/s of output (1 MB = 10^6 bytes).\n",
      rounds);
  std::printf(
      "Peer cells: the peer's MB/s, then (our time / the peer's time): below 1 we are faster.\n");
  const Ratios wall = print_times(cases, t.seconds, "Wall-clock time:");
  const Ratios cpu = print_times(cases, t.cpu_seconds, "CPU time (user + system):");

  std::printf("\nPacked sizes (%% of the output): ours as above;");
  for (const Case& c : cases) {
    const double total = static_cast<double>(c.content.total_size());
    std::printf(" %s: gzip -6 %.1f%%, compress %.1f%%, zstd -3 %.1f%%;", c.content.label.c_str(),
                100.0 * static_cast<double>(c.peer_sizes[GZIP]) / total,
                100.0 * static_cast<double>(c.peer_sizes[GZIP_Z]) / total,
                100.0 * static_cast<double>(c.peer_sizes[ZSTD]) / total);
  }
  std::printf(
      "\nFor one member the peers write the file (through standard output, or dd of=, unzip -d, "
      "cp);\nfor the small files they extract a tar archive (tar -x -I PROGRAM, or tar -x of the "
      "plain tar),\na stored zip (unzip) or copy the directory (cp -r). cp copies in the kernel "
      "(copy_file_range):\nthe limit of any copy, not work an extractor can do.\n");

  long worst_rss = 0;
  std::printf("\nPeak resident memory of the extractor:");
  for (const Case& c : cases) {
    for (std::size_t m = 0; m < c.ours.size(); ++m) {
      const long rss = t.peak_rss_kb.at(&c.ours[m]);
      worst_rss = std::max(worst_rss, rss);
      std::printf(" %s/%d %ld KB;", c.content.label.c_str(), METHODS[m], rss);
    }
  }
  const std::uint64_t image_size = file_size(image);
  std::printf("\nExtractor image: %s, %llu bytes (%s)\n", image.c_str(),
              static_cast<unsigned long long>(image_size), SFX_IMAGE_KIND);

  std::printf("\nGoals:\n");
  const auto goal = [](const char* what, const std::string& label, double ratio, double limit) {
    std::printf("  %s, %s: %.2f (goal <= %.2f) %s\n", what, label.c_str(), ratio, limit,
                ratio <= limit ? "met" : "MISSED");
  };
  const std::size_t m2 = method_index(2);
  const std::size_t m10 = method_index(10);
  const std::size_t m11 = method_index(11);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const std::string& label = cases[k].content.label;
    if (cases[k].content.files.size() == 1) {
      goal("method 10 vs gzip -dc of the .Z, wall", label, wall[k][m10][GZIP_Z], 1.0);
      goal("method 10 vs compress -dc, wall", label, wall[k][m10][COMPRESS], 1.1);
      goal("method 11 vs libdeflate-gunzip, CPU", label, cpu[k][m11][LIBDEFLATE], 1.0);
      goal("method 11 vs gzip -dc, wall", label, wall[k][m11][GZIP], 0.5);
      // dd checks no CRC; the extractor checks one over every byte.
      goal("method 2 vs dd bs=65024, wall", label, wall[k][m2][COPY], 1.25);
      goal("method 2 vs unzip of a stored zip, wall", label, wall[k][m2][UNZIP], 1.0);
      std::printf("  method 2 vs cp, the kernel's copy, wall, %s: %.2f (the limit)\n",
                  label.c_str(), wall[k][m2][KERNEL_COPY]);
    } else {
      goal("method 11 vs tar -x -I gzip, wall", label, wall[k][m11][GZIP], 1.0);
      goal("method 2 vs tar -x, wall", label, wall[k][m2][COPY], 1.25);
      goal("method 2 vs unzip of a stored zip, wall", label, wall[k][m2][UNZIP], 1.0);
    }
  }
  std::printf("  peak resident memory of the extractor: %ld KB (goal < 4096 KB) %s\n", worst_rss,
              worst_rss < 4096 ? "met" : "MISSED");
  std::printf("  image size: %llu bytes (goal <= 65536) %s\n",
              static_cast<unsigned long long>(image_size), image_size <= 65536 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: extract_bench EXTRACTOR WORKDIR [ROUNDS [text|binary|small...]]\n");
    return 2;
  }
  try {
    const std::string image = fs::absolute(argv[1]).string();
    const std::string work = fs::absolute(argv[2]).string();
    const int rounds = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 5;
    std::vector<std::string> wanted(argv + std::min(argc, 4), argv + argc);
    if (wanted.empty()) wanted = {"text", "binary", "small"};
    const auto runs = [&](const char* name) {
      return std::find(wanted.begin(), wanted.end(), name) != wanted.end();
    };
    fs::create_directories(work);

    std::fprintf(stderr, "extract_bench: gathering content and packing deliverables in %s\n",
                 work.c_str());
    std::vector<Case> cases;
    if (runs("text")) {
      cases.push_back(
          prepare_case(gather_text(work + "/content/text", LARGEST_MEMBER), image, work, "TEXT"));
    }
    if (runs("binary")) {
      cases.push_back(prepare_case(gather_binary(work + "/content/binary", LARGEST_MEMBER), image,
                                   work, "BIN"));
    }
    if (runs("small")) {
      cases.push_back(prepare_case(gather_small_files(work + "/content/small", SMALL_FILE_COUNT),
                                   image, work, "SMALL"));
    }
    if (cases.empty()) throw std::runtime_error("no content set named");

    const Timings t = measure(cases, rounds, work);
    print_table(cases, t, image, rounds);
    fs::remove_all(work + "/out");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "extract_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
