# One version for the whole project: PROJECT_VERSION, with the commit added when built from a
# git checkout. Targets that show it link tallymill_version and include "tallymill_version.h".
set(TALLYMILL_VERSION_HEADER "${CMAKE_BINARY_DIR}/generated/tallymill_version.h")
add_custom_target(tallymill_version_header
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${TALLYMILL_VERSION_HEADER}
          -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/WriteVersion.cmake
  BYPRODUCTS ${TALLYMILL_VERSION_HEADER}
  COMMENT "Version header"
  VERBATIM)
add_library(tallymill_version INTERFACE)
target_include_directories(tallymill_version INTERFACE "${CMAKE_BINARY_DIR}/generated")
add_dependencies(tallymill_version tallymill_version_header)
