# build/win32/sfxtool.exe: sfxtool for Windows, cross-compiled by mingw-w64's posix-thread GCC
# (the win32-thread one has no std::thread) from the same sources as sfxtool, with the Windows
# forms of the host's helpers and of the tools' host functions (NAME_win32.cpp in place of
# NAME.cpp, cmake/sfx.cmake) and CLI11's headers; linked statically, so that it needs nothing
# beside it. Built when that compiler is here (scripts/bootstrap windows), skipped with a message
# otherwise; SFX_WIN32_SFXTOOL=OFF skips it.

option(SFX_WIN32_SFXTOOL "Build build/win32/sfxtool.exe when mingw-w64's posix-thread GCC is here"
       ON)
set(SFX_WIN32_SFXTOOL_FILE ${SFX_WIN32_DIR}/sfxtool.exe)

# sfx_add_win32_sfxtool(): the target win32_sfxtool (in the default build) making
# SFX_WIN32_SFXTOOL_FILE. Sets SFX_WIN32_SFXTOOL_BUILT.
function(sfx_add_win32_sfxtool)
  set(SFX_WIN32_SFXTOOL_BUILT FALSE PARENT_SCOPE)
  if(NOT SFX_WIN32_SFXTOOL OR SFX_SANITIZE OR SFX_FUZZ OR SFX_COVERAGE)
    return()
  endif()
  find_program(SFX_WIN32_POSIX_CXX x86_64-w64-mingw32-g++-posix)
  if(NOT SFX_WIN32_POSIX_CXX)
    message(STATUS "sfxtool.exe: not built: x86_64-w64-mingw32-g++-posix not found (Debian "
                   "package g++-mingw-w64-x86-64-posix; scripts/bootstrap windows installs it)")
    return()
  endif()

  # CLI11's headers alone, not the host's whole include folder, whose C headers are glibc's.
  find_package(CLI11 CONFIG REQUIRED)
  get_target_property(cli11_dirs CLI11::CLI11 INTERFACE_INCLUDE_DIRECTORIES)
  find_path(cli11_dir CLI/CLI.hpp PATHS ${cli11_dirs} NO_DEFAULT_PATH NO_CACHE)
  set(headers ${SFX_WIN32_DIR}/sfxtool-include)
  file(MAKE_DIRECTORY ${headers})
  file(CREATE_LINK ${cli11_dir}/CLI ${headers}/CLI SYMBOLIC)

  set(sources)
  foreach(dir tools/sfxtool packer inspect archive decoders host host/text host/tools)
    sfx_glob_sources(found ${PROJECT_SOURCE_DIR}/${dir} WINDOWS)
    list(APPEND sources ${found})
  endforeach()

  # sfx_win32_object (cmake/win32_image.cmake) compiles with these.
  set(SFX_WIN32_FLAGS
      -std=c++20 -O2 -D_WIN32_WINNT=0x0601 -D_FILE_OFFSET_BITS=64
      -DSFX_VERSION="${PROJECT_VERSION}" -DSFX_STAGED_SLOTS=160 -I${PROJECT_SOURCE_DIR}
      "-isystem${headers}" -Wall -Wextra -Wpedantic -Wshadow -Werror)
  set(objects)
  foreach(source IN LISTS sources)
    sfx_win32_object(object ${SFX_WIN32_DIR}/sfxtool ${SFX_WIN32_POSIX_CXX} ${source})
    list(APPEND objects ${object})
  endforeach()
  add_custom_command(
    OUTPUT ${SFX_WIN32_SFXTOOL_FILE}
    COMMAND ${SFX_WIN32_POSIX_CXX} -static -s -Wl,--no-insert-timestamp -o ${SFX_WIN32_SFXTOOL_FILE}
            ${objects}
    DEPENDS ${objects}
    COMMENT "Linking ${SFX_WIN32_SFXTOOL_FILE}"
    VERBATIM)
  add_custom_target(win32_sfxtool ALL DEPENDS ${SFX_WIN32_SFXTOOL_FILE})
  set(SFX_WIN32_SFXTOOL_BUILT TRUE PARENT_SCOPE)
  message(STATUS "sfxtool.exe: ${SFX_WIN32_SFXTOOL_FILE}, built with ${SFX_WIN32_POSIX_CXX}")
endfunction()
