# The Debian package, built with `cpack -G DEB` in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvex)
set(CPACK_PACKAGE_VERSION 0.1.0)
set(CPACK_PACKAGE_VENDOR Quorvex)
set(CPACK_PACKAGE_CONTACT "Quorvex developers <developers@quorvex.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "continuous file backup for the desktop")
set(CPACK_PACKAGE_DESCRIPTION
  "Keeps the files a user chooses protected in a local backup pool, with older
versions, and replicates them to a remote pool. Holds the backup engine, the backup
agent, the product window with the Backup pages, the configuration service, a status
notifier with desktop notifications, and the user units that start the engine at
login (run /opt/quorvex/bin/quorvex-setup-user once per user).")
set(CPACK_PACKAGING_INSTALL_PREFIX ${QUORVEX_PACKAGE_PREFIX})
set(CPACK_PACKAGE_FILE_NAME quorvex)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The system libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# rclone carries the copies to a backup server over the network; local backups and a
# server folder mounted on this machine work without it, so it is recommended (apt
# installs it by default) rather than required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS rclone)
# The agent's logging configuration is the user's to change and survives upgrades.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/control/conffiles
  "${QUORVEX_PACKAGE_PREFIX}/bin/log4cxx_communicator.xml\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/control/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The package, built and checked by the tests: its files, control fields, units and
# launcher, then unpacked and run on its own. Sanitizer builds are not what is shipped.
if(NOT QUORVEX_SANITIZE)
  add_test(NAME package_test
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/testing/package_test.sh ${CMAKE_BINARY_DIR}
      ${CMAKE_SOURCE_DIR})
  # It also shows the installed host's dashboard on a virtual display.
  set_tests_properties(package_test PROPERTIES TIMEOUT 600 LABELS display)
endif()
