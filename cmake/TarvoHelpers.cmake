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

# add_unit_test(name SOURCES ... LIBS ... [LABELS ...] [RESOURCE_LOCK lock])
# One GoogleTest binary; its cases are registered with CTest one by one.
# RESOURCE_LOCK keeps its cases from running in parallel with other tests that
# name the same lock (e.g. "plant_shm": the machine-wide plant link blocks).
function(add_unit_test name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  tarvo_warnings(${name})
  include(GoogleTest)
  if(T_RESOURCE_LOCK)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${T_LABELS}" RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# add_qt_test(name SOURCES ... LIBS ...): one Qt Test binary run headless.
function(add_qt_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test)
  tarvo_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "qt;${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
