# The Debian package (`make package`, CPack's DEB generator): sfxtool, the extractor image (under
# /usr/lib/sfx, no command of its own), the DOS image when it was built, the compressed man pages,
# the bash completion, and the copyright file and changelog Debian asks for, as cmake --install
# lays them out under /usr. The programs are Linux x86-64 executables: the extractor is static,
# sfxtool needs the C and C++ run-time libraries. The package test runs lintian on it.
# make package builds first; packing itself (and the test that packs) builds nothing.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sfx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "sfx maintainers <sfx-maintainers@example.org>")
# Its first Debian revision: the changelog is changelog.Debian, as for a package of upstream sources.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting archives for Linux and MS-DOS")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "sfxtool packs files into a deliverable: one executable file, the extractor\n"
    "image with an archive behind it, which writes its files when started. It\n"
    "also lists, tests, extracts and rewrites such archives.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# Only what is installed: the tests and their tools stay out.
set(CPACK_STRIP_FILES ON)

# /usr/share/doc/sfx: the copyright file and the changelog, compressed.
include(GNUInstallDirs)
set(SFX_DOC_DIR ${CMAKE_BINARY_DIR}/package-doc)
file(WRITE ${SFX_DOC_DIR}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: sfx\n"
     "Upstream-Contact: ${CPACK_PACKAGE_CONTACT}\n"
     "\n"
     "Files: *\n"
     "Copyright: 2026 sfx maintainers\n"
     "License: sfx\n"
     " All rights reserved by the sfx maintainers, who have not named a licence yet.\n")
file(WRITE ${SFX_DOC_DIR}/changelog.Debian
     "sfx (${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium\n"
     "\n"
     "  * Packed from the project's sources.\n"
     "\n"
     " -- ${CPACK_PACKAGE_CONTACT}  Thu, 01 Jan 2026 00:00:00 +0000\n")
add_custom_command(
  OUTPUT ${SFX_DOC_DIR}/changelog.Debian.gz
  COMMAND gzip -9n -c ${SFX_DOC_DIR}/changelog.Debian > ${SFX_DOC_DIR}/changelog.Debian.gz
  DEPENDS ${SFX_DOC_DIR}/changelog.Debian
  COMMENT "Compressing the Debian changelog")
add_custom_target(package_doc ALL DEPENDS ${SFX_DOC_DIR}/changelog.Debian.gz)
install(FILES ${SFX_DOC_DIR}/copyright ${SFX_DOC_DIR}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The extractor image is static on purpose: it must run wherever its deliverables go.
file(WRITE ${SFX_DOC_DIR}/lintian-overrides
     "sfx: statically-linked-binary [usr/lib/sfx/extractor]\n")
install(FILES ${SFX_DOC_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME sfx)
include(CPack)
