# The DOS image, build/dos/EXTRACT.EXE: the extractor's sources (decoders/, archive/, driver/ and
# the services' interface in platform/) with the INT 21h services, start-up code and runtime of
# platform/dos/ and the entry entry/dos_main.cpp, compiled by clang for real mode and linked by lld
# into an MZ executable.
#
# The host build keeps its own compiler; this is a second tool chain inside the same project,
# driven by custom commands: `clang++ -m16 -march=i386` gives 386 code for real mode (32-bit
# operand and address prefixes), freestanding, with the C++ library's header-only parts and the
# stand-in C headers of platform/dos/include. The whole program is optimised for size at link
# time (LTO; a virtual call with one implementation becomes a direct one), and the linker script
# platform/dos/image.ld writes the MZ header and fails the link when the program would need a
# static constructor run; cmake/dos_sizes.cmake then fails it when the program leaves its stack
# less than the minimum in its part of the segment, and reports the figures and the slack.
#
# Build options the extractor's sources read: SFX_PLAIN_DECODERS (the decoders' plain machines,
# without their fast loops), SFX_BYTEWISE_CRC (one CRC table) and SFX_TINY_MEMORY (program, work
# area and buffers share one 64 KB segment).
#
# SFX_DOS_IMAGE: auto (built when the tool chain is here, skipped with a message otherwise), ON
# (fail without it) or OFF.

set(SFX_DOS_IMAGE "auto" CACHE STRING "Build the DOS image build/dos/EXTRACT.EXE: auto, ON or OFF")
set_property(CACHE SFX_DOS_IMAGE PROPERTY STRINGS auto ON OFF)

set(SFX_DOS_DIR ${CMAKE_BINARY_DIR}/dos)
set(SFX_DOS_IMAGE_FILE ${SFX_DOS_DIR}/EXTRACT.EXE)
set(SFX_DOS_STACK_PROBE_FILE ${SFX_DOS_DIR}/STACK.EXE)

# sfx_dos_toolchain(): sets SFX_DOS_PROBLEM to why the image cannot be built here, or finds
# SFX_DOS_CLANG and SFX_DOS_OBJCOPY and sets SFX_DOS_INCLUDES to the header directories.
function(sfx_dos_toolchain)
  set(problem "")
  find_program(SFX_DOS_CLANG NAMES clang++ clang++-14 clang++-15 clang++-16)
  find_program(SFX_DOS_LLD NAMES ld.lld)
  find_program(SFX_DOS_OBJCOPY NAMES llvm-objcopy llvm-objcopy-14 llvm-objcopy-15 llvm-objcopy-16)
  if(NOT SFX_DOS_CLANG)
    set(problem "clang++ not found (Debian package clang)")
  elseif(NOT SFX_DOS_LLD)
    set(problem "ld.lld not found (Debian package lld)")
  elseif(NOT SFX_DOS_OBJCOPY)
    set(problem "llvm-objcopy not found (Debian package llvm)")
  endif()

  # The C++ library's headers as clang finds them for this host, then the stand-in C headers,
  # then clang's own.
  set(includes)
  if(problem STREQUAL "")
    execute_process(COMMAND ${SFX_DOS_CLANG} -E -x c++ -v /dev/null
                    OUTPUT_QUIET ERROR_VARIABLE said RESULT_VARIABLE ran)
    execute_process(COMMAND ${SFX_DOS_CLANG} -print-resource-dir
                    OUTPUT_VARIABLE resource_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX MATCH "search starts here:\n(.*)End of search list" found "${said}")
    string(REGEX REPLACE "[ \t]*\n[ \t]*" ";" dirs "${CMAKE_MATCH_1}")
    foreach(dir IN LISTS dirs)
      if(dir MATCHES "/c\\+\\+/")
        list(APPEND includes ${dir})
      endif()
    endforeach()
    if(NOT ran EQUAL 0 OR includes STREQUAL "")
      set(problem "the C++ library's headers were not found among clang's include paths")
    endif()
    list(APPEND includes ${PROJECT_SOURCE_DIR}/platform/dos/include ${resource_dir}/include)
  endif()

  # A probe through the whole chain: 16-bit code, link-time optimisation, lld, objcopy.
  if(problem STREQUAL "")
    set(probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/sfx_dos_probe)
    file(MAKE_DIRECTORY ${probe_dir})
    file(WRITE ${probe_dir}/probe.cpp [=[
extern "C" void _start() {
  asm volatile("int $0x21" : : "a"(static_cast<unsigned short>(0x4C00)));
}
]=])
    execute_process(
      COMMAND ${SFX_DOS_CLANG} -m16 -march=i386 -ffreestanding -flto -fno-pic -Oz
              ${probe_dir}/probe.cpp -o ${probe_dir}/probe.elf -nostdlib -static -fuse-ld=lld
      RESULT_VARIABLE built OUTPUT_QUIET ERROR_VARIABLE errors)
    if(built EQUAL 0)
      execute_process(COMMAND ${SFX_DOS_OBJCOPY} -O binary ${probe_dir}/probe.elf
                              ${probe_dir}/probe.bin
                      RESULT_VARIABLE built OUTPUT_QUIET ERROR_VARIABLE errors)
    endif()
    if(NOT built EQUAL 0)
      string(REGEX MATCH "[^\n]*error[^\n]*" first_error "${errors}")
      if(first_error STREQUAL "")
        set(first_error "a probe program did not build")
      endif()
      set(problem "clang, lld and llvm-objcopy cannot build a real-mode program here: ${first_error}")
    endif()
  endif()

  set(SFX_DOS_PROBLEM "${problem}" PARENT_SCOPE)
  set(SFX_DOS_INCLUDES "${includes}" PARENT_SCOPE)
