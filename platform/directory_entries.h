// Where staged_files.cpp, which joins host/ next, still finds host/directory_entries.h.
#pragma once

#include "host/directory_entries.h"
