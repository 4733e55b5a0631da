# What is installed and packed: on Linux the binary, the manual page, the
# Debian documents, the example listing and the shell completion (cmake
# --install, cpack -G DEB); on Windows a ZIP with a folder holding sornel.exe,
# its documents as Windows text and the example listing (the target zip).
include(GNUInstallDirs)
set(short_version "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
set(generated ${CMAKE_CURRENT_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${generated})

# The manual page with the version in its footer.
file(READ ${PROJECT_SOURCE_DIR}/doc/sornel.1 manual)
string(REPLACE "\"Sornel\" \"User Commands\"" "\"Sornel ${short_version}\" \"User Commands\""
       manual "${manual}")
file(WRITE ${generated}/sornel.1 "${manual}")

# Who answers for the packages. Not yet an address: lintian says
# malformed-contact and bogus-mail-host-in-debian-changelog until it is one.
set(SORNEL_CONTACT "The Sornel Authors <>" CACHE STRING "Maintainer of the packages")

set(CPACK_PACKAGE_NAME sornel)
set(CPACK_PACKAGE_VENDOR "The Sornel Authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "removes page headers, column headings and macro lines from MPASM listings")

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(windows_kind win64)
  else()
    set(windows_kind win32)
  endif()
  find_program(GROFF groff REQUIRED)
  # Text for Windows: CR LF line ends; the README written for the person who
  # opens the ZIP; the manual page as plain text. DEMO.LST is CR LF already.
  set(SHORT_VERSION ${short_version})
  configure_file(${PROJECT_SOURCE_DIR}/doc/windows-readme.txt ${generated}/windows-readme.txt
                 @ONLY)
  add_custom_command(
    OUTPUT ${generated}/README.txt ${generated}/LICENSE.txt ${generated}/sornel.txt
    COMMAND sed "s/$/\\r/" ${generated}/windows-readme.txt > ${generated}/README.txt
    COMMAND sed "s/$/\\r/" ${PROJECT_SOURCE_DIR}/LICENSE > ${generated}/LICENSE.txt
    COMMAND ${GROFF} -man -Tascii -P-cbou ${generated}/sornel.1 | sed "s/$/\\r/"
            > ${generated}/sornel.txt
    DEPENDS ${generated}/windows-readme.txt ${PROJECT_SOURCE_DIR}/LICENSE ${generated}/sornel.1
    VERBATIM)
  set(windows_files ${generated}/README.txt ${generated}/LICENSE.txt ${generated}/sornel.txt
                    ${PROJECT_SOURCE_DIR}/examples/DEMO.LST)
  add_custom_target(windows_documents ALL DEPENDS ${generated}/README.txt)
  install(TARGETS sornel RUNTIME DESTINATION .)
  install(FILES ${windows_files} DESTINATION .)
  # The ZIP, the same bytes from every build of one commit: make-zip.py
  # dates every entry SOURCE_DATE_EPOCH and records no owner.
  set(zip_top sornel-${PROJECT_VERSION}-${windows_kind})
  set(zip ${CMAKE_CURRENT_BINARY_DIR}/${zip_top}.zip)
  add_custom_command(
    OUTPUT ${zip}
    COMMAND python3 ${PROJECT_SOURCE_DIR}/cmake/make-zip.py ${zip} ${zip_top}
            $<TARGET_FILE:sornel> ${windows_files}
    DEPENDS sornel windows_documents ${windows_files} ${PROJECT_SOURCE_DIR}/cmake/make-zip.py
    VERBATIM)
  add_custom_target(zip DEPENDS ${zip})
  return()
endif()

find_program(GZIP gzip REQUIRED)
# Debian's documents: the manual page, and NEWS.md as a changelog in
# Debian's format, compressed as policy asks (gzip -9n: no name, no time
# stamp); the copyright file in the machine-readable format.
add_custom_command(
  OUTPUT ${generated}/sornel.1.gz ${generated}/changelog.gz
  COMMAND ${GZIP} -9nc ${generated}/sornel.1 > ${generated}/sornel.1.gz
  COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/news-to-changelog.sh ${PROJECT_SOURCE_DIR}/NEWS.md
          ${SORNEL_CONTACT} > ${generated}/changelog
  COMMAND ${GZIP} -9nc ${generated}/changelog > ${generated}/changelog.gz
  DEPENDS ${generated}/sornel.1 ${PROJECT_SOURCE_DIR}/NEWS.md
          ${PROJECT_SOURCE_DIR}/cmake/news-to-changelog.sh
  VERBATIM)
add_custom_target(unix_documents ALL DEPENDS ${generated}/sornel.1.gz ${generated}/changelog.gz)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX REPLACE "\n\n" "\n.\n" license_paragraphs "${license}")
string(REGEX REPLACE "\n([^\n])" "\n \\1" license_paragraphs "${license_paragraphs}")
string(REGEX REPLACE "\n+$" "" license_paragraphs "${license_paragraphs}")
file(WRITE ${generated}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: sornel
Upstream-Contact: ${SORNEL_CONTACT}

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

set(CPACK_PACKAGE_CONTACT ${SORNEL_CONTACT})
# CPack puts the summary in front as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Sornel reads a listing written by Microchip's MPASM assembler for PIC
microcontrollers once and writes a cleaned copy beside it, with the
extension .FIX: the page headers, the column headings and the macro lines
whose leading columns are blank are removed by a fixed table of rules, and
every other line is copied byte for byte, up to 132 characters of it.")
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
