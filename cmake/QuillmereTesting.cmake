include(GoogleTest)

# quillmere_add_test(<name> SOURCES ... LIBS ... LABELS ... [NO_MAIN])
# One executable per suite; every TEST becomes its own CTest entry, named after the
# executable first so `ctest -R <name>` picks one suite. Every entry (and the listing of the
# tests) runs through tests/support/run_with_session_bus: a D-Bus session bus of its own,
# started before the test process and stopped, with all it started, after it.
function(quillmere_add_test name)
  cmake_parse_arguments(ARG "NO_MAIN" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} quillmere_test_support GTest::gmock quillmere::warnings)
  if(NOT ARG_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  # Every test process (and the listing of its tests) runs on a session bus of its own.
  set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/support/run_with_session_bus")
  # gtest_discover_tests makes ctest count every test whose output holds "[  SKIPPED ]" as
  # skipped, not failed, whatever its exit code; a SKIP_REGULAR_EXPRESSION given here is added to
  # that one, not put in its place. GoogleTest prints it for a test that skips itself and for
  # every test of a suite whose SetUpTestSuite failed (a fixture that did not come up), so
  # scripts/test fails a run in which any test did not run.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${name}."
    TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT 300
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  # Labels are set apart from the properties above: gtest_discover_tests hands those on as one
  # flat list, in which a second label would be read as the next property's name. This file runs
  # in ctest after the discovered tests are added (directory include files keep their order),
  # and gives every test of the program all of its labels (ctest -L gui, -L e2e, ...).
  if(ARG_LABELS)
    set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${labels_file}"
      "if(${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
  endif()
endfunction()

# quillmere_add_gui_test(<name> SOURCES ... LIBS ... LABELS ...)
# A test program with windows: the wx test main (tests/support/wx_test_main.cpp: a private Xvfb
# per process, GuiTestApp, wxWidgets started and cleaned up around the tests, the X server
# stopped last) and the GUI test support (tests/support/gui_test_support.h, private_x_server.h).
# Its session bus comes from quillmere_add_test; the teardown
# order is: the tests, wxWidgets, the X server, the process, then the bus and its services.
function(quillmere_add_gui_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  quillmere_add_test(${name} NO_MAIN
    SOURCES ${PROJECT_SOURCE_DIR}/tests/support/wx_test_main.cpp ${ARG_SOURCES}
    LIBS ${ARG_LIBS} quillmere_gui_test_support
    LABELS ${ARG_LABELS} gui)
endfunction()
