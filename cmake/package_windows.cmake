# make package-windows: a zip for Windows users, build/package/sfx-VERSION-windows.zip, holding one
# folder sfx-VERSION-windows/ with the Windows image EXTRACT.EXE (and i686/EXTRACT.EXE, the 32-bit
# one, and sfxtool.exe, where they were built) and the manual pages as text with CR LF line ends
# (extractor.txt, sfxtool.txt). cmake/windows_zip.cmake packs it from the settings written here
# into the build tree (WindowsZipConfig.cmake), so that a test can pack the same into a directory
# of its own, as cpack --config does for the Debian package.
set(SFX_WINDOWS_ZIP_CONFIG ${CMAKE_BINARY_DIR}/WindowsZipConfig.cmake)
set(SFX_WINDOWS_ZIP_PROGRAMS)
if(SFX_WIN32_IMAGE_BUILT)
  list(APPEND SFX_WINDOWS_ZIP_PROGRAMS "EXTRACT.EXE=${SFX_WIN32_IMAGE_FILE}")
endif()
if(SFX_WIN32_I686_IMAGE_BUILT)
  list(APPEND SFX_WINDOWS_ZIP_PROGRAMS "i686/EXTRACT.EXE=${SFX_WIN32_I686_IMAGE_FILE}")
endif()
# sfxtool.exe beside EXTRACT.EXE, where it binds it by default.
if(SFX_WIN32_SFXTOOL_BUILT)
  list(APPEND SFX_WINDOWS_ZIP_PROGRAMS "sfxtool.exe=${SFX_WIN32_SFXTOOL_FILE}")
endif()
file(CONFIGURE OUTPUT ${SFX_WINDOWS_ZIP_CONFIG} CONTENT [=[
set(ZIP_NAME "sfx-@PROJECT_VERSION@-windows")
set(ZIP_PROGRAMS "@SFX_WINDOWS_ZIP_PROGRAMS@")
set(ZIP_MANUALS "@PROJECT_SOURCE_DIR@/man/extractor.1;@PROJECT_SOURCE_DIR@/man/sfxtool.1")
]=] @ONLY)

set(SFX_WINDOWS_ZIP_DEPENDS)
foreach(target win32_image win32_i686_image win32_sfxtool)
  if(TARGET ${target})
    list(APPEND SFX_WINDOWS_ZIP_DEPENDS ${target})
  endif()
endforeach()
add_custom_target(
  package_windows
  COMMAND ${CMAKE_COMMAND} -DCONFIG=${SFX_WINDOWS_ZIP_CONFIG} -DOUT_DIR=${CMAKE_BINARY_DIR}/package
          -P ${PROJECT_SOURCE_DIR}/cmake/windows_zip.cmake
  COMMENT "Packing the Windows zip"
  VERBATIM)
if(SFX_WINDOWS_ZIP_DEPENDS)
  add_dependencies(package_windows ${SFX_WINDOWS_ZIP_DEPENDS})
endif()
