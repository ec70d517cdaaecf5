# Installation and the Debian package: the application, its desktop entry
# (which registers the "norvella" URL scheme the sign-in callback comes back
# through), its icon in the hicolor theme, and the package's documentation.
# Everything goes below the install prefix; `make install` (packaging/install.sh)
# does the per-user registration that lies outside it.
include(GNUInstallDirs)
# `make install` and `make package` build only what they install, not the
# tests and benchmarks that the ALL target holds.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The icon: one SVG drawn for the project, rendered at build time into the
# fixed sizes that desktops look up before they fall back to the scalable one.
set(NORVELLA_ICON_SVG ${PROJECT_SOURCE_DIR}/resources/app-icon/norvella.svg)
set(NORVELLA_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(NORVELLA_ICON_DIR ${PROJECT_BINARY_DIR}/icons/hicolor)
add_executable(norvella_icon_renderer ${PROJECT_SOURCE_DIR}/packaging/IconRenderer.cpp)
target_link_libraries(norvella_icon_renderer PRIVATE Qt6::Gui Qt6::Svg)
set(icon_pngs)
foreach(size ${NORVELLA_ICON_SIZES})
  list(APPEND icon_pngs ${NORVELLA_ICON_DIR}/${size}x${size}/apps/norvella.png)
endforeach()
add_custom_command(OUTPUT ${icon_pngs}
  COMMAND norvella_icon_renderer ${NORVELLA_ICON_SVG} ${NORVELLA_ICON_DIR} norvella ${NORVELLA_ICON_SIZES}
  DEPENDS norvella_icon_renderer ${NORVELLA_ICON_SVG}
  COMMENT "Rendering the application icon")
add_custom_target(norvella_icons ALL DEPENDS ${icon_pngs})

# The package's changelog, compressed the way Debian's tools expect it (no
# name or time stamp in the gzip header, so builds are reproducible).
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nf -k ${PROJECT_BINARY_DIR}/packaging/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
  COMMENT "Compressing the changelog")
# The copyright file: ours, then the licences of what the program bundles.
file(GLOB font_copyrights ${PROJECT_SOURCE_DIR}/resources/fonts/COPYRIGHT-*.txt)
set(copyright_parts ${PROJECT_SOURCE_DIR}/packaging/copyright.in ${PROJECT_SOURCE_DIR}/resources/icons/LICENSE-lucide.txt
  ${font_copyrights})
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/copyright
  COMMAND ${CMAKE_COMMAND} -E cat ${copyright_parts} > ${PROJECT_BINARY_DIR}/packaging/copyright
  DEPENDS ${copyright_parts}
  COMMENT "Collecting the copyright file")
add_custom_target(norvella_package_docs ALL
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz ${PROJECT_BINARY_DIR}/packaging/copyright)

install(TARGETS norvella RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${NORVELLA_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${NORVELLA_ICON_SIZES})
  install(FILES ${NORVELLA_ICON_DIR}/${size}x${size}/apps/norvella.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/norvella)

# The desktop entry names the installed binary by its full path, so that a
# browser's hand-over works without the prefix's bin/ on the PATH. The prefix is
# only known when installing (`cmake --install --prefix`, or /usr under CPack),
# so the entry is written then.
install(CODE "
  set(NORVELLA_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/packaging/norvella.desktop.in\")
  set(NORVELLA_DESKTOP_STAGING \"${PROJECT_BINARY_DIR}/packaging/desktop-entry\")
  set(NORVELLA_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(NORVELLA_APPLICATIONS_DIR \"${CMAKE_INSTALL_DATADIR}/applications\")
")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake)

# `make package`: a Debian package that installs to /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvella)
set(CPACK_PACKAGE_VENDOR "Norvella")
set(CPACK_PACKAGE_CONTACT "Norvella developers <maintainers@norvella.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screen recorder that edits recordings into screencasts")
set(CPACK_PACKAGE_DESCRIPTION
  "Norvella records the screen (a display, a window or an area) with camera,\nmicrophone, system audio, cursor and keystrokes, and turns the recording into\na polished screencast in its own editor, exported as an H.264 MP4.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://norvella.app")
# Shared libraries come from dpkg-shlibdeps; packaging/CPackProjectConfig.cmake
# adds the data and drivers those libraries read (the face cascades, Mesa's
# software renderer for machines without a GPU, the speech model).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_NORVELLA_BINARY ${PROJECT_BINARY_DIR}/bin/norvella)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/CPackProjectConfig.cmake)
# A sound server and a Secret Service make recording audio and signing in work;
# xdg-utils opens web pages.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, gnome-keyring, xdg-utils, hicolor-icon-theme")
include(CPack)
