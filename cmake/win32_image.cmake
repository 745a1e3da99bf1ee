# The Windows image, build/win32/EXTRACT.EXE: the extractor's sources (decoders/, archive/, driver/
# and the services' interface in platform/) with the Windows services of platform/win32/ and
# the entry point entry/win32_main.cpp, cross-compiled by mingw-w64's GCC into an x86-64 console
# program that links kernel32 and nothing else: no C runtime (platform/win32/runtime.cpp has the
# few functions the compiler expects), so that the image runs on any 64-bit Windows from Windows 7
# on as it is (_WIN32_WINNT 0x0601: the year's time-zone rules came with it). Where mingw-w64 for
# i686 is installed too, the same sources make build/win32/i686/EXTRACT.EXE, for 32-bit Windows.
#
# The host build keeps its own compiler; this is a second tool chain inside the same project,
# driven by custom commands. As for the Linux image: -Os, except for the hot paths (decoders, CRC,
# transfer loop), which keep -O2, and the method 11 fast loop, -O3; no unwind tables; a section
# per function, unused ones dropped at link time; no symbols. Not a section per object: GCC for
# Windows puts zero-filled objects into sections of initialised data then, which the file holds.
# Each image may take 64 KB: the build fails past that.
#
# SFX_WIN32_IMAGE: auto (built when mingw-w64 is here, skipped with a message otherwise), ON (fail
# without it) or OFF.

set(SFX_WIN32_IMAGE "auto" CACHE STRING
    "Build the Windows image build/win32/EXTRACT.EXE: auto, ON or OFF")
set_property(CACHE SFX_WIN32_IMAGE PROPERTY STRINGS auto ON OFF)

set(SFX_WIN32_DIR ${CMAKE_BINARY_DIR}/win32)
set(SFX_WIN32_IMAGE_FILE ${SFX_WIN32_DIR}/EXTRACT.EXE)
# The 32-bit image, for 32-bit Windows: built beside it when mingw-w64 for i686 is here.
set(SFX_WIN32_I686_IMAGE_FILE ${SFX_WIN32_DIR}/i686/EXTRACT.EXE)
set(SFX_WIN32_IMAGE_LIMIT 65536)
# Per target: the Debian package's part of the name, and what the compiler puts before a C name
# (the 32-bit ABI's underscore).
set(SFX_WIN32_PACKAGE_x86_64-w64-mingw32 x86-64)
set(SFX_WIN32_PACKAGE_i686-w64-mingw32 i686)
set(SFX_WIN32_SYMBOL_x86_64-w64-mingw32 "")
set(SFX_WIN32_SYMBOL_i686-w64-mingw32 "_")

# sfx_win32_toolchain(VAR PROBLEM TRIPLE): finds the compiler of mingw-w64 for TRIPLE
# (x86_64-w64-mingw32, i686-w64-mingw32) into VAR, or sets PROBLEM to why an image cannot be built
# with it here.
function(sfx_win32_toolchain var problem_var triple)
  set(problem "")
  find_program(${var} NAMES ${triple}-g++-win32 ${triple}-g++-posix ${triple}-g++)
  if(NOT ${var})
    set(package g++-mingw-w64-${SFX_WIN32_PACKAGE_${triple}}-win32)
    set(problem "${triple}-g++ not found (Debian package ${package})")
  else()
    # A probe through the whole chain: a console program with its own entry point and kernel32.
    set(probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/sfx_win32_probe_${triple})
    file(MAKE_DIRECTORY ${probe_dir})
    file(WRITE ${probe_dir}/probe.cpp [=[
#include <windows.h>
extern "C" void probe_start() { ExitProcess(0); }
]=])
    execute_process(
      COMMAND ${${var}} -std=c++20 -Os ${probe_dir}/probe.cpp -o ${probe_dir}/probe.exe
              -nostdlib -static -Wl,-e,${SFX_WIN32_SYMBOL_${triple}}probe_start
              -Wl,--subsystem,console -lkernel32 -lgcc
      RESULT_VARIABLE built OUTPUT_QUIET ERROR_VARIABLE errors)
    if(NOT built EQUAL 0)
      string(REGEX MATCH "[^\n]*error[^\n]*" first_error "${errors}")
      set(problem "${${var}} cannot build a Windows program here: ${first_error}")
    endif()
  endif()
  set(${problem_var} "${problem}" PARENT_SCOPE)
endfunction()

# sfx_win32_object(OUT DIR CXX SOURCE FLAGS...): the rule compiling SOURCE with CXX into the
# object folder below DIR with the common flags and FLAGS; OUT names the object.
function(sfx_win32_object out dir cxx source)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
  set(object ${dir}/objects/${relative}.o)
  get_filename_component(object_parent ${object} DIRECTORY)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${object_parent}
    COMMAND ${cxx} ${SFX_WIN32_FLAGS} ${ARGN} -MD -MF ${object}.d -c ${source}
            -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "Windows image: compiling ${relative}"
    VERBATIM)
  set(${out} ${object} PARENT_SCOPE)
endfunction()

