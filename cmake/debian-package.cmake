# The Debian package and what cmake --install puts under a prefix. Included
# by packaging.cmake.
find_program(GZIP gzip REQUIRED)
# CPack's Debian package reads the binary with file and dpkg-shlibdeps:
# said here, where the Debian packages can be named.
if(SORNEL_PACKAGING)
  find_program(FILE_COMMAND file)
  find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT FILE_COMMAND OR NOT DPKG_SHLIBDEPS)
    message(FATAL_ERROR "make deb needs file and dpkg-shlibdeps (Debian: apt-get install file dpkg-dev)")
  endif()
endif()
# Debian's documents: the manual page, and NEWS.md as a changelog in
# Debian's format, compressed as policy asks (gzip -9n: no name, no time
# stamp); the copyright file in the machine-readable format.
add_custom_command(
  OUTPUT ${generated}/sornel.1.gz ${generated}/changelog.gz
  COMMAND ${GZIP} -9nc ${generated}/sornel.1 > ${generated}/sornel.1.gz
  COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/news-to-changelog.sh ${PROJECT_SOURCE_DIR}/NEWS.md
          ${package_contact} > ${generated}/changelog
  COMMAND ${GZIP} -9nc ${generated}/changelog > ${generated}/changelog.gz
  DEPENDS ${generated}/sornel.1 ${PROJECT_SOURCE_DIR}/NEWS.md
          ${PROJECT_SOURCE_DIR}/cmake/news-to-changelog.sh
  VERBATIM)
add_custom_target(unix_documents ALL DEPENDS ${generated}/sornel.1.gz ${generated}/changelog.gz)
# Named only where there is one.
set(upstream_contact "")
if(SORNEL_CONTACT)
  set(upstream_contact "Upstream-Contact: ${SORNEL_CONTACT}\n")
endif()
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX REPLACE "\n\n" "\n.\n" license_paragraphs "${license}")
string(REGEX REPLACE "\n([^\n])" "\n \\1" license_paragraphs "${license_paragraphs}")
string(REGEX REPLACE "\n+$" "" license_paragraphs "${license_paragraphs}")
file(WRITE ${generated}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: sornel
${upstream_contact}
Files: *
Copyright: 2026 The Sornel Authors
License: Expat

License: Expat
 ${license_paragraphs}
")

install(TARGETS sornel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${generated}/sornel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${generated}/copyright ${generated}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/DEMO.LST DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# Where bash-completion looks for a command's completion when it is first used.
install(FILES ${PROJECT_SOURCE_DIR}/completion/sornel
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

set(CPACK_PACKAGE_CONTACT ${package_contact})
# CPack puts the summary in front as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Sornel reads a listing written by Microchip's MPASM assembler for PIC
microcontrollers and writes a copy beside it, with the extension .FIX,
without the page headers that follow its form feeds (each with the two
lines after it; the first page's header stays), column headings, and macro
lines that begin with 24 blank columns. MPASM 3.x to 5.x indent their
macro lines by 26, so those stay. Every other line is copied unchanged, up
to 132 bytes of it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
# Folders as any package's, whatever the packager's umask; the files' modes
# are the install's own. CPack dates every entry SOURCE_DATE_EPOCH.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_GENERATOR DEB)
include(CPack)
