// For the image built against musl with the C++ library's headers: those headers were configured
// for glibc and test its version with __GLIBC_PREREQ, which musl does not define. Every such test
// answers "older than that glibc", which selects the paths that assume nothing of the C library.
#pragma once

#include_next <features.h>

#ifndef __GLIBC_PREREQ
#define __GLIBC_PREREQ(major, minor) 0
#endif
