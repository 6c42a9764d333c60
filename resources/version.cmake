# Build settings for the identity of the library, and its VERSIONINFO:
# what Windows users, installers and the host's about boxes show.
set(WEXLON_AUTHOR "Wexlon developers" CACHE STRING "Author text of the identity strings (ASCII)")
set(WEXLON_WEB_ADDRESS "https://example.org/wexlon" CACHE STRING "Web address of the identity strings (ASCII)")

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/version.rc.in ${WX_RC_DIR}/version.rc @ONLY)
list(APPEND WX_RC_PARTS ${WX_RC_DIR}/version.rc)
list(APPEND WX_RC_DEPENDS ${WX_RC_DIR}/version.rc)
