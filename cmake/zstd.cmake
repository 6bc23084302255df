# libzstd, with which delta updates are made and applied (delta/), as the
# imported target quarv::zstd. Included by every folder that needs it; the
# first defines the target.
# On Windows it is the decompressor alone, linked in statically, built by
# scripts/setup windows-qt into its cache (docs/windows.md): QUARV_ZSTD_ROOT
# names the folder with include/zstd.h and lib/libzstd.a, which the Windows
# presets take from QUARV_WINDOWS_ZSTD (cross builds) or ZSTD_DIR. Builds of
# platform/ alone (QUARV_PLATFORM_ONLY) go without it when it is not there.
# Elsewhere it is Debian's libzstd-dev (scripts/setup), through pkg-config.
if(TARGET quarv::zstd)
    return()
endif()

if(WIN32)
    set(QUARV_ZSTD_ROOT "" CACHE PATH "libzstd for Windows: the folder with include/zstd.h and lib/libzstd.a")
    if(EXISTS "${QUARV_ZSTD_ROOT}/include/zstd.h" AND EXISTS "${QUARV_ZSTD_ROOT}/lib/libzstd.a")
        add_library(quarv::zstd STATIC IMPORTED GLOBAL)
        set_target_properties(quarv::zstd PROPERTIES
            IMPORTED_LOCATION "${QUARV_ZSTD_ROOT}/lib/libzstd.a"
            INTERFACE_INCLUDE_DIRECTORIES "${QUARV_ZSTD_ROOT}/include")
    elseif(NOT QUARV_PLATFORM_ONLY)
        message(FATAL_ERROR "libzstd for Windows not found in QUARV_ZSTD_ROOT (\"${QUARV_ZSTD_ROOT}\"): "
            "scripts/setup windows-qt builds it into /var/cache/quarv-windows-qt/zstd/<key>/<target>/zstd")
    endif()
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(QUARV_ZSTD REQUIRED IMPORTED_TARGET GLOBAL libzstd)
    add_library(quarv::zstd ALIAS PkgConfig::QUARV_ZSTD)
endif()
