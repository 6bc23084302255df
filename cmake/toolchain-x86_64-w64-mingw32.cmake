# Cross-builds for 64-bit Windows with Debian's mingw-w64.
# Without Qt for Windows (scripts/setup windows-qt), use -DQUARV_PLATFORM_ONLY=ON.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUARV_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# CTest runs the programs under 64-bit Wine (the wine wrapper would pick the
# 32-bit loader when wine32 is installed).
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
