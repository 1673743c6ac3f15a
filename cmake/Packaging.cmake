# The Debian package, built by tools/package: `cpack -G DEB` in a release build installs under /usr
# and packs what the Linux install rules in src/CMakeLists.txt name.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvolin-launcher)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Halvex)
set(CPACK_PACKAGE_CONTACT "Halvex <tarvolin@example.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # tarvolin-launcher_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TARVOLIN_HOME_PAGE_URL})
# The long description, in lines of at most 80 characters as dpkg shows them.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "tray launcher for the Halvex Tarvolin service"
  "A small tray utility for one user of Halvex Tarvolin. It starts and stops the"
  "Tarvolin service of a local install folder as a child process, in a process"
  "group of its own, and stops the whole group again when asked or when the"
  "launcher quits. It opens the product's three web clients (the main client,"
  "the Runner and the Scheduler) in the browser the user chose or the system"
  "default, can start the service and open the clients when it starts, and"
  "keeps the user's choices between runs.")
# dpkg-shlibdeps reads the libraries from the binary. GIO and GObject are opened at run time, so
# it cannot see them; but the binary links GLib itself, and libglib2.0-0 holds all three, so the
# one entry shlibdeps writes for it (with its version) covers them. Naming it here again would
# list it twice.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's Wayland platform; without it Qt draws through XWayland on a Wayland desktop. Qt's own
# translations, for its buttons and its folder dialog in the language the launcher speaks.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n")
# Control files with the modes dpkg expects (0644), not the source files' modes.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
