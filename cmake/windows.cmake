# What the Windows build (the `windows` preset, cmake/mingw-w64-x86_64.cmake)
# adds: GoogleTest compiled for the target from Debian's sources, and the
# C library's POSIX thread-safe functions (localtime_r), and windows.h
# without its rarely used parts and its min and max macros.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS=200112L WIN32_LEAN_AND_MEAN NOMINMAX)
# mingw-w64's GCC 12 misfires inside the standard library's own code at -O2:
# overlapping copies in std::string (GCC bug 105329) and uninitialised
# members of a moved std::map; -Werror would turn both into failures.
add_compile_options(-Wno-restrict -Wno-maybe-uninitialized)

set(gtest_disable_pthreads ON CACHE BOOL "GoogleTest uses Windows' own threads" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Its sources (targets GTest::gtest and GTest::gtest_main) are not held to
# this project's warnings.
set_target_properties(gtest gtest_main PROPERTIES COMPILE_OPTIONS "")

# Each Windows program's manifest (platform/program_windows.manifest), put in
# by windres apart from the compile options, which are for C and C++ alone.
set(bday_manifest_object ${CMAKE_BINARY_DIR}/windows_program_manifest.o)
add_custom_command(
  OUTPUT ${bday_manifest_object}
  COMMAND ${CMAKE_RC_COMPILER} -I ${PROJECT_SOURCE_DIR}/platform -O coff
          -i ${PROJECT_SOURCE_DIR}/platform/program_windows.rc -o ${bday_manifest_object}
  DEPENDS ${PROJECT_SOURCE_DIR}/platform/program_windows.rc
          ${PROJECT_SOURCE_DIR}/platform/program_windows.manifest
  VERBATIM)
add_custom_target(bday_manifest DEPENDS ${bday_manifest_object})
function(bday_windows_program target)
  add_dependencies(${target} bday_manifest)
  target_link_libraries(${target} PRIVATE ${bday_manifest_object})
endfunction()
