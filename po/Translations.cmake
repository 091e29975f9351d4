# The translators' template, po/pavaro.pot: the pavaro-pot target writes it from the sources,
# and the test suite fails while the committed template is not what the sources hold.
find_program(XGETTEXT xgettext REQUIRED)
set(pot_command ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DXGETTEXT=${XGETTEXT}
    -DVERSION=${PROJECT_VERSION})
set(pot_script -P ${PROJECT_SOURCE_DIR}/po/pot.cmake)
add_custom_target(pavaro-pot COMMAND ${pot_command} -DMODE=update ${pot_script} VERBATIM)
if(PAVARO_BUILD_TESTS)
  add_test(NAME translations_template_current COMMAND ${pot_command} -DMODE=check ${pot_script})
  set_tests_properties(translations_template_current PROPERTIES LABELS "unit")
endif()
