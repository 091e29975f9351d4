# What `cmake --install` puts under the prefix, the texts for translators, and the Debian
# package (cpack -G DEB; scripts/package builds it).

# The programs and the web process extension, which the window finds from its own place.
if(TARGET pavaro)
  install(TARGETS pavaro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS pavaro-page-extension LIBRARY DESTINATION ${PAVARO_INSTALL_PKGLIBDIR})
endif()
install(TARGETS pavaro-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The EDS back-end, which the programs load from here when that store is chosen.
install(TARGETS pavaro-eds-store LIBRARY DESTINATION ${PAVARO_INSTALL_PKGLIBDIR})

# The desktop's view of the application: its entry, its AppStream description, its icons.
set(bundle ${PROJECT_SOURCE_DIR}/desktop/bundle)
install(FILES ${bundle}/app.pavaro.desktop.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${bundle}/app.pavaro.desktop.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
include(${PROJECT_SOURCE_DIR}/desktop/icons/Icons.cmake)
foreach(size IN LISTS PAVARO_ICON_SIZES)
  pavaro_icon_file(${size} file)
  install(FILES ${file} RENAME app.pavaro.desktop.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${PAVARO_ICON_DIR}/app.pavaro.desktop.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual pages, compressed as Debian wants: the programs' from their own --help and --version,
# the window's written by hand.
set(man_dir ${PROJECT_BINARY_DIR}/man)
find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)

# The manual page of `program`, written by help2man, built with everything and installed.
function(pavaro_help2man_page program description)
  add_custom_command(
    OUTPUT ${man_dir}/${program}.1 ${man_dir}/${program}.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 LANGUAGE=
            ${HELP2MAN} --no-info --no-discard-stderr --name ${description}
            --section 1 --output ${man_dir}/${program}.1 $<TARGET_FILE:${program}>
    COMMAND ${GZIP} -9nkf ${man_dir}/${program}.1
    DEPENDS ${program}
    COMMENT "Writing the manual page of ${program}"
    VERBATIM)
  add_custom_target(${program}-manual-page ALL DEPENDS ${man_dir}/${program}.1.gz)
  add_dependencies(pavaro-manual-pages ${program}-manual-page)
  install(FILES ${man_dir}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# The window's page names the version from project(VERSION), like every other place.
configure_file(${PROJECT_SOURCE_DIR}/desktop/bundle/pavaro.1.in ${man_dir}/pavaro.1 @ONLY)
add_custom_command(
  OUTPUT ${man_dir}/pavaro.1.gz
  COMMAND ${GZIP} -9nkf ${man_dir}/pavaro.1
  DEPENDS ${man_dir}/pavaro.1
  COMMENT "Compressing the window's manual page"
  VERBATIM)
add_custom_target(pavaro-manual-pages ALL DEPENDS ${man_dir}/pavaro.1.gz)
install(FILES ${man_dir}/pavaro.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
pavaro_help2man_page(pavaro-cli "the Pavaro desktop application from the command line")
# The page developers' host, when it is built.
if(TARGET pavaro-dev)
  pavaro_help2man_page(pavaro-dev "the Pavaro desktop application on a page under development")
endif()
install(FILES ${PROJECT_SOURCE_DIR}/tools/pavaro-cli/pavaro-cli.bash-completion
  RENAME pavaro-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The package's own documents: who may copy it, and its change log compressed as Debian wants.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/pavaro)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/bundle/debian/copyright DESTINATION ${doc_dir})
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/desktop/bundle/debian/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/desktop/bundle/debian/changelog
  COMMENT "Compressing the change log")
add_custom_target(pavaro-changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${doc_dir})

# Everything the installed tree is made of, so the package needs no more than this built.
add_custom_target(pavaro-packaged)
add_dependencies(pavaro-packaged pavaro-cli pavaro-manual-pages pavaro-changelog)
if(TARGET pavaro)
  add_dependencies(pavaro-packaged pavaro pavaro-page-extension)
endif()

include(${PROJECT_SOURCE_DIR}/po/Translations.cmake)
include(${PROJECT_SOURCE_DIR}/cmake/PavaroPackage.cmake)
