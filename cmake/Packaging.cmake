# Installation layout and the Debian package (cpack -G DEB, or scripts/package).
# Nothing here is built by the normal build: the man pages and the gzipped
# documents are made while installing, from the programs already built.
include(GNUInstallDirs)

set(PONDRA_PROGRAMS pondra pondra-admin pondra-server haltor)
if(TARGET druma)
  list(APPEND PONDRA_PROGRAMS druma)
endif()
install(TARGETS ${PONDRA_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Strings, schema, seed rows, logo and help pages are compiled into the
# programs; the data the package adds are the service, menu entries and docs.
install(FILES ${PROJECT_SOURCE_DIR}/data/pondra-server.service DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/data/desktop/pondra.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/icons/pondra.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
if(TARGET druma)
  install(FILES ${PROJECT_SOURCE_DIR}/data/desktop/druma.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/druma.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# Man pages: the command-line programs' from their --help (help2man), the
# window programs' written by hand; gzipped like the changelog. Written
# straight into the destination, so that two installs never share a file.
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${PROJECT_BINARY_DIR}/debian-changelog @ONLY)
set(PONDRA_WRITTEN_MAN pondra)
if(TARGET druma)
  list(APPEND PONDRA_WRITTEN_MAN druma)
endif()
install(CODE "
  set(PONDRA_MAN_DIR \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
  set(PONDRA_DOC_DIR \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/doc/pondra\")
  set(PONDRA_VERSION \"${PROJECT_VERSION}\")
  set(PONDRA_MAN_PROGRAMS \"pondra-admin=$<TARGET_FILE:pondra-admin>;pondra-server=$<TARGET_FILE:pondra-server>;haltor=$<TARGET_FILE:haltor>\")
  set(PONDRA_WRITTEN_MAN \"${PONDRA_WRITTEN_MAN}\")
  set(PONDRA_CHANGELOG \"${PROJECT_BINARY_DIR}/debian-changelog\")
  set(PONDRA_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/PackageFiles.cmake\")
")
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pondra)

# The package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pondra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Pondra maintainers <maintainers@pondra.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "vehicle weighbridge office software")
set(CPACK_PACKAGE_DESCRIPTION "Pondra takes both weights of a truck from the scale terminal, computes
the net weight, prints the weighing slip and keeps customers, vehicles,
cards, materials and sites in SQLite databases. Drivers with an ID card
weigh unattended through the terminal server pondra-server, which runs as
a systemd service. The package also holds druma, the print form designer,
haltor, which stops the terminal server, and pondra-admin for set-up and
upkeep from the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Libraries from dpkg-shlibdeps where it is there, else the ones the programs link.
find_program(PONDRA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PONDRA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(PONDRA_LIBRARY_DEPENDS "")
else()
  set(PONDRA_LIBRARY_DEPENDS "libc6, libstdc++6, libqt6core6, libqt6gui6, libqt6widgets6, libqt6network6, \
libqt6printsupport6, libqt6serialport6, libqt6sql6, libsqlite3-0, ")
endif()
# libpq5 is loaded only when a workstation uses a database server and
# libxlsxwriter4 when a workbook is written, so dpkg-shlibdeps sees neither.
# xdg-utils: xdg-open opens the written workbooks with the desktop's program.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${PONDRA_LIBRARY_DEPENDS}libpq5, libxlsxwriter4, adduser, fonts-liberation, xdg-utils")
# Qt's own dialogs in German and Dutch; printers through a CUPS server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/data/debian/postinst
  ${PROJECT_SOURCE_DIR}/data/debian/prerm
  ${PROJECT_SOURCE_DIR}/data/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The programs the package holds, without tests and benchmarks (scripts/package).
add_custom_target(pondra-programs)
add_dependencies(pondra-programs ${PONDRA_PROGRAMS})
