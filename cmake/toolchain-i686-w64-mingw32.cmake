# Cross-builds for 32-bit Windows (the shipped installer) with Debian's mingw-w64.
# Without Qt for Windows (scripts/setup windows-qt), use -DQUARV_PLATFORM_ONLY=ON.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QUARV_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
