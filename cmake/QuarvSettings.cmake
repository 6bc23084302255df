# Development builds let the QUARV_* environment variables replace the
# built-in settings below (servers, keys, extra certificates, time-outs), for
# the tests and the demo; a build for users never does, however it is
# optimised. The simulated machine exists only for development, so builds for
# it are development builds unless told otherwise; a build for Windows is one
# only when configured so (the Windows presets say which they are).
if(QUARV_PLATFORM STREQUAL "sim")
    set(_quarvDevelopmentDefault ON)
else()
    set(_quarvDevelopmentDefault OFF)
endif()
option(QUARV_DEVELOPMENT
    "Development build: the QUARV_* environment variables override the built-in settings"
    ${_quarvDevelopmentDefault})

# Build-time settings of the installer. The defaults are placeholders under
# .invalid so that a build which forgot to set them can never reach a real host.
set(QUARV_DOWNLOAD_SERVER "https://download.quarv.invalid" CACHE STRING
    "Scheme, host and port of the download server (manifests live under /setup/)")
set(QUARV_SETUP_SERVER "https://setup.quarv.invalid" CACHE STRING
    "Scheme, host and port of the setup service")
set(QUARV_SUPPORT_ADDRESS "support@quarv.invalid" CACHE STRING
    "E-mail address behind the Contact support action")

# The 64-bit key of the Usenet client's stored-password cipher. It must equal
# the key with which the client enciphers "Connector/PasswordCrypted".
set(QUARV_STORED_PASSWORD_KEY "0x5D3A9C71E04B86F2" CACHE STRING
    "Key of the Usenet client's stored-password cipher (0x followed by up to 16 hex digits)")
if(NOT QUARV_STORED_PASSWORD_KEY MATCHES "^0x[0-9A-Fa-f]+$")
    message(FATAL_ERROR "QUARV_STORED_PASSWORD_KEY must be 0x followed by hex digits")
endif()
string(LENGTH "${QUARV_STORED_PASSWORD_KEY}" _quarvKeyLength)
if(_quarvKeyLength GREATER 18)
    message(FATAL_ERROR "QUARV_STORED_PASSWORD_KEY has more than 64 bits")
endif()

# The minisign public keys ("RW..." as minisign prints them) whose signature
# the manifest must carry; two or more let a new key take over from an old
# one. Empty: manifests are not checked, which only a development build or
# one that says so (QUARV_UNSIGNED_MANIFESTS) may be.
set(QUARV_MANIFEST_PUBLIC_KEYS "" CACHE STRING
    "minisign public keys that sign the manifest, separated by spaces or semicolons")
string(REGEX REPLACE "[ \t\n,;]+" " " QUARV_MANIFEST_PUBLIC_KEYS_TEXT "${QUARV_MANIFEST_PUBLIC_KEYS}")
string(STRIP "${QUARV_MANIFEST_PUBLIC_KEYS_TEXT}" QUARV_MANIFEST_PUBLIC_KEYS_TEXT)
if(NOT QUARV_MANIFEST_PUBLIC_KEYS_TEXT STREQUAL "")
    string(REPLACE " " ";" _quarvKeys "${QUARV_MANIFEST_PUBLIC_KEYS_TEXT}")
    foreach(_quarvKey IN LISTS _quarvKeys)
        # "Ed", an 8-byte key id and a 32-byte key: 56 characters of base64.
        if(NOT _quarvKey MATCHES "^RW[QRST][A-Za-z0-9+/]+$")
            message(FATAL_ERROR "QUARV_MANIFEST_PUBLIC_KEYS: \"${_quarvKey}\" is not a minisign public key")
        endif()
        string(LENGTH "${_quarvKey}" _quarvKeyLength)
        if(NOT _quarvKeyLength EQUAL 56)
            message(FATAL_ERROR "QUARV_MANIFEST_PUBLIC_KEYS: \"${_quarvKey}\" is not a minisign public key")
        endif()
    endforeach()
endif()

# A build for users without keys would install whatever a download server
# hands out: configuring one is an error, unless it is meant to be so.
option(QUARV_UNSIGNED_MANIFESTS
    "A build that is not a development build, without manifest keys on purpose: manifests are not checked"
    OFF)
if(NOT QUARV_PLATFORM_ONLY AND NOT QUARV_DEVELOPMENT AND QUARV_MANIFEST_PUBLIC_KEYS_TEXT STREQUAL "")
    if(NOT QUARV_UNSIGNED_MANIFESTS)
        message(FATAL_ERROR "A release build (QUARV_DEVELOPMENT is off) needs the keys that sign the "
            "manifest: set QUARV_MANIFEST_PUBLIC_KEYS, or QUARV_UNSIGNED_MANIFESTS=ON for a build "
            "that checks no manifest on purpose")
    endif()
    message(STATUS "QUARV_UNSIGNED_MANIFESTS: this build checks no manifest's signature")
elseif(QUARV_UNSIGNED_MANIFESTS AND NOT QUARV_MANIFEST_PUBLIC_KEYS_TEXT STREQUAL "")
    message(FATAL_ERROR "QUARV_UNSIGNED_MANIFESTS is on, but QUARV_MANIFEST_PUBLIC_KEYS names keys")
endif()
