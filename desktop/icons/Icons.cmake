# The application's icon at each size of the hicolor icon theme, and the one scalable picture
# they are drawn from with it (scripts/make-icons writes them all).
set(PAVARO_ICON_DIR ${CMAKE_CURRENT_LIST_DIR})
set(PAVARO_ICON_SIZES 16 24 32 48 64 128 256 512)
# pavaro_icon_file(SIZE VAR): the PNG of that size; the bundle's own files serve 128 and 256.
function(pavaro_icon_file size var)
  if(size EQUAL 256)
    set(${var} ${PAVARO_ICON_DIR}/128x128@2x.png PARENT_SCOPE)
  else()
    set(${var} ${PAVARO_ICON_DIR}/${size}x${size}.png PARENT_SCOPE)
  endif()
endfunction()
