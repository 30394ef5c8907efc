# Install layout of a Debian desktop program (GNUInstallDirs): the two programs, the desktop
# entry, the icon in the hicolor theme, the AppStream metainfo, the man pages and the
# package documents; then the .deb (CPack).
include(GNUInstallDirs)

# The application's identity on the desktop: desktop entry, metainfo and icon all carry it.
set(VARNEL_APP_ID "io.github.varnel.varnel" CACHE STRING "Reverse-DNS id of the desktop entry, metainfo and icon")
set(VARNEL_HOMEPAGE "https://github.com/varnel/varnel" CACHE STRING "Project home page named in the metainfo")
set(VARNEL_SCREENSHOT_URL "https://raw.githubusercontent.com/varnel/varnel/main/data/screenshots/main-window.png"
    CACHE STRING "Screenshot named in the metainfo")
set(VARNEL_MAINTAINER "Varnel maintainers <maintainers@users.noreply.c-seed-743617c6.example>"
    CACHE STRING "Maintainer of the Debian package")
set(VARNEL_RELEASE_DATE "2026-12-17")

set(data_dir ${PROJECT_SOURCE_DIR}/data)
set(generated_dir ${PROJECT_BINARY_DIR}/data)
file(MAKE_DIRECTORY ${generated_dir})

target_compile_definitions(varnel PRIVATE VARNEL_APP_ID="${VARNEL_APP_ID}")

# The targets of this project that `programs` link, directly or through one another, the
# programs among them. Imported libraries (Qt, the pkg-config ones) are not ours to compile.
function(varnel_linked_targets out)
  set(found)
  set(pending ${ARGN})
  while(pending)
    list(POP_FRONT pending target)
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
      set(target ${aliased})
    endif()
    get_target_property(imported ${target} IMPORTED)
    if(imported OR target IN_LIST found)
      continue()
    endif()
    list(APPEND found ${target})
    set(links)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${target} LINK_LIBRARIES)
      list(APPEND links ${direct})
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    list(APPEND links ${interface})
    foreach(link IN LISTS links)
      # A static library's private links reach its users as $<LINK_ONLY:...>.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.+)>$" "\\1" link "${link}")
      if(link MATCHES "^\\$<")
        message(FATAL_ERROR "${target} links ${link}: cannot tell whether it ships, and so whether it "
                            "needs Debian's hardening flags")
      endif()
      if(TARGET "${link}")
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Debian's hardening flags (CMakeLists.txt) on every library and program that goes into the
# two programs, found by following what they link: a library added later gets them too.
varnel_linked_targets(shipped_targets varnel varnel-estimate)
foreach(shipped IN LISTS shipped_targets)
  get_target_property(type ${shipped} TYPE)
  if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
    target_compile_options(${shipped} PRIVATE ${VARNEL_HARDENING_COMPILE_FLAGS})
  endif()
endforeach()
target_link_options(varnel PRIVATE ${VARNEL_HARDENING_LINK_FLAGS})
target_link_options(varnel-estimate PRIVATE ${VARNEL_HARDENING_LINK_FLAGS})
# Debian's hardening: resolve every symbol at start, so the relocation table can be read-only.
target_link_options(varnel PRIVATE LINKER:-z,relro,-z,now)
target_link_options(varnel-estimate PRIVATE LINKER:-z,relro,-z,now)
install(TARGETS varnel varnel-estimate RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file(${data_dir}/varnel.desktop.in ${generated_dir}/${VARNEL_APP_ID}.desktop @ONLY)
configure_file(${data_dir}/varnel.metainfo.xml.in ${generated_dir}/${VARNEL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${generated_dir}/${VARNEL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${generated_dir}/${VARNEL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon is drawn once, as SVG; the bitmap sizes are rendered from it by the build.
find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert renders the icon: install librsvg2-bin (scripts/install-deps.sh does)")
endif()
set(icon_svg ${data_dir}/icons/varnel.svg)
set(icon_outputs)
foreach(size 16 22 24 32 48 64 128 256)
  set(png ${generated_dir}/icons/${size}x${size}/${VARNEL_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${generated_dir}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --keep-aspect-ratio --output ${png} ${icon_svg}
    DEPENDS ${icon_svg}
    COMMENT "Rendering the ${size} px icon"
    VERBATIM)
  list(APPEND icon_outputs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${VARNEL_APP_ID}.svg)

# Debian keeps man pages and changelogs compressed; -n leaves out the time stamp, so the
# package builds the same twice.
find_program(GZIP gzip REQUIRED)
set(compressed_outputs)
function(varnel_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${GZIP} -9 -n -c ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
  set(compressed_outputs ${compressed_outputs} ${output} PARENT_SCOPE)
endfunction()
foreach(page varnel.1 varnel-estimate.1)
  varnel_gzip(${data_dir}/man/${page} ${generated_dir}/${page}.gz)
  install(FILES ${generated_dir}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(${data_dir}/debian/changelog.in ${generated_dir}/changelog @ONLY)
varnel_gzip(${generated_dir}/changelog ${generated_dir}/changelog.gz)
install(FILES ${generated_dir}/changelog.gz ${data_dir}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/varnel)

add_custom_target(varnel_data ALL DEPENDS ${icon_outputs} ${compressed_outputs})

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The .deb: cmake --build build --target package, or cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnel)
set(CPACK_PACKAGE_VENDOR "Varnel maintainers")
set(CPACK_PACKAGE_CONTACT "${VARNEL_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "estimates inbreeding depression from selfed generations")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_NAME varnel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VARNEL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VARNEL_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Besides the libraries: the fonts the windows are laid out for, a proportional font for
# fontconfig's "sans-serif" (Qt's menus and boxes; with the Liberation fonts alone it falls on
# Liberation Mono), and Qt's own translations.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, fonts-dejavu-core, qt6-translations-l10n")
file(READ ${data_dir}/debian/description varnel_long_description)
string(STRIP "${varnel_long_description}" varnel_long_description)
# CPack puts the summary above it as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${varnel_long_description}")
include(CPack)
