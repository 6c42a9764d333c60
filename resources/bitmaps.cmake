# The eight pictures IMAG1 to IMAG8: built from their text pixel maps into
# 4-bit BMP files and an .rc fragment that names them as bitmap resources.
set(WX_BITMAP_MAPS ${CMAKE_CURRENT_SOURCE_DIR}/bitmaps)
set(WX_BITMAP_DIR ${WX_RC_DIR}/bitmaps)
set(WX_BITMAP_TOOL ${CMAKE_SOURCE_DIR}/tools/gen_bitmaps.py)

file(GLOB WX_BITMAP_SOURCES CONFIGURE_DEPENDS ${WX_BITMAP_MAPS}/*.txt)
set(WX_BITMAP_FILES "")
foreach(map IN LISTS WX_BITMAP_SOURCES)
  get_filename_component(name ${map} NAME_WE)
  if(name MATCHES "^imag[0-9]+$")
    list(APPEND WX_BITMAP_FILES ${WX_BITMAP_DIR}/${name}.bmp)
  endif()
endforeach()

add_custom_command(
  OUTPUT ${WX_BITMAP_DIR}/bitmaps.rc ${WX_BITMAP_FILES}
  COMMAND ${Python3_EXECUTABLE} ${WX_BITMAP_TOOL} bmp --maps ${WX_BITMAP_MAPS} --out ${WX_BITMAP_DIR}
  DEPENDS ${WX_BITMAP_TOOL} ${WX_BITMAP_SOURCES}
  COMMENT "Pictures IMAG1 to IMAG8 from their pixel maps"
  VERBATIM)

list(APPEND WX_RC_PARTS ${WX_BITMAP_DIR}/bitmaps.rc)
list(APPEND WX_RC_DEPENDS ${WX_BITMAP_DIR}/bitmaps.rc ${WX_BITMAP_FILES})

# The previews in docs/images/ are committed for readers of the docs; this
# test fails when they are not what the pixel maps give, so that they are
# regenerated (gen_bitmaps.py png) and never edited by hand. Testing is
# enabled at the top level only after this folder is read, so the test is
# added there, at the end of the top-level file.
# The call runs in the top-level scope, where only its variables exist.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL
  add_test NAME bitmap_previews
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_bitmaps.py check
          --maps ${CMAKE_SOURCE_DIR}/resources/bitmaps --images ${CMAKE_SOURCE_DIR}/docs/images)
