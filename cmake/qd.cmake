# Helpers shared by every folder of the tree.
#
#   qd_library(name [NUMERIC] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [HEADER_DEPS ...])
#
# HEADER_DEPS are libraries whose headers a library includes without linking
# them (inline and virtual calls only): their include folders, no link.
#   qd_module(name SOURCES ... [DEPS ...])
#   qd_test(name SOURCES ... [DEPS ...] [LABELS ...] [GUI])
#   qd_bench(name SOURCES ... [DEPS ...])
#   qd_fuzz(name SOURCES ... [DEPS ...])
#
# The include root of a library is the folder above it, so headers are
# included as "qd_name/header.h".

set(QD_WARNINGS -Wall -Wextra)

function(_qd_common target numeric)
  target_compile_options(${target} PRIVATE ${QD_WARNINGS})
  if(numeric)
    target_compile_options(${target} PRIVATE -ffp-contract=off)
  endif()
endfunction()

# The label of a target is the library whose folder holds it.
function(_qd_label out)
  get_filename_component(dir ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(dir STREQUAL "tests")
    get_filename_component(parent ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
    get_filename_component(dir ${parent} NAME)
  endif()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

function(qd_library name)
  cmake_parse_arguments(A "NUMERIC;STATIC" "" "SOURCES;DEPS;PRIVATE_DEPS;HEADER_DEPS" ${ARGN})
  get_filename_component(include_root ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  # For the include check (qd_write_include_rules).
  set_property(GLOBAL APPEND PROPERTY QD_LIBRARIES ${name})
  if(NOT A_SOURCES)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${include_root})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    return()
  endif()
  if(A_STATIC)
    add_library(${name} STATIC ${A_SOURCES})
  else()
    add_library(${name} SHARED ${A_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${include_root})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  foreach(dep ${A_HEADER_DEPS})
    target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:${dep},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  set_property(TARGET ${name} PROPERTY QD_HEADER_DEPS ${A_HEADER_DEPS})
  _qd_common(${name} "${A_NUMERIC}")
endfunction()

function(qd_module name)
  cmake_parse_arguments(A "NUMERIC" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  _qd_common(${name} "${A_NUMERIC}")
endfunction()

# Tests are discovered by CTest and labelled with their library; a test
# program that runs threads adds the label "threads". GUI test programs run
# under their own X server.
function(qd_test name)
  if(NOT QD_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "GUI;NUMERIC" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  _qd_common(${name} "${A_NUMERIC}")
  # GCC 12 at -O2 and above reports overlapping copies inside std::string's
  # inlined appends that cannot happen; tests build many names that way.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${name} PRIVATE -Wno-restrict)
  endif()
  _qd_label(label)
  set(labels ${label} ${A_LABELS})
  if(A_GUI)
    list(APPEND labels gui)
    # CTest runs both discovery and the tests through the emulator: each
    # test program under an X server of its own.
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/scripts/with-xvfb")
    if(QD_GL_DRIVER_LLVM)
      target_link_libraries(${name} PRIVATE "-Wl,--push-state,--no-as-needed" ${QD_GL_DRIVER_LLVM} "-Wl,--pop-state")
    endif()
  endif()
  # One target per label builds just its test programs (scripts/test
  # --label builds only those, e.g. the threading tests under TSan).
  foreach(l ${labels})
    if(NOT TARGET qd_tests_${l})
      add_custom_target(qd_tests_${l})
    endif()
    add_dependencies(qd_tests_${l} ${name})
  endforeach()
  # Tests labelled "long" (a minute or two each) start first: a fresh build
  # has no timings of an earlier run to schedule by.
  set(cost 0)
  if("long" IN_LIST labels)
    set(cost 1000)
  endif()
  # A program's tests are listed right after it links, among the build's
  # parallel steps, not one program after another when ctest starts.
  gtest_discover_tests(${name}
    DISCOVERY_MODE POST_BUILD
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1" COST ${cost}
    TEST_PREFIX "${name}.")
  # The discovery script flattens list-valued properties, so the labels are
  # set by a script that runs after it, over the discovered test list.
  set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${label_script}
    "foreach(t IN LISTS ${name}_TESTS)\n"
    "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${labels}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()

function(qd_bench name)
  if(NOT QD_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  # Every benchmark prints its ratios through the shared report.
  target_link_libraries(${name} PRIVATE ${A_DEPS} bench_report benchmark::benchmark Threads::Threads)
  _qd_common(${name} OFF)
  # All benchmarks at once: CI compiles them in its plain build.
  if(NOT TARGET qd_benchmarks)
    add_custom_target(qd_benchmarks)
  endif()
  add_dependencies(qd_benchmarks ${name})
endfunction()

# libFuzzer targets exist only in a clang build configured with QD_BUILD_FUZZ.
function(qd_fuzz name)
  if(NOT QD_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  # Every fuzz target gets the shared test support.
  target_link_libraries(${name} PRIVATE ${A_DEPS} qd_base_testing)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set_property(GLOBAL APPEND PROPERTY QD_FUZZ_TARGETS ${name})
endfunction()

# Writes <build>/include_rules.txt for scripts/check-includes: one line per
# library made by qd_library, "<name> <source folder> <qd_* libraries it
# links>", read after every folder has added its link libraries.
function(qd_write_include_rules)
  get_property(libraries GLOBAL PROPERTY QD_LIBRARIES)
  set(rules "")
  foreach(library ${libraries})
    get_target_property(dir ${library} SOURCE_DIR)
    set(links "")
    foreach(property INTERFACE_LINK_LIBRARIES LINK_LIBRARIES QD_HEADER_DEPS)
      get_target_property(listed ${library} ${property})
      if(listed)
        list(APPEND links ${listed})
      endif()
    endforeach()
    set(deps "")
    foreach(link ${links})
      # Private links of static libraries read $<LINK_ONLY:name>.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link MATCHES "^qd_[A-Za-z0-9_]+$")
        list(APPEND deps ${link})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES deps)
    string(REPLACE ";" " " deps "${deps}")
    string(APPEND rules "${library} ${dir} ${deps}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/include_rules.txt "${rules}")
endfunction()

# The test programs of one library folder: test_*.cpp run on one thread as
# <library>_tests; threads_test_*.cpp start threads and become
# <library>_threads_tests, labelled "threads" (they run again under
# ThreadSanitizer). SUPPORT sources go into both; GUI runs both under their
# own X server.
#
#   qd_test_folder(library [NUMERIC] [GUI] DEPS ... [SUPPORT ...])
function(qd_test_folder library)
  cmake_parse_arguments(A "NUMERIC;GUI" "" "DEPS;SUPPORT" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  file(GLOB thread_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/threads_test_*.cpp)
  set(numeric "")
  if(A_NUMERIC)
    set(numeric NUMERIC)
  endif()
  if(A_GUI)
    list(APPEND numeric GUI)
  endif()
  if(tests)
    qd_test(${library}_tests ${numeric} SOURCES ${tests} ${A_SUPPORT} DEPS ${A_DEPS})
  endif()
  if(thread_tests)
    qd_test(${library}_threads_tests ${numeric} SOURCES ${thread_tests} ${A_SUPPORT} DEPS ${A_DEPS} LABELS threads)
  endif()
endfunction()
