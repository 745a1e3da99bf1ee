# The Debian package (`make package`, CPack's DEB generator): the extractor image, sfxtool, the DOS
# image when it was built, the man pages and the bash completion, as cmake --install lays them out
# under /usr. The programs are Linux x86-64 executables: the extractor is static, sfxtool needs the
# C and C++ run-time libraries.
# make package builds first; packing itself (and the test that packs) builds nothing.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sfx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "sfx maintainers <sfx@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "self-extracting archives: the extractor image and sfxtool, which makes and inspects them")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# Only what is installed: the tests and their tools stay out.
set(CPACK_STRIP_FILES ON)
include(CPack)
