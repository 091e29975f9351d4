# The same PNGs compiled into the program as a resource, laid out as the theme
# (<size>x<size>/apps/app.pavaro.desktop.png), so the window has its icon wherever it runs.
set(icon_xml ${CMAKE_CURRENT_BINARY_DIR}/icons.gresource.xml)
set(icon_c ${CMAKE_CURRENT_BINARY_DIR}/icons_resource.c)
set(icon_entries "")
set(icon_files "")
foreach(size IN LISTS PAVARO_ICON_SIZES)
  pavaro_icon_file(${size} file)
  string(APPEND icon_entries
    "    <file alias=\"${size}x${size}/apps/app.pavaro.desktop.png\">${file}</file>\n")
  list(APPEND icon_files ${file})
endforeach()
file(WRITE ${icon_xml}.in "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n"
  "  <gresource prefix=\"/app/pavaro/desktop/icons\">\n${icon_entries}  </gresource>\n</gresources>\n")
configure_file(${icon_xml}.in ${icon_xml} COPYONLY)
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
add_custom_command(
  OUTPUT ${icon_c}
  COMMAND ${GLIB_COMPILE_RESOURCES} --generate-source --manual-register --c-name pavaro_icons
          --target=${icon_c} ${icon_xml}
  DEPENDS ${icon_xml} ${icon_files}
  COMMENT "Compiling the icons into a resource"
  VERBATIM)
add_library(pavaro_icon_resource STATIC ${icon_c})
target_link_libraries(pavaro_icon_resource PRIVATE PkgConfig::GLIB)
