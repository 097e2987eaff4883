# The Windows release: `cmake --build --preset windows --target package`
# makes build-windows/bday-VERSION-windows-x86_64.zip with the two programs,
# the README as a text file with CR LF line ends, the manual pages rendered
# as text where the tree has them (man/*.[1-8]), and the sample host.
install(TARGETS bday bdayctl RUNTIME DESTINATION .)

# Text files with CR LF, so that Notepad and `type` show them as written.
function(bday_windows_text source destination)
  set(rendered ${CMAKE_BINARY_DIR}/package-text/${destination})
  file(READ ${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${rendered} "${text}")
  install(FILES ${rendered} DESTINATION .)
endfunction()
bday_windows_text(${PROJECT_SOURCE_DIR}/README.md README.txt)
bday_windows_text(${PROJECT_SOURCE_DIR}/examples/README-host.md README-host.txt)

# Manual pages, rendered to plain text by groff (no overstriking).
file(GLOB manual_pages ${PROJECT_SOURCE_DIR}/man/*.[1-8])
find_program(BDAY_GROFF groff)
if(manual_pages AND BDAY_GROFF)
  foreach(page ${manual_pages})
    get_filename_component(name ${page} NAME)
    set(text ${CMAKE_BINARY_DIR}/package-text/${name}.txt)
    add_custom_command(OUTPUT ${text}
      COMMAND ${BDAY_GROFF} -man -Tascii -P-cbou ${page} > ${text}
      DEPENDS ${page} VERBATIM)
    list(APPEND manual_texts ${text})
  endforeach()
  add_custom_target(manual_text ALL DEPENDS ${manual_texts})
  install(FILES ${manual_texts} DESTINATION doc)
endif()

# The sample host, byte for byte (CR LF and CP437 already).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/host/ DESTINATION host)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME bday)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME bday-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)  # the symbols are in the build tree
include(CPack)
