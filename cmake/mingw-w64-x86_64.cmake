# Cross-builds for 64-bit Windows with Debian's mingw-w64 (the POSIX-thread
# flavour, which has std::thread and std::mutex), linked statically so each
# .exe needs only the system's own DLLs. Test programs run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_prefix}-windres)

# Libraries and headers of the target only (CLI11 and nlohmann::json,
# header-only, come in through cmake/windows-cli11 and
# cmake/windows-nlohmann_json; GoogleTest is built from source).
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest runs the test programs with Wine; .ci/windows.sh gives it a prefix
# of its own and starts its server first.
find_program(BDAY_WINE wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(BDAY_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BDAY_WINE})
endif()
