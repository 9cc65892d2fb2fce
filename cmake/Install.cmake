# What `cmake --install` puts under the prefix: the two programs, their manual pages, the
# built-in scale tables, the window's desktop entry, icon and AppStream metadata, and the
# copyright file. The manual pages (scdoc) and the 256 px icon (rsvg-convert) are made at build
# time from their sources in doc/ and data/icons/.
include(GNUInstallDirs)
# Every rule without a component of its own installs into the tallymill package (cmake/Package.cmake).
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME tallymill)

set(TALLYMILL_APP_ID org.tallymill.Tallymill)
set(generated "${CMAKE_BINARY_DIR}/generated")

foreach(tool scdoc rsvg-convert gzip)
  string(MAKE_C_IDENTIFIER "${tool}" var)
  string(TOUPPER "TALLYMILL_${var}" var)
  find_program(${var} ${tool})
  if(NOT ${var})
    message(FATAL_ERROR "${tool} is missing; scripts/ensure-packages installs it")
  endif()
endforeach()

# The release date as seconds since 1970, so that the manual pages carry it, not the build day.
string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" date_ok "${TALLYMILL_RELEASE_DATE}")
if(NOT date_ok)
  message(FATAL_ERROR "TALLYMILL_RELEASE_DATE must be YYYY-MM-DD, not '${TALLYMILL_RELEASE_DATE}'")
endif()
math(EXPR year "${CMAKE_MATCH_1}")
math(EXPR month "${CMAKE_MATCH_2}")
math(EXPR day "${CMAKE_MATCH_3}")
if(month LESS_EQUAL 2)
  math(EXPR year "${year} - 1")
  math(EXPR month "${month} + 9")
else()
  math(EXPR month "${month} - 3")
endif()
math(EXPR era "${year} / 400")
math(EXPR year_of_era "${year} - ${era} * 400")
math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + (153 * ${month} + 2) / 5 + ${day} - 1")
math(EXPR TALLYMILL_RELEASE_EPOCH "(${era} * 146097 + ${day_of_era} - 719468) * 86400")

# Manual pages: the version filled in, rendered, compressed as Debian ships them.
set(man_pages "")
set(pages tallymill-cli)
if(TALLYMILL_BUILD_APP)
  list(APPEND pages tallymill)
endif()
foreach(page IN LISTS pages)
  configure_file(doc/${page}.1.scd.in ${generated}/${page}.1.scd @ONLY)
  add_custom_command(
    OUTPUT ${generated}/${page}.1.gz
    COMMAND ${CMAKE_COMMAND} -DSCDOC=${TALLYMILL_SCDOC} -DGZIP=${TALLYMILL_GZIP} -DEPOCH=${TALLYMILL_RELEASE_EPOCH}
            -DINPUT=${generated}/${page}.1.scd -DOUTPUT=${generated}/${page}.1 -P ${PROJECT_SOURCE_DIR}/cmake/RenderManPage.cmake
    DEPENDS ${generated}/${page}.1.scd ${PROJECT_SOURCE_DIR}/cmake/RenderManPage.cmake
    COMMENT "Manual page ${page}(1)"
    VERBATIM)
  list(APPEND man_pages ${generated}/${page}.1.gz)
endforeach()

set(icon_svg ${PROJECT_SOURCE_DIR}/data/icons/${TALLYMILL_APP_ID}.svg)
set(icon_png ${generated}/icons/256x256/${TALLYMILL_APP_ID}.png)
set(metainfo ${generated}/${TALLYMILL_APP_ID}.metainfo.xml)
set(window_files "")
if(TALLYMILL_BUILD_APP)
  add_custom_command(
    OUTPUT ${icon_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/icons/256x256
    COMMAND ${TALLYMILL_RSVG_CONVERT} --width=256 --height=256 --format=png --output=${icon_png} ${icon_svg}
    DEPENDS ${icon_svg}
    COMMENT "Icon, 256 px"
    VERBATIM)
  configure_file(data/${TALLYMILL_APP_ID}.metainfo.xml.in ${metainfo} @ONLY)
  set(window_files ${icon_png})
endif()
add_custom_target(tallymill_install_files ALL DEPENDS ${man_pages} ${window_files})

install(TARGETS tallymill-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES data/scales/weis-goldstein.csv data/scales/cameo-goldstein-keds.csv
              data/scales/cameo-goldstein-icews.csv data/scales/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tallymill/scales)
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tallymill)
if(TALLYMILL_BUILD_APP)
  install(TARGETS tallymill RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES data/${TALLYMILL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${icon_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
endif()
