# libzstd, with which delta updates are made and applied (delta/), as the
# imported target quarv::zstd.
if(TARGET quarv::zstd)
    return()
endif()

if(NOT WIN32)
    # Debian's libzstd-dev (scripts/setup).
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(QUARV_ZSTD REQUIRED IMPORTED_TARGET GLOBAL libzstd)
    add_library(quarv::zstd ALIAS PkgConfig::QUARV_ZSTD)
endif()
