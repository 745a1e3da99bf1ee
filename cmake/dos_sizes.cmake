# Checks and reports the DOS image's figures from the linker's map, as the last step of its link:
#   cmake -DMAP=... -DMINIMUM=... [-DOUT=...] -P dos_sizes.cmake
# The figures are those the program's 64 KB segment is made of: the program's part (the PSP of 256
# bytes, code, read-only data and data, that is the load module, uninitialised data and the stack),
# then what the run carves the work area and the buffers from. The stack takes what the rest of
# the program's part leaves; below MINIMUM bytes the check fails, naming the bytes that are
# missing, and removes the linked files beside the map (.ELF, .EXE), so that no image that does not
# fit is left.
# Otherwise it prints one line, with the slack (what code and data may still grow by), and writes
# it to OUT when given.

file(STRINGS ${MAP} lines REGEX "^ +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ +[0-9]+ +__[a-z_]+ = ")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^ +([0-9a-f]+) .* (__[a-z_]+) = " found "${line}")
  math(EXPR value "0x${CMAKE_MATCH_1}")
  set(${CMAKE_MATCH_2} ${value})
endforeach()
foreach(symbol __code_start __code_end __load_end __bss_start __bss_end __stack_bottom __stack_top)
  if(NOT DEFINED ${symbol})
    message(FATAL_ERROR "dos_sizes: ${symbol} is missing from ${MAP}")
  endif()
endforeach()

math(EXPR code "${__code_end} - ${__code_start}")
math(EXPR data "${__load_end} - ${__code_end}")
math(EXPR bss "${__bss_end} - ${__bss_start}")
math(EXPR stack "${__stack_top} - ${__stack_bottom}")
math(EXPR slack "${stack} - ${MINIMUM}")
math(EXPR behind "65536 - ${__stack_top}")
math(EXPR file_size "32 + ${__load_end} - 256")
get_filename_component(image ${MAP} NAME_WE)
set(image "DOS image ${image}.EXE")
if(slack LESS 0)
  math(EXPR missing "0 - ${slack}")
  string(REGEX REPLACE "\\.MAP$" "" base ${MAP})
  file(REMOVE ${base}.ELF ${base}.EXE)
  message(FATAL_ERROR "${image}: does not fit its part of the 64 KB segment (${__stack_top} bytes \
with the PSP): code ${code}, data ${data} and uninitialised data ${bss} leave the stack ${stack} \
bytes, ${missing} short of its minimum of ${MINIMUM}")
endif()
set(report "${image}: ${file_size} bytes (code ${code}, data ${data}); its part of the 64 KB \
segment, ${__stack_top} bytes with the PSP, also holds uninitialised data ${bss} and the stack \
${stack} (${slack} bytes above its minimum of ${MINIMUM}: what code and data may still grow by); \
${behind} bytes behind it for the work area and the buffers")
message(STATUS "${report}")
if(DEFINED OUT)
  file(WRITE ${OUT} "${report}\n")
endif()
