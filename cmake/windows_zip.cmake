# Packs the Windows zip (see cmake/package_windows.cmake) as a script:
#   cmake -DCONFIG=BUILD/WindowsZipConfig.cmake -DOUT_DIR=DIR -P cmake/windows_zip.cmake
# makes DIR/NAME.zip. It needs zip, and groff to render the manual pages; without them it fails
# naming what is missing. Without the Windows image there is nothing to pack: that fails too.
include(${CONFIG})
if(ZIP_PROGRAMS STREQUAL "")
  message(FATAL_ERROR "windows zip: the Windows image was not built (scripts/bootstrap windows "
                      "installs mingw-w64)")
endif()
find_program(ZIP zip)
find_program(GROFF groff)
if(NOT ZIP OR NOT GROFF)
  message(FATAL_ERROR "windows zip: needs zip and groff (Debian packages zip and groff)")
endif()

set(staging ${OUT_DIR}/${ZIP_NAME}.staging)
set(folder ${staging}/${ZIP_NAME})
file(REMOVE_RECURSE ${staging})
file(MAKE_DIRECTORY ${folder})
foreach(program IN LISTS ZIP_PROGRAMS)
  string(REGEX REPLACE "=.*" "" name "${program}")
  string(REGEX REPLACE "^[^=]*=" "" file "${program}")
  get_filename_component(parent ${folder}/${name} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(COPY_FILE ${file} ${folder}/${name})
endforeach()
# The manual pages as plain text (no bold or underline by overstriking, no hyphenation), each line
# ended by CR LF as Windows's text files are.
foreach(manual IN LISTS ZIP_MANUALS)
  get_filename_component(name ${manual} NAME_WE)
  execute_process(COMMAND ${GROFF} -man -Tutf8 -P-cbou -rHY=0 ${manual}
                  OUTPUT_VARIABLE text RESULT_VARIABLE rendered ERROR_VARIABLE errors)
  if(NOT rendered EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "windows zip: groff could not render ${manual}: ${errors}")
  endif()
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${folder}/${name}.txt "${text}")
endforeach()

file(REMOVE ${OUT_DIR}/${ZIP_NAME}.zip)
execute_process(COMMAND ${ZIP} -q -X -r ${OUT_DIR}/${ZIP_NAME}.zip ${ZIP_NAME}
                WORKING_DIRECTORY ${staging} RESULT_VARIABLE zipped)
file(REMOVE_RECURSE ${staging})
if(NOT zipped EQUAL 0)
  message(FATAL_ERROR "windows zip: zip failed (${zipped})")
endif()
message(STATUS "windows zip: ${OUT_DIR}/${ZIP_NAME}.zip")
