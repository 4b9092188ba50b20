# GCC 12.2's SLP vectorizer drops the float rounding of neighbouring members
# in a double -> float -> double round trip. The code writes such round
# trips through the rounding helpers (qd_math/ruzuz_float_rounding.h), which
# the pass cannot merge. Run the plain shape and the helpers with the
# build's own flags (configuration, sanitizers, the numeric libraries'
# contraction rule): the pass stays on while the helpers hold, and is turned
# off for every target only where they do not.
set(_qd_check_flags -ffp-contract=off)
set(_qd_check_link "")
if(QD_SANITIZE)
  list(APPEND _qd_check_flags -fsanitize=${QD_SANITIZE} -fno-omit-frame-pointer)
  set(_qd_check_link -fsanitize=${QD_SANITIZE})
endif()
set(CMAKE_TRY_COMPILE_CONFIGURATION ${CMAKE_BUILD_TYPE})
try_run(QD_FLOAT_ROUND_TRIP_RUN QD_FLOAT_ROUND_TRIP_COMPILED
  ${CMAKE_BINARY_DIR}/float_round_trip_check
  ${CMAKE_SOURCE_DIR}/cmake/checks/float_round_trip.cpp
  CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${CMAKE_SOURCE_DIR}/libs"
  COMPILE_DEFINITIONS ${_qd_check_flags}
  LINK_OPTIONS ${_qd_check_link}
  CXX_STANDARD 20
  COMPILE_OUTPUT_VARIABLE _qd_check_output)
unset(CMAKE_TRY_COMPILE_CONFIGURATION)
if(NOT QD_FLOAT_ROUND_TRIP_COMPILED)
  message(FATAL_ERROR "The float round-trip check did not compile:\n${_qd_check_output}")
endif()
if(QD_FLOAT_ROUND_TRIP_RUN EQUAL 0)
  message(STATUS "Float round trips survive the SLP vectorizer")
elseif(QD_FLOAT_ROUND_TRIP_RUN EQUAL 1)
  message(STATUS "The SLP vectorizer drops plain float round trips; the rounding helpers keep theirs")
else()
  message(STATUS "The SLP vectorizer drops float round trips even through the rounding helpers: building with -fno-tree-slp-vectorize")
  add_compile_options(-fno-tree-slp-vectorize)
endif()
