# Installation and packages of the program and the module.
#
# Natively: bin/convolver-host, lib/convolver/Convolver.so with the shared headless window
# library both of them load, and the man page. convolver-host finds the module in
# ../lib/convolver when it is not beside it.
# For 32-bit Windows: Convolver.dll and convolver-host.exe side by side at the top of the
# tree, and a zip of the two (cpack), ready to drop beside a host.
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS Convolver convolver-host RUNTIME DESTINATION . LIBRARY DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_STRIP_FILES ON)
else()
  set(module_folder ${CMAKE_INSTALL_LIBDIR}/convolver)
  set_target_properties(convolver-host PROPERTIES INSTALL_RPATH "$ORIGIN/../${module_folder}")
  set_target_properties(Convolver PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS convolver-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS Convolver framework_headless LIBRARY DESTINATION ${module_folder})
  install(FILES ${PROJECT_SOURCE_DIR}/host/cli/convolver-host.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
endif()

set(CPACK_PACKAGE_NAME Convolver)
set(CPACK_PACKAGE_VENDOR "Convolver")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Convolution effect module and its command-line host")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "Convolver-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
include(CPack)
