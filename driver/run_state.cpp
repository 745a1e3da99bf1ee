// The global state record and the options, zero at load.
#include "driver/run_state.h"

#include <cstring>

RunState run_state;
Options options;

void reset_run_state() {
  std::memset(&run_state, 0, sizeof run_state);
  std::memset(&options, 0, sizeof options);
}
