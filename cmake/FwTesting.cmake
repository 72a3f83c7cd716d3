# Test helpers. Each test program is one CTest test; labels select groups
# ("engine" is what the sanitizer configuration runs).

# fw_add_gtest(NAME name SOURCES ... [LIBS ...] [LABELS ...] [WORKING_DIRECTORY dir] [ENVIRONMENT ...])
function(fw_add_gtest)
  cmake_parse_arguments(T "" "NAME;WORKING_DIRECTORY" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT FW_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  # Test sources of one program are compiled together: they share the heavy test and engine
  # headers, and compiling those once per program roughly halves the time of a clean build.
  set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  fw_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE FW_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1 WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_ENVIRONMENT)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()

# fw_add_fuzz_target(NAME name SOURCES ... [LIBS ...] [CORPUS dir] [LABELS ...])
# A fuzz target defines LLVMFuzzerTestOneInput. It is linked with our own driver, which
# replays the seed corpus and then runs a fixed number of seeded mutations, so CTest runs
# it as a deterministic smoke test (under the sanitizers in that configuration).
#
# In the fuzzing configuration (FW_FUZZ) the target is linked with libFuzzer instead, and
# its CTest test fuzzes it for FW_FUZZ_SECONDS from its seeds (label "libfuzzer").
set(FW_FUZZ_SECONDS 20 CACHE STRING "How long CTest fuzzes each target in the fuzzing configuration")
function(fw_add_fuzz_target)
  cmake_parse_arguments(T "" "NAME;CORPUS;RUNS" "SOURCES;LIBS;LABELS" ${ARGN})
  if(FW_FUZZ)
    add_executable(${T_NAME} ${T_SOURCES})
    fw_warnings(${T_NAME})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ${FW_LIBFUZZER_RUNTIME} -l:libstdc++.so)
    add_test(NAME ${T_NAME}
             COMMAND ${PROJECT_SOURCE_DIR}/tools/fuzz/run_libfuzzer.sh $<TARGET_FILE:${T_NAME}>
                     ${CMAKE_CURRENT_BINARY_DIR}/fuzz-runs/${T_NAME} ${FW_FUZZ_SECONDS} ${T_CORPUS})
    set_tests_properties(${T_NAME} PROPERTIES LABELS libfuzzer TIMEOUT 600)
    return()
  endif()
  if(NOT FW_BUILD_TESTS)
    return()
  endif()
  if(NOT T_RUNS)
    set(T_RUNS 20000)
  endif()
  add_executable(${T_NAME} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tools/fuzz/driver.cpp)
  fw_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
  set(args --runs=${T_RUNS} --seed=1)
  if(T_CORPUS)
    list(APPEND args ${T_CORPUS})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${args})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "fuzz;${T_LABELS}")
endfunction()
