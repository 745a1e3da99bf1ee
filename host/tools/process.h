// What the tools ask of and set for their own process where hosts differ: the allocator's
// behaviour, the program's own file and the processors it may run on.
#pragma once

#include <string>

namespace host {

// Keeps large buffers in the heap for reuse rather than mapping and unmapping them for each
// member: with several jobs, every unmapping stops all of them.
void tune_allocator();

// The full path of the running program's file; empty when the host does not say.
std::string own_program_path();

// The processors this process may run on (at least 1).
unsigned usable_processors();

}  // namespace host
