// The extractor's message words, exactly as its console shows them, and the error codes of its own
// that choose a message: the one catalogue, which the host tools use to say the same things.
#pragma once

#include <cstdint>

// The messages, exactly as the console shows them.
inline constexpr char MSG_NO_MEMORY[] = "Insufficient Memory";
inline constexpr char MSG_COULD_NOT_OPEN[] = "Could not open ";
inline constexpr char MSG_BAD_HEADER[] = "Warning!  Encountered bad archive header!";
inline constexpr char MSG_SKIPPED[] = "Skipped ";
inline constexpr char MSG_BYTES[] = " bytes.";
inline constexpr char MSG_CONTINUE[] = "Continue?";
inline constexpr char MSG_YES_NO[] = " [Y/N]:";
inline constexpr char MSG_COMPRESSION_TYPE[] = "compression type ";
inline constexpr char MSG_NOT_SUPPORTED[] = " not supported.";
inline constexpr char MSG_EXISTS[] = " exists.  Overwrite it?";
inline constexpr char MSG_EXPANDING[] = "Expanding ";
inline constexpr char MSG_TESTING[] = "Testing ";  // on a host: a member decoded, not written
inline constexpr char MSG_FINISHED[] = "Finished. ";
inline constexpr char MSG_CRC_MISMATCH[] = "CRC mismatch, file damaged.";

// The system's own error code for a write that DOS completed with fewer bytes than asked.
inline constexpr std::uint16_t ERROR_SHORT_WRITE = 101;
inline constexpr std::uint16_t ERROR_READ = 100;