endfunction()

# sfx_dos_object(OUT SOURCE DIR DEFINES...): the rule compiling SOURCE into DIR with the flags of
# sfx_add_dos_image (SFX_DOS_FLAGS) and DEFINES; OUT names the object.
function(sfx_dos_object out source dir)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
  set(object ${dir}/${relative}.o)
  get_filename_component(object_parent ${object} DIRECTORY)
  file(MAKE_DIRECTORY ${object_parent})
  set(variant "")
  if(ARGN)
    string(REPLACE ";" " " variant " ${ARGN}")
  endif()
  if(source MATCHES "\\.S$")
    set(command ${SFX_DOS_CLANG} -m16 -march=i386 ${ARGN})
  else()
    set(command ${SFX_DOS_CLANG} ${SFX_DOS_FLAGS} ${ARGN})
  endif()
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${command} -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "DOS image: compiling ${relative}${variant}"
    VERBATIM)
  set(${out} ${object} PARENT_SCOPE)
endfunction()

# sfx_dos_link(EXE OBJECTS objects... STACK_MINIMUM bytes [SIZES file]):
# the rule linking EXE (and EXE's .ELF and .MAP beside it) by the linker script that writes the MZ
# header; the link fails when the stack left is below STACK_MINIMUM (cmake/dos_sizes.cmake, which
# writes its report of the figures to SIZES when given).
function(sfx_dos_link exe)
  cmake_parse_arguments(ARG "" "STACK_MINIMUM;SIZES" "OBJECTS" ${ARGN})
  set(script ${PROJECT_SOURCE_DIR}/platform/dos/image.ld)
  set(sizes ${PROJECT_SOURCE_DIR}/cmake/dos_sizes.cmake)
  string(REGEX REPLACE "\\.EXE$" "" base ${exe})
  set(outputs ${exe} ${base}.ELF ${base}.MAP)
  set(report "")
  if(ARG_SIZES)
    list(APPEND outputs ${ARG_SIZES})
    set(report -DOUT=${ARG_SIZES})
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${SFX_DOS_CLANG} -m16 -march=i386 -flto -fuse-ld=lld -nostdlib -static
            -Wl,--gc-sections -Wl,--build-id=none -Wl,-T,${script} -Wl,-Map,${base}.MAP
            -o ${base}.ELF ${ARG_OBJECTS}
    COMMAND ${CMAKE_COMMAND} -DMAP=${base}.MAP -DMINIMUM=${ARG_STACK_MINIMUM} ${report} -P ${sizes}
    COMMAND ${SFX_DOS_OBJCOPY} -O binary ${base}.ELF ${exe}
    DEPENDS ${ARG_OBJECTS} ${script} ${sizes}
    COMMENT "DOS image: linking ${exe}"
    VERBATIM)
endfunction()

