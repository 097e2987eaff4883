# The Windows release: `cmake --build --preset windows --target package`
# makes build-windows/bday-VERSION-windows-x86_64.zip. Unpacked into a
# folder (C:\Program Files\bday\, say), it puts there the two programs,
# README.txt (dist/windows/README.txt, the guide for Windows operators),
# README-host.txt (examples/README-host.md, without what only the source
# tree holds), the manual pages (man/, rendered to plain text by groff) in
# doc\ and the sample host in host\. Its texts have CR LF line ends.
# .ci/zip_test.sh unpacks it and tries it as an operator would.
install(TARGETS bday bdayctl RUNTIME DESTINATION .)

set(package_text ${CMAKE_BINARY_DIR}/package-text)
set(crlf ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake)
set(package_texts)

foreach(document dist/windows/README.txt examples/README-host.md)
  get_filename_component(name ${document} NAME_WE)
  set(text ${package_text}/${name}.txt)
  add_custom_command(OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/${document} -DOUT=${text} -DZIP=ON
            -P ${crlf}
    DEPENDS ${PROJECT_SOURCE_DIR}/${document} ${crlf} VERBATIM)
  list(APPEND package_texts ${text})
  install(FILES ${text} DESTINATION .)
endforeach()

# The manual pages, with no overstriking (-P-cbou), when groff is there.
file(GLOB manual_pages ${PROJECT_SOURCE_DIR}/man/*.[1-8])
find_program(BDAY_GROFF groff)
if(manual_pages AND BDAY_GROFF)
  foreach(page ${manual_pages})
    get_filename_component(name ${page} NAME)
    set(plain ${package_text}/plain/${name}.txt)
    set(text ${package_text}/${name}.txt)
    add_custom_command(OUTPUT ${text}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${package_text}/plain
      COMMAND ${BDAY_GROFF} -man -Tascii -P-cbou ${page} > ${plain}
      COMMAND ${CMAKE_COMMAND} -DIN=${plain} -DOUT=${text} -P ${crlf}
      DEPENDS ${page} ${crlf} VERBATIM)
    list(APPEND package_texts ${text})
    install(FILES ${text} DESTINATION doc)
  endforeach()
elseif(manual_pages)
  message(STATUS "The Windows zip has no manual pages: groff is not installed")
endif()
add_custom_target(package_text ALL DEPENDS ${package_texts})

# The sample host, byte for byte (CR LF and CP437 already).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/host/ DESTINATION host)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME bday)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME bday-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)  # bday.exe at the top, where the task looks
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)  # the symbols are in the build tree
include(CPack)
