# Where things go when the project is installed (cmake --install, the Debian package). The
# programs find their other files from their own place, so these are relative to the prefix.
include(GNUInstallDirs)
# The web process extension's folder keeps the multiarch name under every prefix, so the path
# compiled into the program is the same wherever the tree is installed or moved to.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(PAVARO_INSTALL_PKGLIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/pavaro)
else()
  set(PAVARO_INSTALL_PKGLIBDIR ${CMAKE_INSTALL_LIBDIR}/pavaro)
endif()
set(PAVARO_INSTALL_LOCALEDIR ${CMAKE_INSTALL_DATADIR}/locale)
