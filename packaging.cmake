# The install layout (FHS) and the Debian package.
#
#   cmake --install BUILD --prefix P [--strip]
#     P/bin/kovalin
#     P/libexec/kovalin/kvcommand          the bundled interpreter, not on the PATH
#     P/share/man/man1/kovalin.1
#     P/share/bash-completion/completions/kovalin
#     P/share/doc/kovalin/README.md, LICENSE
#   cd BUILD && cpack -G DEB                kovalin_VERSION_ARCH.deb, installed under /usr

install(TARGETS kovalin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kvcommand RUNTIME DESTINATION ${KOVALIN_INTERPRETER_DIR})
# The manual page carries the version; the build tree holds it ready to read.
configure_file(man/kovalin.1.in ${PROJECT_BINARY_DIR}/man/kovalin.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/man/kovalin.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completion/kovalin
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME kovalin)
set(CPACK_PACKAGE_VENDOR "the kovalin developers")
set(CPACK_PACKAGE_CONTACT "the kovalin developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "kovalin moves every file of a directory into a holding directory and back in
sorted order, so that music players, car stereos and photo frames, which play
a FAT or exFAT stick in directory-entry order, play it by name.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The C++ runtime and libc the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
