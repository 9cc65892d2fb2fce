# The Debian packages: tallymill_VERSION_ARCH.deb with everything the install rules of the
# component tallymill install, under /usr, its dependencies worked out from the programs' shared
# libraries by dpkg-shlibdeps; and, when the R package is built, r-cran-tallymill beside it
# (r/CMakeLists.txt). scripts/package builds them from a release tree.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallymill)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tallymill developers")
set(CPACK_PACKAGE_CONTACT "The Tallymill developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn coded political event data into time series")
set(CPACK_PACKAGE_DESCRIPTION
    "Tallymill reads machine-coded political event data (a date, who acted, on
whom, an event code) and, for the directed dyads chosen, adds up the scale
values of the events in each day, week, month, quarter, half-year, year or
number of days, writing the sums as a comma-separated table.

The window, Event Data Aggregation, does it by hand; the command-line tool
tallymill-cli writes the same bytes for scripted pipelines. The Goldstein
scales for WEIS and CAMEO are included.

Licence: GPL-3.0-or-later; the scale tables' licences are in the copyright
file.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Tallymill developers")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# One package per component: tallymill itself needs no R.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_TALLYMILL_PACKAGE_NAME tallymill)
set(CPACK_COMPONENT_TALLYMILL_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
include(CPack)
