# Run after the extractor image is linked (cmake -DFILE=... -DLIMIT=... -P image_size.cmake): fails
# the build when the image is larger than LIMIT bytes, so that no change can grow it past what a
# deliverable's image may take without anybody noticing.
file(SIZE "${FILE}" size)
if(size GREATER LIMIT)
  file(REMOVE "${FILE}")
  message(FATAL_ERROR "extractor image: ${size} bytes, more than the ${LIMIT} it may take")
endif()
