# Cross-compiles for 64-bit Windows with Debian's mingw-w64 and runs the results under wine.
#
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain/x86_64-w64-mingw32.cmake
#
# The -posix compilers: the default (win32 threads) variant has no std::thread or std::timed_mutex.
# Everything is linked statically, so the executables need no MinGW DLL beside them.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER ${_mingw}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER ${_mingw}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER ${_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest and test discovery run the .exe files through wine, in a prefix of the build folder's own (made
# on first use), without wine's messages, without its debugger (which turns a crash into exit code 0)
# and without the .NET and HTML engines a new prefix would otherwise try to install.
find_program(SOLVANE_WINE wine)
if(SOLVANE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        env "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix" WINEDEBUG=-all
            "WINEDLLOVERRIDES=winedbg.exe,mscoree,mshtml=d" "${SOLVANE_WINE}")
endif()
