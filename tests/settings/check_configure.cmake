# Runs cmake/QuarvSettings.cmake as a configure would, for each kind of
# build, and reads the Windows presets. Run by CTest:
#   cmake -DSOURCE_DIR=<checkout> -P check_configure.cmake
set(key "RWRmdeLsOw5CbTWaXXXMS447XNL5j9dWciSCnEr1w8Ds5+jd6SFoxNUF")
set(failures 0)

# configure(<name> <expected: ok or a piece of the error> <-D arguments>...)
function(configure name expected)
    execute_process(COMMAND ${CMAKE_COMMAND} ${ARGN} -P ${SOURCE_DIR}/cmake/QuarvSettings.cmake
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    # CMake wraps its messages.
    string(REGEX REPLACE "[ \n]+" " " output "${output}")
    if(expected STREQUAL "ok")
        if(NOT result EQUAL 0)
            message(SEND_ERROR "${name}: refused, expected to configure:\n${output}")
        endif()
    elseif(result EQUAL 0)
        message(SEND_ERROR "${name}: configured, expected \"${expected}\"")
    elseif(NOT output MATCHES "${expected}")
        message(SEND_ERROR "${name}: refused without \"${expected}\":\n${output}")
    endif()
endfunction()

set(noKeys "needs the keys that sign the manifest")
configure("Windows release without keys" "${noKeys}" -DQUARV_PLATFORM=win32 -DCMAKE_BUILD_TYPE=Release)
# A debug build is no development build unless it says so.
configure("Windows debug build without keys" "${noKeys}" -DQUARV_PLATFORM=win32 -DCMAKE_BUILD_TYPE=Debug)
configure("Windows release with a blank key list" "${noKeys}" -DQUARV_PLATFORM=win32
          "-DQUARV_MANIFEST_PUBLIC_KEYS= ; ")
configure("simulation built as a release without keys" "${noKeys}" -DQUARV_PLATFORM=sim
          -DQUARV_DEVELOPMENT=OFF)
configure("Windows release with a key" ok -DQUARV_PLATFORM=win32 -DQUARV_MANIFEST_PUBLIC_KEYS=${key})
configure("Windows release unsigned on purpose" ok -DQUARV_PLATFORM=win32 -DQUARV_UNSIGNED_MANIFESTS=ON)
configure("unsigned on purpose, with keys" "names keys" -DQUARV_PLATFORM=win32
          -DQUARV_UNSIGNED_MANIFESTS=ON -DQUARV_MANIFEST_PUBLIC_KEYS=${key})
configure("Windows development build without keys" ok -DQUARV_PLATFORM=win32 -DQUARV_DEVELOPMENT=ON)
configure("simulation, a development build by default" ok -DQUARV_PLATFORM=sim)
configure("platform/ alone" ok -DQUARV_PLATFORM=win32 -DQUARV_PLATFORM_ONLY=ON)

# Every Windows preset that configures says whether it is a development
# build, and only the development ones are.
file(READ ${SOURCE_DIR}/CMakePresets.json presets)
string(JSON count LENGTH "${presets}" configurePresets)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
    string(JSON name GET "${presets}" configurePresets ${i} name)
    string(JSON hidden ERROR_VARIABLE none GET "${presets}" configurePresets ${i} hidden)
    if(hidden STREQUAL "ON" OR NOT name MATCHES "^windows-")
        continue()
    endif()
    string(JSON development ERROR_VARIABLE missing GET "${presets}" configurePresets ${i}
           cacheVariables QUARV_DEVELOPMENT)
    if(missing)
        message(SEND_ERROR "preset ${name} does not set QUARV_DEVELOPMENT")
    elseif(name MATCHES "development" AND NOT development STREQUAL "ON")
        message(SEND_ERROR "preset ${name} is named a development build but sets QUARV_DEVELOPMENT=${development}")
    elseif(NOT name MATCHES "development" AND NOT development STREQUAL "OFF")
        message(SEND_ERROR "preset ${name} sets QUARV_DEVELOPMENT=${development}")
    endif()
endforeach()
