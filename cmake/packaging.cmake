# What is installed and packed: on Linux the binary, the manual page, the
# Debian documents, the example listing and the shell completion (cmake
# --install, cpack -G DEB: debian-package.cmake); on Windows a ZIP with a
# folder holding sornel.exe, its documents as Windows text and the example
# listing (the target zip: windows-zip.cmake). What both share is here.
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
    "removes page headers and column headings from MPASM listings")

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows-zip.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/debian-package.cmake)
endif()
