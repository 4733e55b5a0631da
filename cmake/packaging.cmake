# What is installed and packed: on Linux the binary, the manual page, the
# Debian documents, the example listing and the shell completion (cmake
# --install, cpack -G DEB: debian-package.cmake); on Windows a ZIP with a
# folder holding sornel.exe, its documents as Windows text and the example
# listing (the target zip: windows-zip.cmake). What both share is here.
include(GNUInstallDirs)
set(short_version "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
set(generated ${CMAKE_CURRENT_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${generated})

# Who answers for the packages: a packager's "Name <mail>". The project has
# no address of its own, so a build without one names none: its texts send
# a bug to whoever provided the package or the source, and the Debian
# package's Maintainer is the reserved address that reaches no one.
set(SORNEL_CONTACT "" CACHE STRING "Who answers for the packages, as Name <mail>")
set(no_contact "whoever provided the package or the source")
if(SORNEL_CONTACT)
  set(REPORT_TO "${SORNEL_CONTACT}")
  set(package_contact "${SORNEL_CONTACT}")
else()
  set(REPORT_TO "${no_contact}")
  set(package_contact "The Sornel Authors <nobody@invalid>")
endif()

# The manual page with the whole version in its footer, and where to
# report a bug.
file(READ ${PROJECT_SOURCE_DIR}/doc/sornel.1 manual)
string(REPLACE "\"Sornel\" \"User Commands\"" "\"Sornel ${PROJECT_VERSION}\" \"User Commands\""
       manual "${manual}")
string(REPLACE "${no_contact}" "${REPORT_TO}" manual "${manual}")
file(WRITE ${generated}/sornel.1 "${manual}")

set(CPACK_PACKAGE_NAME sornel)
set(CPACK_PACKAGE_VENDOR "The Sornel Authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "removes page headers and column headings from MPASM listings")

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows-zip.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/debian-package.cmake)
endif()
