# Helpers shared by the directories' build files.

# sfx_glob_sources(VAR DIR [WINDOWS] [EXCLUDE name...]): the .cpp files directly in DIR, minus the
# excluded names. A file NAME_win32.cpp is the Windows form of NAME.cpp: left out, or with
# WINDOWS taken in NAME.cpp's place.
function(sfx_glob_sources var dir)
  cmake_parse_arguments(ARG "WINDOWS" "" "EXCLUDE" ${ARGN})
  file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(name IN LISTS ARG_EXCLUDE)
    list(FILTER found EXCLUDE REGEX "/${name}$")
  endforeach()
  set(windows_forms ${found})
  list(FILTER windows_forms INCLUDE REGEX "_win32\\.cpp$")
  list(FILTER found EXCLUDE REGEX "_win32\\.cpp$")
  if(ARG_WINDOWS)
    foreach(form IN LISTS windows_forms)
      string(REGEX REPLACE "_win32\\.cpp$" ".cpp" posix_form ${form})
      list(REMOVE_ITEM found ${posix_form})
    endforeach()
    list(APPEND found ${windows_forms})
  endif()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# sfx_link_static_if_possible(TARGET): link TARGET statically when this machine has the static C and
# C++ libraries; otherwise link it dynamically and say so.
function(sfx_link_static_if_possible target)
  if(SFX_SANITIZE)
    message(STATUS "${target}: linked dynamically (sanitizer build)")
    return()
  endif()
  if(NOT DEFINED SFX_CAN_LINK_STATIC)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static)
    check_cxx_source_compiles("#include <cstdio>\nint main() { std::puts(\"\"); }" SFX_CAN_LINK_STATIC)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
  endif()
  if(SFX_CAN_LINK_STATIC)
    target_link_options(${target} PRIVATE -static)
    message(STATUS "${target}: linked statically")
  else()
    message(WARNING "${target}: static C/C++ libraries are missing; linking dynamically")
  endif()
endfunction()
