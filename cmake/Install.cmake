# What `cmake --install` lays out and what the Debian packages hold. Two components, one package
# each:
#   tool  norvessa-configuration-tool: the program, the App library, its HTTP plug-in and its
#         cipher module in a private directory that the program finds through its RUNPATH (App
#         finds the plug-in and the module through its own), the system-wide configuration
#         file (a conffile), the desktop entry, icon, AppStream metadata, manual page and
#         documentation;
#   sim   norvessa-monitor-sim: the monitor simulator with its manual page and documentation.
include(GNUInstallDirs)

set(NCT_APP_ID com.norvessa.EnterpriseConfiguration)
set(NCT_PACKAGE_NAME norvessa-configuration-tool)
set(NCT_SIM_PACKAGE_NAME norvessa-monitor-sim)
set(NCT_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/${NCT_PACKAGE_NAME})
set(NCT_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${NCT_PACKAGE_NAME})
set(NCT_SIM_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${NCT_SIM_PACKAGE_NAME})
set(NCT_MANDIR ${CMAKE_INSTALL_MANDIR}/man1)
# The toolkit reads the system-wide file from /etc/xdg; under the /usr prefix of a package that
# is where it goes, under any other prefix beside the rest.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(NCT_XDG_CONFIG_DIR /etc/xdg/norvessa)
else()
    set(NCT_XDG_CONFIG_DIR ${CMAKE_INSTALL_SYSCONFDIR}/xdg/norvessa)
endif()

# The program names the example configuration beside itself (../share/doc/...), where the
# package installs it; in the build tree that place holds a link to the repository's template.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/${NCT_DOCDIR})
file(CREATE_LINK ${PROJECT_SOURCE_DIR}/resources/configuration-tool.ini.example
     ${CMAKE_BINARY_DIR}/${NCT_DOCDIR}/configuration-tool.ini.example SYMBOLIC)

# Relative to the program, so that the installed tree works under any prefix.
set_target_properties(Norvessa_Enterprise_Configuration PROPERTIES
    INSTALL_RPATH "$ORIGIN/../${NCT_PRIVATE_LIBDIR}")

install(TARGETS Norvessa_Enterprise_Configuration
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(TARGETS App LIBRARY DESTINATION ${NCT_PRIVATE_LIBDIR} NAMELINK_SKIP COMPONENT tool)
install(TARGETS norvessa-monitor-sim
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)
# The HTTP plug-in that App loads on the first request, beside App (App's run path is $ORIGIN).
install(TARGETS norvessa-http LIBRARY DESTINATION ${NCT_PRIVATE_LIBDIR} COMPONENT tool)
# The cipher module that App loads on the first encryption, beside it for the same reason.
install(TARGETS norvessa-cipher LIBRARY DESTINATION ${NCT_PRIVATE_LIBDIR} COMPONENT tool)

set(desktop ${PROJECT_SOURCE_DIR}/resources/desktop)
install(FILES ${desktop}/configuration-tool.ini DESTINATION ${NCT_XDG_CONFIG_DIR} COMPONENT tool)
install(FILES ${desktop}/${NCT_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT tool)
# The window's own icon, under the name the desktop entry gives.
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/norvessa-configuration.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps
        RENAME ${NCT_APP_ID}.svg COMPONENT tool)
install(FILES ${desktop}/${NCT_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo COMPONENT tool)
install(FILES README.md resources/configuration-tool.ini.example ${desktop}/copyright
        DESTINATION ${NCT_DOCDIR} COMPONENT tool)
install(FILES tools/monitor-sim/README.md ${desktop}/copyright
        DESTINATION ${NCT_SIM_DOCDIR} COMPONENT sim)

# Files compressed as Debian wants them (no name or time in the gzip header).
function(nct_gzip file)
    execute_process(COMMAND gzip -9nf ${file} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# The manual pages, from resources/man with the version filled in.
foreach(page Norvessa_Enterprise_Configuration norvessa-monitor-sim)
    configure_file(${PROJECT_SOURCE_DIR}/resources/man/${page}.1.in
                   ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
    file(READ ${CMAKE_BINARY_DIR}/man/${page}.1 content)
    file(WRITE ${CMAKE_BINARY_DIR}/man/gz/${page}.1 "${content}")
    nct_gzip(${CMAKE_BINARY_DIR}/man/gz/${page}.1)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/man/gz/Norvessa_Enterprise_Configuration.1.gz
        DESTINATION ${NCT_MANDIR} COMPONENT tool)
install(FILES ${CMAKE_BINARY_DIR}/man/gz/norvessa-monitor-sim.1.gz
        DESTINATION ${NCT_MANDIR} COMPONENT sim)

# Each package's change log.
set(NCT_MAINTAINER "Norvessa Tools Team <tools@norvessa.example>")
foreach(package ${NCT_PACKAGE_NAME} ${NCT_SIM_PACKAGE_NAME})
    set(changelog ${CMAKE_BINARY_DIR}/changelog/${package}/changelog.Debian)
    file(WRITE ${changelog}
         "${package} (${PROJECT_VERSION}-1) stable; urgency=medium\n\n"
         "  * Release ${PROJECT_VERSION} (build 539).\n\n"
         " -- ${NCT_MAINTAINER}  Wed, 16 Dec 2026 12:00:00 +0000\n")
    nct_gzip(${changelog})
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/changelog/${NCT_PACKAGE_NAME}/changelog.Debian.gz
        DESTINATION ${NCT_DOCDIR} COMPONENT tool)
install(FILES ${CMAKE_BINARY_DIR}/changelog/${NCT_SIM_PACKAGE_NAME}/changelog.Debian.gz
        DESTINATION ${NCT_SIM_DOCDIR} COMPONENT sim)

# The system-wide configuration file is the administrator's once installed: an upgrade keeps
# their values.
set(conffiles ${CMAKE_BINARY_DIR}/debian/tool/conffiles)
file(WRITE ${conffiles} "${NCT_XDG_CONFIG_DIR}/configuration-tool.ini\n")

# The Debian packages: `cpack -G DEB` in a tree configured with the /usr prefix (scripts/package
# builds a hardened release tree and checks the result). Dependencies are computed from the
# binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tool sim)
set(CPACK_PACKAGE_NAME ${NCT_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Norvessa")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${NCT_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/src)

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${NCT_PACKAGE_NAME})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
# The window needs Qt's platform plug-ins, which no library links to.
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_TOOL_PACKAGE_CONTROL_EXTRA ${conffiles})
set(CPACK_COMPONENT_TOOL_DESCRIPTION
    "set up Norvessa indoor air-quality monitors
The configuration tool that installers run on a laptop next to a Norvessa
air-quality monitor. It reads the monitor over the monitor's own Wi-Fi access
point, edits its configuration within what its firmware supports, saves it,
runs its network self-test, captures its log, and keeps a local history of
configured monitors with CSV export.

The monitors' key and vector go in /etc/xdg/norvessa/configuration-tool.ini
for every user, or are entered in the window for one user.")

set(CPACK_DEBIAN_SIM_PACKAGE_NAME ${NCT_SIM_PACKAGE_NAME})
set(CPACK_DEBIAN_SIM_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_SIM_DESCRIPTION
    "simulated Norvessa air-quality monitor
A Norvessa indoor air-quality monitor without the hardware: it answers the
configuration tool's encrypted requests like a monitor on its own access
point, with identity, configuration, self-test, log, live readings and fault
modes, for demonstrations, tests and practice without a device.")
include(CPack)
