# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64):
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Everything is linked statically, so the .exe files need no DLL beside them. Tests and the
# test discovery run under wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(GMF_MINGW_PREFIX x86_64-w64-mingw32)
# The posix thread model: GoogleTest needs std::mutex, which the win32 model of GCC 12 lacks.
set(CMAKE_C_COMPILER ${GMF_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GMF_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${GMF_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${GMF_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

find_program(GMF_WINE NAMES wine wine64)
if(GMF_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GMF_WINE})
endif()
