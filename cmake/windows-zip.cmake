# The Windows ZIP: a folder holding sornel.exe, README.txt, LICENSE.txt, the
# manual as Windows text and DEMO.LST. Included by packaging.cmake.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(windows_kind win64)
else()
  set(windows_kind win32)
endif()
# Text for Windows, with CR LF line ends: the README written for the person
# who opens the ZIP, and the manual written for the Command Prompt, each
# with the version. DEMO.LST is CR LF already.
set(SHORT_VERSION ${short_version})
configure_file(${PROJECT_SOURCE_DIR}/doc/windows-readme.txt ${generated}/windows-readme.txt
               @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/doc/windows-manual.txt ${generated}/windows-manual.txt
               @ONLY)
add_custom_command(
  OUTPUT ${generated}/README.txt ${generated}/LICENSE.txt ${generated}/sornel.txt
  COMMAND sed "s/$/\\r/" ${generated}/windows-readme.txt > ${generated}/README.txt
  COMMAND sed "s/$/\\r/" ${PROJECT_SOURCE_DIR}/LICENSE > ${generated}/LICENSE.txt
  COMMAND sed "s/$/\\r/" ${generated}/windows-manual.txt > ${generated}/sornel.txt
  DEPENDS ${generated}/windows-readme.txt ${generated}/windows-manual.txt
          ${PROJECT_SOURCE_DIR}/LICENSE
  VERBATIM)
set(windows_files ${generated}/README.txt ${generated}/LICENSE.txt ${generated}/sornel.txt
                  ${PROJECT_SOURCE_DIR}/examples/DEMO.LST)
add_custom_target(windows_documents ALL DEPENDS ${generated}/README.txt)
install(TARGETS sornel RUNTIME DESTINATION .)
install(FILES ${windows_files} DESTINATION .)
# The ZIP, the same bytes from every build of one commit: make-zip.py
# dates every entry SOURCE_DATE_EPOCH and records no owner.
if(SORNEL_PACKAGING)
  find_program(PYTHON3 python3)
  if(NOT PYTHON3)
    message(FATAL_ERROR "make packages needs python3 for the ZIPs (Debian: apt-get install python3)")
  endif()
endif()
set(zip_top sornel-${PROJECT_VERSION}-${windows_kind})
set(zip ${CMAKE_CURRENT_BINARY_DIR}/${zip_top}.zip)
add_custom_command(
  OUTPUT ${zip}
  COMMAND python3 ${PROJECT_SOURCE_DIR}/cmake/make-zip.py ${zip} ${zip_top}
          $<TARGET_FILE:sornel> ${windows_files}
  DEPENDS sornel windows_documents ${windows_files} ${PROJECT_SOURCE_DIR}/cmake/make-zip.py
  VERBATIM)
add_custom_target(zip DEPENDS ${zip})
