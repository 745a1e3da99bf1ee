# The extractor image, build/bin/extractor: the folders the tests' libraries are made of
# (decoders/, archive/, driver/, platform/ with platform/hosted and platform/linux, host/ with
# host/text) and the host entry point entry/host_main.cpp, compiled a second time with the image's
# own flags for a small static executable that runs on any x86-64 Linux.
#
# With musl (Debian's musl-tools) the image links against musl's static C library and nothing of
# the C++ library but its headers; the few things the compiler expects of a C++ runtime come from
# platform/linux/musl/runtime.cpp. Without musl it links statically against glibc. SFX_IMAGE_LIBC
# chooses: auto (musl when it works here), musl (fail without it) or glibc.
#
# Size levers: -Oz, except for the hot paths (decoders, CRC, transfer loop), which keep -O2, and
# the method 11 fast loop, which takes -O3 (its match step is then inlined at both of its call
# sites: a quarter less time per member); no unwind tables; a section per function and object,
# unused ones dropped at link time; no symbols and no compiler's mark; code and read-only data in
# one segment, and no relocation-read-only segment, whose page alignment would pad the file; the
# data segment placed right behind the code (a small common page size) rather than on a page of
# its own.

# Where the program starts: the host entry point, which calls up into the driver.
set(SFX_ENTRY_POINT ${PROJECT_SOURCE_DIR}/entry/host_main.cpp)

set(SFX_IMAGE_LIBC "auto" CACHE STRING "C library of the extractor image: auto, musl or glibc")
set_property(CACHE SFX_IMAGE_LIBC PROPERTY STRINGS auto musl glibc)

set(SFX_IMAGE_SMALL_FLAGS -Oz)
set(SFX_IMAGE_HOT_FLAGS -O2)
# Method 11's fast loop at -O3 without the loop vectoriser: its vector forms of the copy loops
# cost 3 KB of image and gain nothing measurable (hyperfine -N of the text, binary and small-file
# deliverables: equal within noise, wall and CPU time).
set(SFX_IMAGE_HOTTEST_FLAGS -O3 -fno-tree-vectorize)
set(SFX_IMAGE_COMMON_FLAGS
    ${SFX_IMAGE_FLAGS} -fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-unwind-tables
    -ffunction-sections -fdata-sections -fno-ident)
set(SFX_IMAGE_LINK_FLAGS -static -Wl,--gc-sections -s -Wl,--build-id=none -Wl,-z,noseparate-code
    -Wl,-z,norelro -Wl,-z,common-page-size=16)

