// The Win32 API as the Windows image uses it: kernel32's declarations, without the parts of
// windows.h that nothing here needs.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
