// File positions of DOS handles through function 42h.
#include "platform/file_position.h"

std::uint32_t current_position(dos::Handle handle) {
  std::uint32_t position = 0;
  dos::services().seek(handle, dos::SeekOrigin::CURRENT, 0, position);
  return position;
}

void seek_to(dos::Handle handle, std::uint32_t position) {
  std::uint32_t reached = 0;
  dos::services().seek(handle, dos::SeekOrigin::START, position, reached);
}
