# cmake -DMODE=update|check -DSOURCE_DIR=... -DXGETTEXT=... -DVERSION=... -P pot.cmake
# Extracts the texts marked for translation into a template. `update` writes po/pavaro.pot when
# its texts changed; `check` fails when po/pavaro.pot is not what the sources hold now. The
# creation date and line numbers are left out, so the template changes only when the texts do.
file(STRINGS ${SOURCE_DIR}/po/POTFILES sources REGEX "^[^#]")
execute_process(
  COMMAND ${XGETTEXT} --from-code=UTF-8 --language=C++ --keyword=_ --keyword=N_
          --add-comments=TRANSLATORS --add-location=file --sort-by-file
          --package-name=pavaro --package-version=${VERSION}
          --msgid-bugs-address=https://pavaro.app/ --output=- ${sources}
  WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE template
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "xgettext failed")
endif()
string(REGEX REPLACE "\"POT-Creation-Date: [^\"]*\"\n" "" template "${template}")
set(current "")
set(pot ${SOURCE_DIR}/po/pavaro.pot)
if(EXISTS ${pot})
  file(READ ${pot} current)
endif()
if(MODE STREQUAL "check")
  if(NOT current STREQUAL template)
    message(FATAL_ERROR "po/pavaro.pot is out of date: build the pavaro-pot target and commit it")
  endif()
elseif(NOT current STREQUAL template)
  file(WRITE ${pot} "${template}")
  message(STATUS "po/pavaro.pot written")
endif()
