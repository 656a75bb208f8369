# The Debian package of the client, made by CPack from the install tree:
# cmake --build <tree> --target package (scripts/package.sh). The programs,
# res/, velour/ and the outside programs' links live in /usr/lib/pelmora;
# /usr/bin/Pelmora, the desktop entry, the icon, the network helper's polkit
# action and the package's documents go where Debian keeps them.

# The launcher on the PATH, the polkit action naming the helper by its
# installed path, and the changelog: made at install time, so that they
# follow the prefix of that install (CPack's /usr, or any other).
set(_pelmora_debian ${PROJECT_SOURCE_DIR}/cmake/debian)
configure_file(${_pelmora_debian}/changelog ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${root}/bin\")
  file(RELATIVE_PATH target \"\${CMAKE_INSTALL_PREFIX}/bin\" \"\${CMAKE_INSTALL_PREFIX}/${PELMORA_PROGRAM_DIR}/Pelmora\")
  message(STATUS \"Installing: \${root}/bin/Pelmora -> \${target}\")
  file(CREATE_LINK \"\${target}\" \"\${root}/bin/Pelmora\" SYMBOLIC)

  set(PELMORA_HELPER_PATH \"\${CMAKE_INSTALL_PREFIX}/${PELMORA_PROGRAM_DIR}/pelmora-net-helper\")
  configure_file(\"${_pelmora_debian}/net.pelmora.nethelper.policy.in\"
                 \"\${root}/share/polkit-1/actions/net.pelmora.nethelper.policy\" @ONLY)
  message(STATUS \"Installing: \${root}/share/polkit-1/actions/net.pelmora.nethelper.policy\")

  file(MAKE_DIRECTORY \"\${root}/share/doc/pelmora\")
  execute_process(COMMAND gzip -9nc \"${CMAKE_BINARY_DIR}/debian/changelog\"
                  OUTPUT_FILE \"\${root}/share/doc/pelmora/changelog.gz\" RESULT_VARIABLE gzipped)
  if(NOT gzipped EQUAL 0)
    message(FATAL_ERROR \"gzip failed: \${gzipped}\")
  endif()
")
configure_file(${_pelmora_debian}/Pelmora.1.in ${CMAKE_BINARY_DIR}/debian/Pelmora.1 @ONLY)
install(CODE "
  set(man \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/man/man1\")
  file(MAKE_DIRECTORY \"\${man}\")
  execute_process(COMMAND gzip -9nc \"${CMAKE_BINARY_DIR}/debian/Pelmora.1\" OUTPUT_FILE \"\${man}/Pelmora.1.gz\")
")
install(FILES ${_pelmora_debian}/copyright DESTINATION share/doc/pelmora)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelmora)
set(CPACK_PACKAGE_VERSION ${PELMORA_PACKAGE_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "The Pelmora developers <dev@pelmora.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "proxy and VPN client")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "The Pelmora client connects the whole system or chosen programs through\nthe Pelmora service's nodes, with Shadowsocks, obfuscation and a local\nHTTP proxy. Network changes are made by a small helper through polkit.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.pelmora.net/")
# The engines' programs, the browser host's engine, the system proxy's
# settings schema, the helper's tools and pkexec; the shared libraries
# come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "shadowsocks-libev, simple-obfs, privoxy, chromium, gsettings-desktop-schemas, iproute2, pkexec | policykit-1, geoip-database")
# chromium-sandbox: the web views' Chromium starts where user namespaces are off.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates, fonts-wqy-microhei, packagekit, chromium-sandbox")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_pelmora_debian}/postrm)
# No ldconfig for the private library folder (CPack adds it for any library
# under /usr/lib).
set(CPACK_POST_BUILD_SCRIPTS ${_pelmora_debian}/DropLdconfig.cmake)
set(CPACK_STRIP_FILES ON)
include(CPack)
