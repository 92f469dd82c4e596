# What the Linux package holds, and the Debian package around it (cpack -G DEB in the release
# build folder; scripts/package.sh linux runs it). Dependencies come from dpkg-shlibdeps.
include(GNUInstallDirs)
set(quillon_packaging "${PROJECT_SOURCE_DIR}/packaging/linux")

install(TARGETS quillon RUNTIME DESTINATION bin)
install(FILES "${quillon_packaging}/io.quillon.Shield.desktop" DESTINATION share/applications)
install(FILES "${PROJECT_SOURCE_DIR}/resources/quillon.svg" DESTINATION share/icons/hicolor/scalable/apps
        RENAME io.quillon.Shield.svg)
install(FILES "${quillon_packaging}/copyright" DESTINATION share/doc/quillon)

# Debian wants the changelog compressed the reproducible way (gzip -9n); a native package names it
# changelog.gz.
configure_file("${quillon_packaging}/changelog.Debian" "${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian" @ONLY)
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz"
                   COMMAND "${GZIP_PROGRAM}" -9nkf "${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian"
                   DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian")
add_custom_target(quillon_changelog ALL DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz" DESTINATION share/doc/quillon RENAME changelog.gz)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quillon")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray program that keeps Claude work on one residential address")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "quillon runs a strict configuration of the mihomo proxy core on 127.0.0.1,\n"
       "points the system proxy at it, hardens the browsers' WebRTC policy and the\n"
       "time zone, runs a leak check-up, and undoes every change it made when it stops.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "quillon team <team@quillon.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "amd64")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program opens libcurl when it first makes a request and AppIndicator when it builds its tray,
# instead of linking them, so dpkg-shlibdeps cannot see either: the package names the Debian
# packages that hold them itself (libcurl 7.85 added the protocol list the program sets).
function(quillon_package_holding soname fallback out)
  execute_process(COMMAND dpkg-query --search "*/${soname}" OUTPUT_VARIABLE owner ERROR_QUIET)
  string(REGEX MATCH "^[^:,]+" package "${owner}")
  if(NOT package)
    set(package ${fallback})
  endif()
  set(${out} ${package} PARENT_SCOPE)
endfunction()
quillon_package_holding(libcurl.so.4 libcurl4 quillon_curl_package)
quillon_package_holding(libayatana-appindicator3.so.1 libayatana-appindicator3-1 quillon_indicator_package)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${quillon_curl_package} (>= 7.85.0), ${quillon_indicator_package}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/package")
include(CPack)
