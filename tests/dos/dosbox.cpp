// DOSBox started as a real process with a configuration of its own.
#include "tests/dos/dosbox.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// Walks PATH from left to right and returns the first entry that holds an executable dosbox, as a
// shell would; /usr/bin stands in when PATH is unset.
std::string dosbox_program() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty entry, as between two colons, means the current directory and becomes ./dosbox.
    const std::string candidate = (dir.empty() ? "." : dir) + "/dosbox";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

ProcessResult run_dosbox(const std::string& dosbox, const std::string& c_dir,
                         const std::vector<std::string>& lines, int timeout_seconds) {
  {
    // Binary mode keeps the CR LF ends as written, and the inner scope closes the file before
    // DOSBox reads it.
    std::ofstream batch(c_dir + "/RUN.BAT", std::ios::binary);
    for (const std::string& line : lines) batch << line << "\r\n";
  }
  // c_dir must not end in a slash, or parent_path() gives c_dir itself and the configuration lands
  // on drive C.
  const std::string home = std::filesystem::path(c_dir).parent_path().string();
  const std::string conf = home + "/dosbox.conf";
  {
    std::ofstream out(conf);
    out << "[sdl]\nfullscreen=false\noutput=surface\n"
           "[dosbox]\nmemsize=16\n"
           "[cpu]\ncore=dynamic\ncycles=fixed 300000\n"
           "[mixer]\nnosound=true\n"
           "[speaker]\npcspeaker=false\n"
           "[autoexec]\n"
        << "mount c \"" << c_dir << "\"\n"
        << "c:\ncall RUN.BAT\nexit\n";
  }
  return run_process({"/usr/bin/env", "HOME=" + home, "SDL_VIDEODRIVER=dummy",
                      "SDL_AUDIODRIVER=dummy", dosbox, "-conf", conf, "-noconsole"},
                     "", home, timeout_seconds);
}

std::vector<std::string> exit_code_lines(const std::string& dos_file) {
  // Clears what an earlier program in the same batch left. IF ERRORLEVEL n holds for n or more, so
  // the tests must ascend: exit code 3 sets RC to 1, 2, then 3.
  std::vector<std::string> lines = {"SET RC=0"};
  for (int code = 1; code <= 8; ++code) {
    lines.push_back("IF ERRORLEVEL " + std::to_string(code) + " SET RC=" + std::to_string(code));
  }
  lines.push_back("ECHO %RC% >" + dos_file);
  return lines;
}

int read_number(const std::string& host_file) {
  std::ifstream in(host_file);
  int code = -1;
  // A failed extraction from text stores 0, which would pass for exit code 0, so the stream is
  // tested and not the value.
  if (!(in >> code)) return -1;
  return code;
}
