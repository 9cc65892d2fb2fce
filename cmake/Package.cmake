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

# One package per component: tallymill (every rule without a component of its own) and, when the
# module is built, python3-tallymill, when the R package is built, r-cran-tallymill
# (r/CMakeLists.txt sets its fields). tallymill alone needs neither Python nor R.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tallymill)
set(CPACK_DEBIAN_TALLYMILL_PACKAGE_NAME tallymill)
# Each package's first line is the summary above (CPack has one for all).
set(CPACK_DEBIAN_TALLYMILL_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
if(TALLYMILL_BUILD_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL python3-tallymill)
  set(CPACK_DEBIAN_PYTHON3-TALLYMILL_PACKAGE_NAME python3-tallymill)
  set(CPACK_DEBIAN_PYTHON3-TALLYMILL_PACKAGE_SECTION python)
  # The module is built for one minor version of Debian's python3; the built-in scale tables it
  # finds are those the tallymill package installs.
  math(EXPR python_next "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON3-TALLYMILL_PACKAGE_DEPENDS
      "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${python_next}), python3-numpy, tallymill (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_PYTHON3-TALLYMILL_PACKAGE_RECOMMENDS python3-pandas)
  set(CPACK_DEBIAN_PYTHON3-TALLYMILL_DESCRIPTION
      "The Python module tallymill runs Tallymill's core in the interpreter's own
process: tallymill.tally() takes the options of tallymill-cli as keyword
arguments and returns the long table (period, dyad, value, events) as a
pandas DataFrame, with the same numbers the command writes;
tallymill.inspect() summarises event files as a dict. This package holds
the module for Debian's python3.")
endif()
if(TALLYMILL_R_PACKAGED)
  list(APPEND CPACK_COMPONENTS_ALL r-cran-tallymill)
endif()
include(CPack)