# sfx_image_musl_setup(): sets SFX_MUSL_COMPILE_FLAGS, SFX_MUSL_LINK_FLAGS and SFX_MUSL_LIBRARIES
# when this machine can build the musl image, or SFX_MUSL_PROBLEM to the reason it cannot.
function(sfx_image_musl_setup)
  set(problem "")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(problem "the musl image is built with GCC (the compiler is ${CMAKE_CXX_COMPILER_ID})")
  elseif(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(problem "the musl image is built for x86-64 only")
  endif()

  # musl-gcc's specs file names musl's start files, libraries and headers.
  if(problem STREQUAL "")
    find_file(SFX_MUSL_SPECS musl-gcc.specs
              PATHS /usr/lib/x86_64-linux-musl /usr/lib/musl/lib /usr/local/musl/lib
                    /usr/lib64/musl/lib
              NO_DEFAULT_PATH)
    if(NOT SFX_MUSL_SPECS)
      set(problem "musl-gcc.specs not found (Debian package musl-tools)")
    endif()
  endif()
  if(problem STREQUAL "")
    file(READ ${SFX_MUSL_SPECS} specs)
    string(REGEX MATCH "-isystem ([^ \n]+)" found "${specs}")
    set(musl_include ${CMAKE_MATCH_1})
    if(musl_include STREQUAL "" OR NOT EXISTS ${musl_include}/stdio.h)
      set(problem "musl's headers not found from ${SFX_MUSL_SPECS}")
    endif()
  endif()

  # The C++ library's headers and the compiler's own ones, in the compiler's order; musl's C
  # headers take the place of glibc's.
  if(problem STREQUAL "")
    set(compile_flags -nostdinc "SHELL:-isystem ${PROJECT_SOURCE_DIR}/platform/linux/musl")
    set(probe_flags -nostdinc -isystem ${PROJECT_SOURCE_DIR}/platform/linux/musl)
    set(seen_cxx FALSE)
    foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
      if(dir MATCHES "/c\\+\\+/")
        set(seen_cxx TRUE)
        list(APPEND compile_flags "SHELL:-isystem ${dir}")
        list(APPEND probe_flags -isystem ${dir})
      endif()
    endforeach()
    list(APPEND compile_flags "SHELL:-isystem ${musl_include}")
    list(APPEND probe_flags -isystem ${musl_include})
    foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
      if(dir MATCHES "/gcc/.*/include$")
        list(APPEND compile_flags "SHELL:-isystem ${dir}")
        list(APPEND probe_flags -isystem ${dir})
      endif()
    endforeach()
    if(NOT seen_cxx)
      set(problem "the C++ library's headers were not found among the compiler's include paths")
    endif()
  endif()

  set(link_flags -specs=${SFX_MUSL_SPECS} -nodefaultlibs)
  set(libraries c gcc)

  # A probe with everything the image needs of the language: a class with virtual functions and a
  # virtual destructor, a function-local static object, the C++ headers the image includes.
  if(problem STREQUAL "")
    set(probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/sfx_musl_probe)
    file(MAKE_DIRECTORY ${probe_dir})
    file(WRITE ${probe_dir}/probe.cpp [=[
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
struct Base { virtual ~Base() = default; virtual int value() = 0; };
struct Derived : Base { int value() override { return 42; } };
Base& instance() { static Derived d; return d; }
int main() {
  std::array<std::uint8_t, 4> a{};
  std::memset(a.data(), 1, a.size());
  std::printf("%d\n", instance().value() + a[0] - 1);
}
]=])
    execute_process(
      COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 ${SFX_IMAGE_COMMON_FLAGS} ${probe_flags}
              ${probe_dir}/probe.cpp ${PROJECT_SOURCE_DIR}/platform/linux/musl/runtime.cpp
              -o ${probe_dir}/probe ${SFX_IMAGE_LINK_FLAGS} ${link_flags} -lc -lgcc
      RESULT_VARIABLE built
      OUTPUT_QUIET ERROR_VARIABLE build_errors)
    if(NOT built EQUAL 0)
      string(REGEX REPLACE "\n.*" "" first_error "${build_errors}")
      set(problem "the probe does not build with musl: ${first_error}")
    else()
      execute_process(COMMAND ${probe_dir}/probe RESULT_VARIABLE ran OUTPUT_VARIABLE said)
      if(NOT ran EQUAL 0 OR NOT said STREQUAL "42\n")
        set(problem "the probe built with musl does not run")
      endif()
    endif()
  endif()

  set(SFX_MUSL_PROBLEM "${problem}" PARENT_SCOPE)
  set(SFX_MUSL_COMPILE_FLAGS "${compile_flags}" PARENT_SCOPE)
  set(SFX_MUSL_LINK_FLAGS "${link_flags}" PARENT_SCOPE)
  set(SFX_MUSL_LIBRARIES "${libraries}" PARENT_SCOPE)
endfunction()

# sfx_add_extractor_image(): the target `extractor`. Sets SFX_IMAGE_KIND to a description of the
# image built ("static, musl" ...).
function(sfx_add_extractor_image)
  if(SFX_SANITIZE)
    # Sanitizers need the host's dynamic runtime: the image is the libraries as the tests use them.
    add_executable(extractor ${SFX_ENTRY_POINT})
    target_compile_options(extractor PRIVATE ${SFX_IMAGE_FLAGS})
    target_link_libraries(extractor PRIVATE sfx_core sfx_platform)
    set(SFX_IMAGE_KIND "dynamic, glibc (sanitizer build)" PARENT_SCOPE)
    message(STATUS "extractor image: dynamic, glibc (sanitizer build)")
    return()
  endif()

  set(libc glibc)
  if(NOT SFX_IMAGE_LIBC STREQUAL "glibc")
    sfx_image_musl_setup()
    if(SFX_MUSL_PROBLEM STREQUAL "")
      set(libc musl)
    elseif(SFX_IMAGE_LIBC STREQUAL "musl")
      message(FATAL_ERROR "extractor image: SFX_IMAGE_LIBC=musl, but ${SFX_MUSL_PROBLEM}")
    else()
      message(STATUS "extractor image: musl not used: ${SFX_MUSL_PROBLEM}")
    endif()
  endif()

  # The image's folders: the extractor (decoders, archive, driver), the DOS services' interface,
  # the Linux services and the host's helpers behind them.
  set(sources ${SFX_ENTRY_POINT})
  foreach(dir decoders archive driver platform platform/hosted platform/linux host host/text)
    sfx_glob_sources(found ${PROJECT_SOURCE_DIR}/${dir})
    list(APPEND sources ${found})
  endforeach()
  # Matched below the source tree only, so that the checkout's own path plays no part.
  string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" root "${PROJECT_SOURCE_DIR}")
  set(hot_pattern "^${root}/(decoders/|archive/crc16\\.cpp$|driver/transfer\\.cpp$)")
  set(hottest_pattern "^${root}/decoders/method11_fast\\.cpp$")
  set(hottest ${sources})
  list(FILTER hottest INCLUDE REGEX "${hottest_pattern}")
  set(hot ${sources})
  list(FILTER hot INCLUDE REGEX "${hot_pattern}")
  list(FILTER hot EXCLUDE REGEX "${hottest_pattern}")
  set(small ${sources})
  list(FILTER small EXCLUDE REGEX "${hot_pattern}")
  if(libc STREQUAL "musl")
    list(APPEND small ${PROJECT_SOURCE_DIR}/platform/linux/musl/runtime.cpp)
  endif()

  # One object library per optimisation level; the image is their objects.
  set(objects)
  foreach(part small hot hottest)
    if(${part})
      string(TOUPPER ${part} level)
      add_library(sfx_image_${part} OBJECT ${${part}})
      target_include_directories(sfx_image_${part} PRIVATE ${PROJECT_SOURCE_DIR})
      target_compile_definitions(sfx_image_${part} PRIVATE SFX_VERSION="${PROJECT_VERSION}")
      target_compile_options(sfx_image_${part} PRIVATE ${SFX_IMAGE_COMMON_FLAGS}
                                                       ${SFX_IMAGE_${level}_FLAGS})
      if(libc STREQUAL "musl")
        target_compile_options(sfx_image_${part} PRIVATE ${SFX_MUSL_COMPILE_FLAGS})
      endif()
      list(APPEND objects $<TARGET_OBJECTS:sfx_image_${part}>)
    endif()
  endforeach()
  add_executable(extractor ${objects})
  set_target_properties(extractor PROPERTIES LINKER_LANGUAGE CXX)
  if(libc STREQUAL "musl")
    target_link_options(extractor PRIVATE ${SFX_IMAGE_LINK_FLAGS} ${SFX_MUSL_LINK_FLAGS})
    target_link_libraries(extractor PRIVATE ${SFX_MUSL_LIBRARIES})
    set(kind "static, musl")
    # The small image has its limit: 64 KB.
    add_custom_command(TARGET extractor POST_BUILD
                       COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:extractor> -DLIMIT=65536 -P
                               ${PROJECT_SOURCE_DIR}/cmake/image_size.cmake
                       VERBATIM)
  else()
    sfx_link_static_if_possible(extractor)
    if(SFX_CAN_LINK_STATIC)
      target_link_options(extractor PRIVATE ${SFX_IMAGE_LINK_FLAGS})
      set(kind "static, glibc")
    else()
      target_link_options(extractor PRIVATE -Wl,--gc-sections -s)
      set(kind "dynamic, glibc (static C/C++ libraries missing)")
    endif()
  endif()
  set(SFX_IMAGE_KIND "${kind}" PARENT_SCOPE)
  message(STATUS "extractor image: ${kind}")
endfunction()
