# lumeno_library(NAME DEPS ...): one static library per folder src/NAME, sources found by glob so
# that adding a file needs no edit here. Includes are rooted at src/ ("framework/tevent_loop.h").
function(lumeno_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  if(sources)
    add_library(lumeno_${name} STATIC ${sources})
    target_include_directories(lumeno_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(lumeno_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(lumeno_${name} INTERFACE)
    target_include_directories(lumeno_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(lumeno_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# lumeno_tests(FOLDER LIBS ...): the test files of tests/FOLDER become two executables:
# *_integration_test.cpp (label integration, may start lumeno-station) and every other *_test.cpp
# (label unit); the target FOLDER_tests builds both (the sanitizer builds pick suites by these
# targets). Each test case is registered with ctest, labelled with its kind. The unit programs
# are unity builds: their files share the test framework's headers, parsed once a batch (names at
# file scope must differ across a folder's unit test files).
function(lumeno_tests folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  file(GLOB integration CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_integration_test.cpp)
  set(unit ${all})
  if(integration)
    list(REMOVE_ITEM unit ${integration})
  endif()
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_support.cpp)
  add_custom_target(${folder}_tests)
  add_dependencies(headless_tests ${folder}_tests)
  foreach(kind unit integration)
    if(${kind})
      set(target ${folder}_${kind}_tests)
      add_executable(${target} ${${kind}} ${helpers})
      if(kind STREQUAL "unit")
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
        # g++ takes the included files for headers and warns of every fixture in an anonymous
        # namespace.
        target_compile_options(${target} PRIVATE
                               $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
      endif()
      target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
      target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
      target_compile_definitions(${target} PRIVATE
        LUMENO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
        LUMENO_EXAMPLES="${PROJECT_SOURCE_DIR}/examples"
        LUMENO_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
      if(kind STREQUAL "integration")
        add_dependencies(${target} lumeno-station lumenoctl)
      endif()
      add_dependencies(${folder}_tests ${target})
      gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
                           PROPERTIES LABELS ${kind} TIMEOUT 120)
    endif()
  endforeach()
endfunction()
