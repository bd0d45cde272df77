# What `cmake --install` lays out and what the Debian package holds: the program and the monitor
# simulator in bin/, the App library and its HTTP plug-in in a private directory that the program
# finds through its RUNPATH (and App finds the plug-in through its own), the desktop entry, icon
# and AppStream metadata, and the documentation.
include(GNUInstallDirs)

set(NCT_APP_ID com.norvessa.EnterpriseConfiguration)
set(NCT_PACKAGE_NAME norvessa-configuration-tool)
set(NCT_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/${NCT_PACKAGE_NAME})
set(NCT_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${NCT_PACKAGE_NAME})

# Relative to the program, so that the installed tree works under any prefix.
set_target_properties(Norvessa_Enterprise_Configuration PROPERTIES
    INSTALL_RPATH "$ORIGIN/../${NCT_PRIVATE_LIBDIR}")

install(TARGETS Norvessa_Enterprise_Configuration norvessa-monitor-sim
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS App LIBRARY DESTINATION ${NCT_PRIVATE_LIBDIR} NAMELINK_SKIP)
# The HTTP plug-in that App loads on the first request, beside App (App's run path is $ORIGIN).
install(TARGETS norvessa-http LIBRARY DESTINATION ${NCT_PRIVATE_LIBDIR})

set(desktop ${PROJECT_SOURCE_DIR}/resources/desktop)
install(FILES ${desktop}/${NCT_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
# The window's own icon, under the name the desktop entry gives.
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/norvessa-configuration.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps
        RENAME ${NCT_APP_ID}.svg)
install(FILES ${desktop}/${NCT_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(FILES README.md resources/configuration-tool.ini.example DESTINATION ${NCT_DOCDIR})
install(FILES tools/monitor-sim/README.md DESTINATION ${NCT_DOCDIR} RENAME README.monitor-sim.md)
install(FILES ${desktop}/copyright DESTINATION ${NCT_DOCDIR})

# The package's change log, compressed as Debian wants it (no name or time in the gzip header).
set(NCT_MAINTAINER "Norvessa Tools Team <tools@norvessa.example>")
set(changelog ${CMAKE_BINARY_DIR}/changelog.Debian)
file(WRITE ${changelog}
     "${NCT_PACKAGE_NAME} (${PROJECT_VERSION}-1) stable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION} (build 539).\n\n"
     " -- ${NCT_MAINTAINER}  Wed, 16 Dec 2026 12:00:00 +0000\n")
execute_process(COMMAND gzip -9nf ${changelog} COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${changelog}.gz DESTINATION ${NCT_DOCDIR})

# The Debian package: `cmake --build <dir> --target package` (scripts/package builds a release
# tree and checks the result). Dependencies are computed from the binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${NCT_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Norvessa")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "set up Norvessa indoor air-quality monitors")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${NCT_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/src)
# The window needs Qt's platform plug-ins, which no library links to.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# CPack puts the summary first and indents every further line itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The configuration tool that installers run on a laptop next to a Norvessa
air-quality monitor. It reads the monitor over the monitor's own Wi-Fi access
point, edits its configuration within what its firmware supports, saves it,
runs its network self-test, captures its log, and keeps a local history of
configured monitors with CSV export.

The package also holds norvessa-monitor-sim, a simulated monitor for practice
and demonstrations.")
include(CPack)