# sfx_add_dos_image(): the target dos_image (in the default build) making SFX_DOS_IMAGE_FILE.
# Sets SFX_DOS_IMAGE_BUILT.
function(sfx_add_dos_image)
  set(SFX_DOS_IMAGE_BUILT FALSE PARENT_SCOPE)
  if(SFX_DOS_IMAGE STREQUAL "OFF")
    message(STATUS "DOS image: not built (SFX_DOS_IMAGE=OFF)")
    return()
  endif()
  if(SFX_SANITIZE OR SFX_FUZZ)
    message(STATUS "DOS image: not built in a sanitizer or fuzzing build")
    return()
  endif()
  sfx_dos_toolchain()
  if(NOT SFX_DOS_PROBLEM STREQUAL "")
    if(SFX_DOS_IMAGE STREQUAL "ON")
      message(FATAL_ERROR "DOS image: SFX_DOS_IMAGE=ON, but ${SFX_DOS_PROBLEM}")
    endif()
    message(STATUS "DOS image: not built: ${SFX_DOS_PROBLEM} (scripts/bootstrap dos installs "
                   "the tool chain)")
    return()
  endif()

  # The image's folders: the extractor, the DOS services' interface and their INT 21h
  # implementation; then the program's entry, which the start-up code calls. The Linux host's
  # staged files still lie in platform/ until they join the host's helpers.
  set(sources)
  foreach(dir decoders archive driver platform platform/dos)
    sfx_glob_sources(found ${PROJECT_SOURCE_DIR}/${dir} EXCLUDE staged_files.cpp)
    list(APPEND sources ${found})
  endforeach()
  list(APPEND sources ${PROJECT_SOURCE_DIR}/entry/dos_main.cpp)

  set(SFX_DOS_FLAGS
      -std=c++20 -m16 -march=i386 -ffreestanding -nostdinc -fno-pic
      -Oz -mregparm=3 -mstack-alignment=4
      -flto -fwhole-program-vtables -fvisibility=hidden
      -fno-exceptions -fno-rtti -fno-threadsafe-statics
      -fno-asynchronous-unwind-tables -fno-unwind-tables -ffunction-sections -fdata-sections
      -Wall -Wextra -Wpedantic -Wshadow -Werror
      -DSFX_PLAIN_DECODERS -DSFX_BYTEWISE_CRC -DSFX_TINY_MEMORY
      -I${PROJECT_SOURCE_DIR})
  foreach(dir IN LISTS SFX_DOS_INCLUDES)
    list(APPEND SFX_DOS_FLAGS -isystem ${dir})
  endforeach()

  # The start-up code first: the load module begins with it.
  set(object_dir ${SFX_DOS_DIR}/objects)
  set(start_source ${PROJECT_SOURCE_DIR}/platform/dos/start.S)
  set(services_source ${PROJECT_SOURCE_DIR}/platform/dos/dos_services.cpp)
  sfx_dos_object(objects ${start_source} ${object_dir})
  foreach(source IN LISTS sources)
    sfx_dos_object(object ${source} ${object_dir})
    list(APPEND objects ${object})
  endforeach()
  # The stack's minimum: the deepest use measured (tests/dos), with room for DOS, resident
  # programs and interrupt handlers.
  sfx_dos_link(${SFX_DOS_IMAGE_FILE} OBJECTS ${objects} STACK_MINIMUM 2560
               SIZES ${SFX_DOS_DIR}/SIZES.TXT)

  # The stack probe, build/dos/STACK.EXE: the same program, whose start-up code paints the stack
  # and whose end writes how deep it went into \STACK.TXT; the DOS tests run it beside the image.
  # It carries more code than the image, and has a smaller minimum of its own.
  set(probe_dir ${SFX_DOS_DIR}/probe)
  sfx_dos_object(probe_objects ${start_source} ${probe_dir} -DSFX_DOS_STACK_PROBE)
  foreach(object IN LISTS objects)
    if(object MATCHES "/platform/dos/dos_services\\.cpp\\.o$")
      sfx_dos_object(object ${services_source} ${probe_dir} -DSFX_DOS_STACK_PROBE)
      list(APPEND probe_objects ${object})
    elseif(NOT object MATCHES "/start\\.S\\.o$")
      list(APPEND probe_objects ${object})
    endif()
  endforeach()
  sfx_dos_link(${SFX_DOS_STACK_PROBE_FILE} OBJECTS ${probe_objects} STACK_MINIMUM 2048)

  add_custom_target(dos_image ALL
                    DEPENDS ${SFX_DOS_IMAGE_FILE} ${SFX_DOS_DIR}/SIZES.TXT ${SFX_DOS_STACK_PROBE_FILE})
  set(SFX_DOS_IMAGE_BUILT TRUE PARENT_SCOPE)
  message(STATUS "DOS image: ${SFX_DOS_IMAGE_FILE}, built with ${SFX_DOS_CLANG}")
endfunction()

# sfx_add_dos_com(TARGET SOURCE COM): the target TARGET making COM, a .COM program (one image
# loaded at 0100h behind its PSP) assembled from SOURCE with the DOS image's tool chain; for
# helpers of the DOS tests.
function(sfx_add_dos_com target source com)
  add_custom_command(
    OUTPUT ${com}
    COMMAND ${SFX_DOS_CLANG} -m16 -c ${source} -o ${com}.o
    COMMAND ${SFX_DOS_LLD} -Ttext=0x100 -e _start --build-id=none -o ${com}.elf ${com}.o
    COMMAND ${SFX_DOS_OBJCOPY} -O binary ${com}.elf ${com}
    DEPENDS ${source}
    COMMENT "DOS tests: assembling ${com}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${com})
endfunction()
