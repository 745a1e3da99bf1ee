// What the console shows for a member's line: the empty bar, the filled bar and the end message.
#pragma once

#include <string>

inline std::string bar_start() {
  return std::string(" ") + std::string(10, '\xB0') + std::string(10, '\x08');
}
inline std::string full_bar() { return std::string(10, '\xDB') + std::string(10, '\x08'); }
inline std::string finished_line(const std::string& path) {
  return "Expanding " + path + bar_start() + full_bar() + "Finished. \r\n";
}
inline std::string mismatch_line(const std::string& path) {
  return "Expanding " + path + bar_start() + full_bar() + "CRC mismatch, file damaged.\r\n";
}
