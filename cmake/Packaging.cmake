# Debian packages of the programs, one per install component, made by `cpack -G DEB` in a build folder:
#   zelvora2007         the window (component client)
#   zelvora2007-tools   zelvora-lookup and zelvora-mdb (component tools)
#   zelvora2007-server  the query server, the data it serves and its systemd unit (component server)
# Each folder installs its programs; this file adds what every package has: man pages, copyright, changelog.
include_guard(GLOBAL)

set(ZELVORA_PACKAGE_DIR "${PROJECT_SOURCE_DIR}/packaging/deb")
set(components tools server)
if(ZELVORA_BUILD_CLIENT)
    list(PREPEND components client)
endif()

# Man pages and the changelog are installed compressed, as Debian's packages have them; gzip -n keeps the
# packages the same from build to build.
set(ZELVORA_GZIPPED)
function(zelvora_gzipped source output)
    add_custom_command(OUTPUT "${output}"
        COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${output}.tmp"
        COMMAND gzip -9nf "${output}.tmp"
        COMMAND "${CMAKE_COMMAND}" -E rename "${output}.tmp.gz" "${output}"
        DEPENDS "${source}"
        VERBATIM)
    set(ZELVORA_GZIPPED ${ZELVORA_GZIPPED} "${output}" PARENT_SCOPE)
endfunction()

set(man_client zelvora)
set(man_server zelvora-server zelvora-update-data)
set(man_tools zelvora-lookup zelvora-mdb)
set(doc_dir "${CMAKE_BINARY_DIR}/packaging")
zelvora_gzipped("${ZELVORA_PACKAGE_DIR}/changelog" "${doc_dir}/changelog.gz")
foreach(component ${components})
    if(component STREQUAL "client")
        set(package zelvora2007)
    else()
        set(package zelvora2007-${component})
    endif()
    install(FILES "${ZELVORA_PACKAGE_DIR}/copyright" "${doc_dir}/changelog.gz"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${package}" COMPONENT ${component})
    foreach(page ${man_${component}})
        zelvora_gzipped("${PROJECT_SOURCE_DIR}/man/${page}.1" "${doc_dir}/${page}.1.gz")
        install(FILES "${doc_dir}/${page}.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT ${component})
    endforeach()
endforeach()
add_custom_target(zelvora_docs ALL DEPENDS ${ZELVORA_GZIPPED})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelvora2007)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Zelvora2007 developers")
set(CPACK_PACKAGE_CONTACT "Zelvora2007 developers <feedback@varnolt.example>")
# Each package's description below starts with its own summary line; CPack puts the project's summary before
# it unless this one is left at CPack's default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")
set(CPACK_COMPONENTS_ALL ${components})
# Staged with DESTDIR and the prefix /usr, whatever the build's own prefix, so that install scripts see the
# prefix the package installs to.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME zelvora2007)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION net)
# Plugins that Qt loads at run time, which dpkg-shlibdeps does not see: the X11 and other platform plugins, and
# the SVG image and icon plugins that draw the window's pictures. The window's font is Noto Sans CJK, which its
# places and widths are measured for.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, fonts-noto-cjk")
# A query server on this computer, where the window looks first; Qt's own Chinese texts for the standard dialogs.
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "zelvora2007-server, zelvora2007-tools, qt6-translations-l10n")
set(CPACK_DEBIAN_CLIENT_PACKAGE_SUGGESTS "qt6-wayland")
set(CPACK_DEBIAN_CLIENT_DESCRIPTION "IPv4 allocation browser
Zelvora2007 shows the IPv4 allocation table of a query server: which
country, province, city or network operator each range of addresses is
allocated to. It pages through the whole table or the ranges of a place
name, looks up typed addresses, many at once, or your own public address,
measures the download speed from the server and exports the rows on show
to CSV or to an Access 2000 database.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME zelvora2007-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
# The allocation data that zelvora-lookup reads comes with the server.
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS "zelvora2007-server")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "IPv4 allocation lookup and Access export tools of Zelvora2007
zelvora-lookup tells where IPv4 and IPv6 addresses are allocated, offline
from the allocation data, and marks the addresses in logs and other text;
its output can be text, CSV or JSON. zelvora-mdb turns a CSV export of the
Zelvora2007 window into an Access 2000 database.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME zelvora2007-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
# The maintainer scripts make the user with useradd (passwd, which every system has) and speak to systemd through
# init-system-helpers when it is there.
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    "${ZELVORA_PACKAGE_DIR}/server/postinst;${ZELVORA_PACKAGE_DIR}/server/prerm;${ZELVORA_PACKAGE_DIR}/server/postrm")
# zelvora-update-data fetches new data with npm (which brings node) and asks the server's health page with curl.
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS "npm, curl")
# Several servers on one machine (zelvora-server@.service) share PostgreSQL behind nginx.
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "postgresql, nginx")
set(CPACK_DEBIAN_SERVER_DESCRIPTION "IPv4 allocation query server of Zelvora2007
zelvora-server serves the IPv4 and IPv6 allocation table to the Zelvora2007
window, to browsers as a small web site with a feedback board, and to
scripts as a JSON API. The package holds the allocation data and a systemd
unit that runs the server as the user zelvora on 127.0.0.1:8480, with its
database in /var/lib/zelvora.")

include(CPack)
