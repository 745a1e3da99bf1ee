// The target directory handed to the host services before the extractor starts: the one that the
// extractor's own parse of the command tail will read, so that the services keep every file and
// directory of the run below it inside it.
#pragma once

#include "driver/program.h"
#include "platform/linux/host_dos.h"

// False when the parse refuses the target word as too long for target_dir.
inline bool tell_host_the_target(dos::HostDos& host) {
  Options parsed{};
  char target_dir[TARGET_DIR_SIZE];
  char target_word[TAIL_WORD_SIZE];
  const std::uint8_t* psp = host.get_psp();
  if (!parse_command_tail(psp + dos::PSP_TAIL, dos::PSP_SIZE - dos::PSP_TAIL, parsed, target_dir,
                          target_word)) {
    return false;
  }
  host.set_target_directory(target_dir);
  return true;
}
