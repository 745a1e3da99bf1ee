# The Windows image, build/win32/EXTRACT.EXE: the extractor's sources (decoders/, archive/, driver/
# and the services' interface in platform/) with the Windows services of platform/win32/ and
# the entry point entry/win32_main.cpp, cross-compiled by mingw-w64's GCC into an x86-64 console
# program that links kernel32 and nothing else: no C runtime (platform/win32/runtime.cpp has the
# few functions the compiler expects), so that the image runs on any 64-bit Windows from Windows 7
# on as it is (_WIN32_WINNT 0x0601: the year's time-zone rules came with it).
#
# The host build keeps its own compiler; this is a second tool chain inside the same project,
# driven by custom commands. As for the Linux image: -Os, except for the hot paths (decoders, CRC,
# transfer loop), which keep -O2, and the method 11 fast loop, -O3; no unwind tables; a section
# per function, unused ones dropped at link time; no symbols. Not a section per object: GCC for
# Windows puts zero-filled objects into sections of initialised data then, which the file holds. The image may take 64 KB:
# the build fails past that.
#
# SFX_WIN32_IMAGE: auto (built when mingw-w64 is here, skipped with a message otherwise), ON (fail
# without it) or OFF.

set(SFX_WIN32_IMAGE "auto" CACHE STRING
    "Build the Windows image build/win32/EXTRACT.EXE: auto, ON or OFF")
set_property(CACHE SFX_WIN32_IMAGE PROPERTY STRINGS auto ON OFF)

set(SFX_WIN32_DIR ${CMAKE_BINARY_DIR}/win32)
set(SFX_WIN32_IMAGE_FILE ${SFX_WIN32_DIR}/EXTRACT.EXE)
set(SFX_WIN32_IMAGE_LIMIT 65536)

# sfx_win32_toolchain(): finds SFX_WIN32_CXX, or sets SFX_WIN32_PROBLEM to why the image cannot be
# built here.
function(sfx_win32_toolchain)
  set(problem "")
  find_program(SFX_WIN32_CXX NAMES x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++-posix
                                   x86_64-w64-mingw32-g++)
  if(NOT SFX_WIN32_CXX)
    set(problem "x86_64-w64-mingw32-g++ not found (Debian package g++-mingw-w64-x86-64-win32)")
  else()
    # A probe through the whole chain: a console program with its own entry point and kernel32.
    set(probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/sfx_win32_probe)
    file(MAKE_DIRECTORY ${probe_dir})
    file(WRITE ${probe_dir}/probe.cpp [=[
#include <windows.h>
extern "C" void probe_start() { ExitProcess(0); }
]=])
    execute_process(
      COMMAND ${SFX_WIN32_CXX} -std=c++20 -Os ${probe_dir}/probe.cpp -o ${probe_dir}/probe.exe
              -nostdlib -static -Wl,-e,probe_start -Wl,--subsystem,console -lkernel32 -lgcc
      RESULT_VARIABLE built OUTPUT_QUIET ERROR_VARIABLE errors)
    if(NOT built EQUAL 0)
      string(REGEX MATCH "[^\n]*error[^\n]*" first_error "${errors}")
      set(problem "${SFX_WIN32_CXX} cannot build a Windows program here: ${first_error}")
    endif()
  endif()
  set(SFX_WIN32_PROBLEM "${problem}" PARENT_SCOPE)
endfunction()

# sfx_win32_object(OUT SOURCE FLAGS...): the rule compiling SOURCE into the image's object folder
# with the common flags and FLAGS; OUT names the object.
function(sfx_win32_object out source)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
  set(object ${SFX_WIN32_DIR}/objects/${relative}.o)
  get_filename_component(object_parent ${object} DIRECTORY)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${object_parent}
    COMMAND ${SFX_WIN32_CXX} ${SFX_WIN32_FLAGS} ${ARGN} -MD -MF ${object}.d -c ${source}
            -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "Windows image: compiling ${relative}"
    VERBATIM)
  set(${out} ${object} PARENT_SCOPE)
endfunction()

