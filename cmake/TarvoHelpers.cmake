# Warnings for our own targets.
function(tarvo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual)
endfunction()

macro(tarvo_apply_sanitizers kind)
  if("${kind}" STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  elseif("${kind}" STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  elseif(NOT "${kind}" STREQUAL "")
    message(FATAL_ERROR "Unknown TARVO_SANITIZE value '${kind}'")
  endif()
endmacro()

# Fuzzing: libFuzzer needs clang. Every library of the build gets the
# fuzzer's coverage instrumentation (the harnesses link the fuzzer itself), and
# AddressSanitizer with UndefinedBehaviorSanitizer unless another sanitizer
# was chosen.
macro(tarvo_prepare_fuzzing)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TARVO_WITH_FUZZERS needs clang (CXX=clang++)")
  endif()
  if("${TARVO_SANITIZE}" STREQUAL "")
    set(TARVO_SANITIZE address)
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endmacro()

# add_fuzzer(name SOURCES ... LIBS ...): one libFuzzer harness.
function(add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  tarvo_warnings(${name})
endfunction()

# Every test program is linked with tarvo_test_isolation, which gives the
# process a plant link suffix of its own (TARVO_PLANT_SUFFIX): its documents and
# blocks never meet a plant running on the machine or another test, so tests
# that use the link run side by side.

# add_unit_test(name SOURCES ... LIBS ... [LABELS ...] [RESOURCE_LOCK lock])
# One GoogleTest binary; its cases are registered with CTest one by one.
function(add_unit_test name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tarvo_test_isolation GTest::gtest GTest::gtest_main)
  tarvo_warnings(${name})
  include(GoogleTest)
  set(props "")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  if(props)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# tarvo_use_fault_shims(target): compiles the tests' fault shims
# (shared/tests/FaultShims.h: a failed allocation, a broken device, a file
# that cannot be read) into a test program and wraps the calls they fault.
function(tarvo_use_fault_shims target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/shared/tests/FaultShims.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/shared/tests)
  target_link_options(${target} PRIVATE -Wl,--wrap=open,--wrap=read,--wrap=pwrite,--wrap=ftruncate)
endfunction()

# add_qt_test(name SOURCES ... LIBS ... [LABELS ...] [RESOURCE_LOCK lock]):
# one Qt Test binary run headless.
function(add_qt_test name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tarvo_test_isolation Qt6::Test)
  tarvo_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "qt;${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(T_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
endfunction()
