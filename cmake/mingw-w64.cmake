# What both cross-builds for Windows with Debian's mingw-w64 share; the
# toolchain files set QUARV_MINGW_TRIPLET and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${QUARV_MINGW_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUARV_MINGW_TRIPLET}-g++)
set(CMAKE_RC_COMPILER ${QUARV_MINGW_TRIPLET}-windres)

# Qt and OpenSSL for Windows (scripts/setup windows-qt) lie outside the
# compiler's root, in the folders that CMAKE_PREFIX_PATH and OPENSSL_ROOT_DIR
# name; those are searched as roots of their own.
set(CMAKE_FIND_ROOT_PATH /usr/${QUARV_MINGW_TRIPLET} ${CMAKE_PREFIX_PATH} ${OPENSSL_ROOT_DIR})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime, zlib and OpenSSL go into each program, so that it runs
# without any DLL beside it.
set(ZLIB_USE_STATIC_LIBS ON)
set(OPENSSL_USE_STATIC_LIBS ON)

# Built for size (docs/windows.md, "What the download costs"): every
# function and datum in a section of its own, which the linker drops when
# nothing refers to it (Qt and OpenSSL for Windows are built the same way),
# and release builds optimised for size. (-static: the runtime, as above.)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--gc-sections")
set(CMAKE_C_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections")
# Cache entries, as CMake would append its -O3 to an _INIT value.
set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "Flags of release builds")
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "Flags of release builds")

# On i686 the program's own code is built without exceptions and their
# unwind tables, as Qt and OpenSSL for it are (scripts/build-windows-qt): it
# throws and catches none, so an exception from the runtime ends the program
# with or without them, and the PE linker keeps every .eh_frame it is given
# (about 100 KB of the download). x86_64 keeps them: Windows' own unwinding
# needs its tables there. The conformance suite and the zstd check turn
# exceptions on again for doctest. (Applied by CMakeLists.txt: a toolchain
# file only sets variables.)
if(QUARV_MINGW_TRIPLET STREQUAL "i686-w64-mingw32")
    set(QUARV_PROGRAM_COMPILE_OPTIONS $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>
        -fno-asynchronous-unwind-tables)
endif()
