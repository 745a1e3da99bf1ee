# Reports the DOS image's figures from the linker's map: cmake -DMAP=... -DOUT=... -P dos_sizes.cmake
# prints one line and writes it to OUT. The figures are those the 16 KB block is made of: the PSP
# (256 bytes), code, read-only data and data (the load module), uninitialised data and the stack.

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
math(EXPR spare "16384 - ${__stack_top}")
math(EXPR file_size "32 + ${__load_end} - 256")
set(report "DOS image: ${file_size} bytes (code ${code}, data ${data}); in its 16 KB block also \
uninitialised data ${bss} and stack ${stack}; ${spare} bytes spare")
message(STATUS "${report}")
file(WRITE ${OUT} "${report}\n")
