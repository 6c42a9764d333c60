# The string table of the thirteen languages, generated from texts.txt at
# build time; the generated fragment is never edited or committed.
set(WX_TEXTS_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/texts.txt)
set(WX_TEXTS_SOURCE ${WX_TEXTS_SOURCE} PARENT_SCOPE)
set(strings_generator ${CMAKE_SOURCE_DIR}/tools/gen_strings.py)

add_custom_command(
  OUTPUT ${WX_RC_DIR}/strings.rc
  COMMAND ${Python3_EXECUTABLE} ${strings_generator} rc ${WX_TEXTS_SOURCE} ${WX_RC_DIR}/strings.rc
  DEPENDS ${WX_TEXTS_SOURCE} ${strings_generator}
  COMMENT "Generating the string table from texts.txt"
  VERBATIM)
list(APPEND WX_RC_PARTS ${WX_RC_DIR}/strings.rc)
list(APPEND WX_RC_DEPENDS ${WX_RC_DIR}/strings.rc)
