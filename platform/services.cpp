// The one installed instance of the DOS services.
#include "platform/dos.h"

namespace dos {
namespace {
Services* installed = nullptr;
}

Services& services() { return *installed; }
void install(Services* s) { installed = s; }

}  // namespace dos
