# pavaro_library(name DIRECTORY dir [LINK libs...]): a static library of every .cpp in dir
# (not recursive), with the project root as include root and the project's warnings.
function(pavaro_library name)
  cmake_parse_arguments(ARG "" "DIRECTORY" "LINK;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIRECTORY}/*.cpp)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${excluded}$")
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
  pavaro_log_domain(${name})
  pavaro_warnings(${name})
endfunction()

# Every GLib message of the program's own code is in one log domain, "pavaro"
# (G_MESSAGES_DEBUG=pavaro shows the debug ones).
function(pavaro_log_domain name)
  target_compile_definitions(${name} PRIVATE G_LOG_DOMAIN="pavaro")
endfunction()

# pavaro_test(name DIRECTORY dir [LINK libs...] [LABELS labels...]): a GoogleTest program of
# every .cpp in dir, registered with CTest test by test.
function(pavaro_test name)
  cmake_parse_arguments(ARG "" "DIRECTORY" "LINK;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIRECTORY}/*.cpp)
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    PAVARO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PAVARO_PEER_TESTDATA="${PAVARO_PEER_TESTDATA}")
  pavaro_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS)
  # Labels go on after discovery: a list passed through discovery keeps only its first item.
  if(ARG_LABELS)
    set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${label_file}
      "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
  endif()
endfunction()
