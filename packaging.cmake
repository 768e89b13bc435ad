# The install layout (FHS) and the Debian package.
#
#   cmake --install BUILD --prefix P [--strip]
#     P/bin/kovalin
#     P/libexec/kovalin/kvcommand          the bundled interpreter, not on the PATH
#     P/libexec/kovalin/kovalin-text.so    the text services (ICU), loaded only by the
#                                           runs that need them
#     P/libexec/kovalin/kovalin-udisks.so  the client of the desktop's disk service
#                                           (GLib's D-Bus), loaded only by --unmount
#     P/share/man/man1/kovalin.1.gz
#     P/share/bash-completion/completions/kovalin
#     P/share/zsh/vendor-completions/_kovalin
#     P/share/fish/vendor_completions.d/kovalin.fish
#     P/share/doc/kovalin/README.md, copyright, changelog.gz
#   cd BUILD && cpack -G DEB                kovalin_VERSION_ARCH.deb, installed under /usr,
#                                           with its lintian overrides (packaging/deb/)
#
# The files follow Debian's policy, so the package passes lintian: a machine-readable
# copyright, a Debian changelog and the manual page compressed with gzip -9n (no name,
# no time stamp, so every build makes the same bytes).

set(KOVALIN_PACKAGE_MAINTAINER "kovalin developers <maintainers@users.noreply.c-seed-478f2659.example>"
  CACHE STRING "The Debian package's Maintainer: a name and an address")

# The changelog's newest entry is this version, or the package would lie about itself.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^kovalin \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with \"${changelog_top}\", not version ${PROJECT_VERSION}")
endif()

find_program(KOVALIN_GZIP gzip REQUIRED)
# gzip_file(SOURCE OUTPUT): OUTPUT is SOURCE compressed as Debian's tools do it.
function(gzip_file source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${KOVALIN_GZIP} -9nc ${source} > ${output}
    DEPENDS ${source} VERBATIM)
endfunction()

# The manual page carries the version; the build tree holds it ready to read.
configure_file(man/kovalin.1.in ${PROJECT_BINARY_DIR}/man/kovalin.1 @ONLY)
gzip_file(${PROJECT_BINARY_DIR}/man/kovalin.1 ${PROJECT_BINARY_DIR}/man/kovalin.1.gz)
gzip_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
add_custom_target(kovalin_compressed_docs ALL
  DEPENDS ${PROJECT_BINARY_DIR}/man/kovalin.1.gz ${PROJECT_BINARY_DIR}/packaging/changelog.gz)

install(TARGETS kovalin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kvcommand RUNTIME DESTINATION ${KOVALIN_INTERPRETER_DIR})
install(TARGETS kovalin_text_module LIBRARY DESTINATION ${KOVALIN_MODULE_DIR})
install(TARGETS kovalin_udisks_module LIBRARY DESTINATION ${KOVALIN_MODULE_DIR})
install(FILES ${PROJECT_BINARY_DIR}/man/kovalin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Each shell's completion where that shell looks for the completions of packages.
install(FILES ${PROJECT_SOURCE_DIR}/completion/kovalin
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/completion/_kovalin
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${PROJECT_SOURCE_DIR}/completion/kovalin.fish
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
# The copyright file carries the licence's text, so LICENSE itself is not installed.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
  ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME kovalin)
set(CPACK_PACKAGE_VENDOR "the kovalin developers")
set(CPACK_PACKAGE_CONTACT "${KOVALIN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KOVALIN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "kovalin moves every file of a directory into a holding directory and back in
sorted order, so that music players, car stereos and photo frames, which play
a FAT or exFAT stick in directory-entry order, play it by name.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
# What only the package installs (lintian's overrides), laid out under its prefix.
string(REGEX REPLACE "^/" "" package_prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
set(CPACK_INSTALLED_DIRECTORIES "${PROJECT_SOURCE_DIR}/packaging/deb;${package_prefix}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The C++ runtime and libc the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Files owned by root, directories 0755, as Debian's policy asks.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
