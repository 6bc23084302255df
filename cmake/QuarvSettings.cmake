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
