# CLI11 for the Windows build. Debian's package is header-only, but its own
# config file puts all of /usr/include on the include path, where the build
# machine's C library headers would shadow mingw-w64's. This copies the CLI
# headers alone into the build tree and offers the same target.
if(NOT TARGET CLI11::CLI11)
  set(cli11_include ${CMAKE_BINARY_DIR}/cli11-include)
  file(COPY /usr/include/CLI DESTINATION ${cli11_include})
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${cli11_include})
endif()
set(CLI11_FOUND TRUE)
