// Stand-in for the C library header that the C++ library's headers include first. Those headers
// were configured for glibc and test its version with __GLIBC_PREREQ: every such test answers
// "older than that glibc", which selects the paths that assume nothing of the C library.
#pragma once

#define __GLIBC_PREREQ(major, minor) 0
