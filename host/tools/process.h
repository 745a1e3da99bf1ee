// What the tools ask of and set for their own process where hosts differ: its set-up, the
// program's own file and the processors it may run on.
#pragma once

#include <string>

namespace host {

// Called first by main: large buffers kept in the heap for reuse rather than mapped and unmapped
// for each member (with several jobs, every unmapping stops all of them), and the standard
// streams carrying bytes as they are (an archive written to standard output, lines ended by LF).
void set_up_process();

// The full path of the running program's file; empty when the host does not say.
std::string own_program_path();

// Whose extractor image runs here, the default of --for: "linux" or "windows".
const char* native_host();

// The processors this process may run on (at least 1).
unsigned usable_processors();

}  // namespace host
