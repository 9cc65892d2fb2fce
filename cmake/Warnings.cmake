# One set of warnings for our own targets, linked PRIVATE so that third-party code is unaffected.
add_library(tallymill_warnings INTERFACE)
target_compile_options(tallymill_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
  -Wimplicit-fallthrough)
if(TALLYMILL_WARNINGS_AS_ERRORS)
  target_compile_options(tallymill_warnings INTERFACE -Werror)
endif()
