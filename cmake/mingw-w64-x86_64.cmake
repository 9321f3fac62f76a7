# Cross-builds the Windows programs with Debian's mingw-w64 compiler (the
# POSIX-threads flavour, whose C++ runtime has std::thread and friends).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KOTIX_MINGW_PREFIX x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KOTIX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KOTIX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KOTIX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KOTIX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program is one .exe with nothing to carry beside it: the C++ runtime
# and the threads library are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# The tests and tools run under wine on the build machine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# printf and friends as C99 has them (%zu, %lld), not as the old runtime does.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
# GCC checks printf formats here against the old runtime's rules even so; the
# native build checks the same formats against C99.
add_compile_options(-Wno-format)
