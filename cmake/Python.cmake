# The Python module (src/python): built when pybind11 and the interpreter's headers are found,
# for Debian's own interpreter (/usr/bin/python3) unless Python3_EXECUTABLE names another, so that
# the module matches the python3 the Debian package depends on. Sanitized builds leave it out: an
# instrumented extension cannot be loaded into an interpreter that is not.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
set(PYBIND11_FINDPYTHON ON)
if(Python3_FOUND)
  find_package(pybind11 CONFIG QUIET)
endif()
set(python_default OFF)
if(Python3_FOUND AND pybind11_FOUND AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(python_default ON)
endif()
option(TALLYMILL_BUILD_PYTHON "Build the Python module tallymill (needs pybind11 and Python's headers)" ${python_default})
if(TALLYMILL_BUILD_PYTHON AND NOT (Python3_FOUND AND pybind11_FOUND))
  message(FATAL_ERROR "TALLYMILL_BUILD_PYTHON needs Python 3's headers and pybind11; scripts/ensure-packages installs them")
endif()
