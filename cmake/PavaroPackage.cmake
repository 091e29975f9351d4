# The Debian package: cpack -G DEB in a build configured with -DCMAKE_INSTALL_PREFIX=/usr
# (scripts/package does both). Its dependencies are computed from the installed programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pavaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Pavaro)
set(CPACK_PACKAGE_CONTACT "Pavaro <desktop@pavaro.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop home of the Pavaro web application")
set(CPACK_PACKAGE_DESCRIPTION
  "Pavaro desktop opens one window onto the hosted Pavaro web application\n"
  "and, once the user allows it, lets that page read and change the user's\n"
  "own calendar events and reminders, in Evolution Data Server or in\n"
  "calendar folders shared with other tools. pavaro-cli reaches the same\n"
  "calendar bridge from the command line.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://pavaro.app/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The extension is loaded from a private folder; dpkg-shlibdeps reads it like the programs.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# Calendars and reminders of the desktop are served by Evolution Data Server when it runs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "evolution-data-server")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
