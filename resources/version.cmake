# Build settings for the identity of the library, and its VERSIONINFO:
# what Windows users, installers and the host's about boxes show.
set(WEXLON_AUTHOR "Wexlon developers" CACHE STRING "Author text of the identity strings (ASCII)")
set(WEXLON_WEB_ADDRESS "https://example.org/wexlon" CACHE STRING "Web address of the identity strings (ASCII)")
set(WEXLON_COPYRIGHT "Copyright (C) 2026 ${WEXLON_AUTHOR}" CACHE STRING
    "Copyright notice of the version resource (ASCII)")

# Identity hands both out as length-prefixed 8-bit strings, and the build
# writes them into C++ and .rc string literals as they stand: printable
# ASCII without quotes or backslashes, at most 255 characters.
foreach(setting WEXLON_AUTHOR WEXLON_WEB_ADDRESS WEXLON_COPYRIGHT)
  set(value "${${setting}}")
  string(LENGTH "${value}" length)
  string(FIND "${value}" "\"" quote)
  string(FIND "${value}" "\\" backslash)
  if(length GREATER 255 OR NOT value MATCHES "^[ -~]*$" OR quote GREATER -1 OR backslash GREATER -1)
    message(FATAL_ERROR "${setting} must be printable ASCII of at most 255 characters, "
                        "without quotes or backslashes: '${value}'")
  endif()
endforeach()

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/version.rc.in ${WX_RC_DIR}/version.rc @ONLY)
list(APPEND WX_RC_PARTS ${WX_RC_DIR}/version.rc)
list(APPEND WX_RC_DEPENDS ${WX_RC_DIR}/version.rc)
