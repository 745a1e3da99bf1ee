// Where staged_files.cpp, which joins host/ next, still finds host/host_faults.h.
#pragma once

#include "host/host_faults.h"