# sfx_add_win32_image(): the target win32_image (in the default build) making
# SFX_WIN32_IMAGE_FILE. Sets SFX_WIN32_IMAGE_BUILT.
function(sfx_add_win32_image)
  set(SFX_WIN32_IMAGE_BUILT FALSE PARENT_SCOPE)
  if(SFX_WIN32_IMAGE STREQUAL "OFF")
    message(STATUS "Windows image: not built (SFX_WIN32_IMAGE=OFF)")
    return()
  endif()
  if(SFX_SANITIZE OR SFX_FUZZ OR SFX_COVERAGE)
    message(STATUS "Windows image: not built in a sanitizer, fuzzing or coverage build")
    return()
  endif()
  sfx_win32_toolchain()
  if(NOT SFX_WIN32_PROBLEM STREQUAL "")
    if(SFX_WIN32_IMAGE STREQUAL "ON")
      message(FATAL_ERROR "Windows image: SFX_WIN32_IMAGE=ON, but ${SFX_WIN32_PROBLEM}")
    endif()
    message(STATUS "Windows image: not built: ${SFX_WIN32_PROBLEM} (scripts/bootstrap windows "
                   "installs the tool chain)")
    return()
  endif()

  # The image's folders: the extractor, the DOS services' interface, what the Linux and Windows
  # hosts share, the Windows services and the code page. The Linux host's staged files still lie
  # in platform/ until they join the host's helpers.
  set(sources ${PROJECT_SOURCE_DIR}/entry/win32_main.cpp)
  foreach(dir decoders archive driver platform platform/hosted platform/win32 host/text)
    sfx_glob_sources(found ${PROJECT_SOURCE_DIR}/${dir} EXCLUDE staged_files.cpp)
    list(APPEND sources ${found})
  endforeach()

  set(SFX_WIN32_FLAGS
      -std=c++20 -D_WIN32_WINNT=0x0601 -DSFX_VERSION="${PROJECT_VERSION}" -I${PROJECT_SOURCE_DIR}
      -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables
      -fno-unwind-tables -ffunction-sections
      -Wall -Wextra -Wpedantic -Wshadow -Werror)
  string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" root "${PROJECT_SOURCE_DIR}")
  set(objects)
  foreach(source IN LISTS sources)
    if(source MATCHES "^${root}/decoders/method11_fast\\.cpp$")
      set(level -O3)
    elseif(source MATCHES "^${root}/(decoders/|driver/crc16\\.cpp$|driver/transfer\\.cpp$)")
      set(level -O2)
    elseif(source MATCHES "^${root}/platform/win32/runtime\\.cpp$")
      # The runtime's own loops must not become calls of the functions they are.
      set(level -Os -fno-builtin -fno-tree-loop-distribute-patterns)
    else()
      set(level -Os)
    endif()
    sfx_win32_object(object ${source} ${level})
    list(APPEND objects ${object})
  endforeach()

  add_custom_command(
    OUTPUT ${SFX_WIN32_IMAGE_FILE}
    COMMAND ${SFX_WIN32_CXX} -nostdlib -static -Wl,-e,win32_start -Wl,--subsystem,console
            -Wl,--stack,8388608 -Wl,--gc-sections -Wl,--no-insert-timestamp -s
            -o ${SFX_WIN32_IMAGE_FILE} ${objects} -lkernel32 -lgcc
    COMMAND ${CMAKE_COMMAND} -DFILE=${SFX_WIN32_IMAGE_FILE} -DLIMIT=${SFX_WIN32_IMAGE_LIMIT} -P
            ${PROJECT_SOURCE_DIR}/cmake/image_size.cmake
    DEPENDS ${objects} ${PROJECT_SOURCE_DIR}/cmake/image_size.cmake
    COMMENT "Windows image: linking ${SFX_WIN32_IMAGE_FILE}"
    VERBATIM)
  add_custom_target(win32_image ALL DEPENDS ${SFX_WIN32_IMAGE_FILE})
  set(SFX_WIN32_IMAGE_BUILT TRUE PARENT_SCOPE)
  message(STATUS "Windows image: ${SFX_WIN32_IMAGE_FILE}, built with ${SFX_WIN32_CXX}")
endfunction()
