# nlohmann::json for the Windows build, as cmake/windows-cli11 does CLI11:
# Debian's package is header-only, but its config file puts all of
# /usr/include on the include path, where the build machine's C library
# headers would shadow mingw-w64's. This copies its headers alone into the
# build tree and offers the same target.
if(NOT TARGET nlohmann_json::nlohmann_json)
  set(nlohmann_json_include ${CMAKE_BINARY_DIR}/nlohmann_json-include)
  file(COPY /usr/include/nlohmann DESTINATION ${nlohmann_json_include})
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                        INTERFACE_INCLUDE_DIRECTORIES ${nlohmann_json_include})
endif()
set(nlohmann_json_FOUND TRUE)