# sfx_win32_link(TARGET FILE CXX TRIPLE SOURCES...): the target TARGET (in the default build)
# making the image FILE with CXX from SOURCES, its objects below FILE's folder.
function(sfx_win32_link target file cxx triple)
  get_filename_component(dir ${file} DIRECTORY)
  string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" root "${PROJECT_SOURCE_DIR}")
  set(objects)
  foreach(source IN LISTS ARGN)
    if(source MATCHES "^${root}/decoders/method11_fast\\.cpp$")
      set(level -O3)
    elseif(source MATCHES "^${root}/(decoders/|archive/crc16\\.cpp$|driver/transfer\\.cpp$)")
      set(level -O2)
    elseif(source MATCHES "^${root}/platform/win32/runtime\\.cpp$")
      # The runtime's own loops must not become calls of the functions they are.
      set(level -Os -fno-builtin -fno-tree-loop-distribute-patterns)
    else()
      set(level -Os)
    endif()
    sfx_win32_object(object ${dir} ${cxx} ${source} ${level})
    list(APPEND objects ${object})
  endforeach()

  add_custom_command(
    OUTPUT ${file}
    COMMAND ${cxx} -nostdlib -static -Wl,-e,${SFX_WIN32_SYMBOL_${triple}}win32_start
            -Wl,--subsystem,console -Wl,--stack,8388608 -Wl,--gc-sections
            -Wl,--no-insert-timestamp -s -o ${file} ${objects} -lkernel32 -lgcc
    COMMAND ${CMAKE_COMMAND} -DFILE=${file} -DLIMIT=${SFX_WIN32_IMAGE_LIMIT} -P
            ${PROJECT_SOURCE_DIR}/cmake/image_size.cmake
    DEPENDS ${objects} ${PROJECT_SOURCE_DIR}/cmake/image_size.cmake
    COMMENT "Windows image: linking ${file}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${file})
endfunction()

# sfx_add_win32_image(): the target win32_image (in the default build) making
# SFX_WIN32_IMAGE_FILE, and win32_i686_image making SFX_WIN32_I686_IMAGE_FILE when the 32-bit
# compiler is here. Sets SFX_WIN32_IMAGE_BUILT and SFX_WIN32_I686_IMAGE_BUILT.
function(sfx_add_win32_image)
  set(SFX_WIN32_IMAGE_BUILT FALSE PARENT_SCOPE)
  set(SFX_WIN32_I686_IMAGE_BUILT FALSE PARENT_SCOPE)
  if(SFX_WIN32_IMAGE STREQUAL "OFF")
    message(STATUS "Windows image: not built (SFX_WIN32_IMAGE=OFF)")
    return()
  endif()
  if(SFX_SANITIZE OR SFX_FUZZ OR SFX_COVERAGE)
    message(STATUS "Windows image: not built in a sanitizer, fuzzing or coverage build")
    return()
  endif()
  sfx_win32_toolchain(SFX_WIN32_CXX problem x86_64-w64-mingw32)
  if(NOT problem STREQUAL "")
    if(SFX_WIN32_IMAGE STREQUAL "ON")
      message(FATAL_ERROR "Windows image: SFX_WIN32_IMAGE=ON, but ${problem}")
    endif()
    message(STATUS "Windows image: not built: ${problem} (scripts/bootstrap windows "
                   "installs the tool chain)")
    return()
  endif()

  # The image's folders: the extractor, the DOS services' interface, what the Linux and Windows
  # hosts share, the Windows services and the code page.
  set(sources ${PROJECT_SOURCE_DIR}/entry/win32_main.cpp)
  foreach(dir decoders archive driver platform platform/hosted platform/win32 host/text)
    sfx_glob_sources(found ${PROJECT_SOURCE_DIR}/${dir})
    list(APPEND sources ${found})
  endforeach()

  set(SFX_WIN32_FLAGS
      -std=c++20 -D_WIN32_WINNT=0x0601 -DSFX_VERSION="${PROJECT_VERSION}" -I${PROJECT_SOURCE_DIR}
      -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables
      -fno-unwind-tables -ffunction-sections
      -Wall -Wextra -Wpedantic -Wshadow -Werror)
  sfx_win32_link(win32_image ${SFX_WIN32_IMAGE_FILE} ${SFX_WIN32_CXX} x86_64-w64-mingw32 ${sources})
  set(SFX_WIN32_IMAGE_BUILT TRUE PARENT_SCOPE)
  message(STATUS "Windows image: ${SFX_WIN32_IMAGE_FILE}, built with ${SFX_WIN32_CXX}")

  sfx_win32_toolchain(SFX_WIN32_I686_CXX problem i686-w64-mingw32)
  if(NOT problem STREQUAL "")
    message(STATUS "Windows image for i686: not built: ${problem} (scripts/bootstrap windows "
                   "installs the tool chain)")
    return()
  endif()
  sfx_win32_link(win32_i686_image ${SFX_WIN32_I686_IMAGE_FILE} ${SFX_WIN32_I686_CXX}
                 i686-w64-mingw32 ${sources})
  set(SFX_WIN32_I686_IMAGE_BUILT TRUE PARENT_SCOPE)
  message(STATUS "Windows image for i686: ${SFX_WIN32_I686_IMAGE_FILE}, built with "
                 "${SFX_WIN32_I686_CXX}")
endfunction()
