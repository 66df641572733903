# SPDX-License-Identifier: GPL-2.0-only
# The core's facts from core.mk, as CMake lists: LED_CORE_SRC_DIRS,
# LED_CORE_HDR_DIRS, LED_CORE_INCLUDE_DIRS, LED_CORE_CXXFLAGS,
# LED_CORE_STDS, LED_CORE_FORBIDDEN_SECTIONS, LED_GPIO_DRV_SYMBOLS.
# Editing core.mk reconfigures.
set(LED_CORE_MK ${PROJECT_SOURCE_DIR}/core.mk)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LED_CORE_MK})
find_program(LED_MAKE NAMES make gmake REQUIRED)
foreach(fact LED_CORE_SRC_DIRS LED_CORE_HDR_DIRS LED_CORE_INCLUDE_DIRS
    LED_CORE_CXXFLAGS LED_CORE_STDS LED_CORE_FORBIDDEN_SECTIONS LED_GPIO_DRV_SYMBOLS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MAKELEVEL
            ${LED_MAKE} -s --no-print-directory -f ${LED_CORE_MK} print-${fact}
    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR value STREQUAL "")
    message(FATAL_ERROR "core.mk gives no ${fact}")
  endif()
  separate_arguments(value UNIX_COMMAND "${value}")
  set(${fact} ${value})
endforeach()

set(LED_CORE_SOURCE_GLOBS)
foreach(dir ${LED_CORE_SRC_DIRS})
  list(APPEND LED_CORE_SOURCE_GLOBS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
endforeach()
set(LED_CORE_INCLUDES)
foreach(dir ${LED_CORE_INCLUDE_DIRS})
  list(APPEND LED_CORE_INCLUDES ${PROJECT_SOURCE_DIR}/${dir})
endforeach()
