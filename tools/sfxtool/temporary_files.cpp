// The lock on the disk writer, and the removal of its temporary files when the program is ended.
#include "tools/sfxtool/temporary_files.h"

#include <mutex>

#include "host/staged_files.h"
#include "host/tools/termination.h"

namespace temporary_files {
namespace {

std::mutex writer_mutex;

}  // namespace

void guard_signals() {
  // The lock is never given back: no file is made or put in place after the removal.
  host::on_termination([] {
    writer_mutex.lock();
    staged::discard_all();
  });
}

Held::Held() { writer_mutex.lock(); }
Held::~Held() { writer_mutex.unlock(); }

}  // namespace temporary_files
