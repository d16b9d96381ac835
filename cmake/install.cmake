# What `cmake --install` puts where, and the Debian package made from it
# (scripts/package.sh). The programs go under the prefix (/usr/local by
# default, /usr in the package); the files the system looks for in fixed
# places go there whatever the prefix: the example configuration in
# /etc/kantrel, the service's environment in /etc/default, the unit, the
# service user and the udev rules where systemd and udev read them.
include(GNUInstallDirs)

set(KANTREL_CONFIG_DIR "/etc/kantrel" CACHE PATH "Where the configuration is installed")
set(KANTREL_DEFAULTS_DIR "/etc/default" CACHE PATH "Where the service's environment file is installed")
set(KANTREL_SYSTEMD_UNIT_DIR "/lib/systemd/system" CACHE PATH "Where systemd units are installed")
set(KANTREL_SYSUSERS_DIR "/usr/lib/sysusers.d" CACHE PATH "Where systemd-sysusers reads users")
set(KANTREL_UDEV_RULES_DIR "/lib/udev/rules.d" CACHE PATH "Where udev rules are installed")

install(TARGETS kantrel kantrel-program kantrel-report kantrel-export kantrel-ecu-sim kantrel-render-frame RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES config/kantrel.cfg DESTINATION ${KANTREL_CONFIG_DIR})
install(FILES config/system/kantrel.default DESTINATION ${KANTREL_DEFAULTS_DIR} RENAME kantrel)
install(FILES config/system/kantrel.sysusers DESTINATION ${KANTREL_SYSUSERS_DIR} RENAME kantrel.conf)
install(FILES config/system/60-kantrel.rules DESTINATION ${KANTREL_UDEV_RULES_DIR})
install(FILES README.md config/demo.cfg DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The pages the README links to, beside it so the links hold.
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
install(FILES scripts/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian keeps a package's changes compressed, without a time stamp inside.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install)
execute_process(COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/scripts/debian/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/install/changelog.gz)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS scripts/debian/changelog)
install(FILES ${CMAKE_BINARY_DIR}/install/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The unit names the program by the prefix it is installed under, which is
# known only when installing (the package installs under /usr whatever the
# build was configured with): it is written then.
install(CODE "
  set(KANTREL_BIN_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(KANTREL_DOC_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
  set(KANTREL_CONFIG_DIR \"${KANTREL_CONFIG_DIR}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/config/system/kantrel.service.in\"
                 \"${CMAKE_BINARY_DIR}/install/kantrel.service\" @ONLY)
  file(INSTALL \"${CMAKE_BINARY_DIR}/install/kantrel.service\"
       DESTINATION \"${KANTREL_SYSTEMD_UNIT_DIR}\")
")

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kantrel developers <kantrel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "engine data and camera recorder for the car")
set(CPACK_PACKAGE_DESCRIPTION "Kantrel rides in a car on a small Linux computer. It reads live engine
data from the engine control unit over the K-line (SSM protocol), captures
the camera, draws meters, a gear indicator and a lap timer on every
picture, shows it, records it to a video file and logs every ECU sample as
CSV. The service records each drive as a video and log pair and keeps the
disk from filling by deleting the oldest drives.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/kantrel")
# The libraries the programs link, found by dpkg-shlibdeps; then what the
# maintainer scripts use.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The chart library is read from its package when a report is made.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "systemd | systemd-standalone-sysusers | systemd-sysusers, libjs-dygraphs")
# The GStreamer elements of cameras named as pipelines and of the microphone.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-alsa, gstreamer1.0-pulseaudio, ffmpeg")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_BINARY_DIR}/debian/conffiles;${CMAKE_BINARY_DIR}/debian/postinst;${CMAKE_BINARY_DIR}/debian/prerm;${CMAKE_BINARY_DIR}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/debian)
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles
     "${KANTREL_CONFIG_DIR}/kantrel.cfg\n${KANTREL_DEFAULTS_DIR}/kantrel\n")
foreach(script postinst prerm postrm)
  configure_file(scripts/debian/${script} ${CMAKE_BINARY_DIR}/debian/${script} COPYONLY)
endforeach()
include(CPack)
