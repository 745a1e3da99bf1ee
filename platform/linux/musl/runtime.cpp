// What the compiler expects of a C++ runtime, for the image linked against musl without the C++
// library. The image creates no object with new and deletes none; the deallocation functions exist
// only because every class with a virtual destructor refers to one, so reaching one is a fault (and
// the image needs no allocator). A call of a pure virtual function is a fault too.
#include <cstddef>
#include <cstdlib>

void operator delete(void*) noexcept { std::abort(); }
void operator delete(void*, std::size_t) noexcept { std::abort(); }

extern "C" void __cxa_pure_virtual() { std::abort(); }
