# Build-time settings of the installer. The defaults are placeholders under
# .invalid so that a build which forgot to set them can never reach a real host.
set(QUARV_DOWNLOAD_SERVER "https://download.quarv.invalid" CACHE STRING
    "Scheme, host and port of the download server (manifests live under /setup/)")
set(QUARV_SETUP_SERVER "https://setup.quarv.invalid" CACHE STRING
    "Scheme, host and port of the setup service")
set(QUARV_SUPPORT_ADDRESS "support@quarv.invalid" CACHE STRING
    "E-mail address behind the Contact support action")
