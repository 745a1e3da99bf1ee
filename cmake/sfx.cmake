# Helpers shared by the directories' build files.

# sfx_glob_sources(VAR DIR [EXCLUDE name...]): the .cpp files directly in DIR, minus the excluded names.
function(sfx_glob_sources var dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(name IN LISTS ARG_EXCLUDE)
    list(FILTER found EXCLUDE REGEX "/${name}$")
  endforeach()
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
