// What the compiler expects of a C++ runtime, for the image linked against musl without the C++
// library. The image creates no object with new; the deallocation functions exist because every
// class with a virtual destructor refers to one. A call of a pure virtual function is a fault.
#include <cstddef>
#include <cstdlib>

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

extern "C" void __cxa_pure_virtual() { std::abort(); }
