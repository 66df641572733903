# SPDX-License-Identifier: GPL-2.0-only
# The VM profiles (tests/vm/kernels/<name>.vm), read through profile.sh so
# that CMake and the scripts read them alike:
#   LED_VM_PROFILES        every profile's name
#   LED_VM_<name>_<key>    its keys (kernel, build, timeout, gates, ...);
#                          build is the kernel build it boots, empty for
#                          Debian's image
#   LED_VM_BOARD_BUILD     the kernel build of the profile with board=yes
file(GLOB led_vm_profile_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.vm)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${led_vm_profile_files} ${CMAKE_CURRENT_LIST_DIR}/profile.sh)
execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/profile.sh --cmake
  OUTPUT_VARIABLE led_vm_out ERROR_VARIABLE led_vm_err RESULT_VARIABLE led_vm_rc)
if(NOT led_vm_rc EQUAL 0)
  message(FATAL_ERROR "tests/vm/kernels: ${led_vm_err}")
endif()
set(LED_VM_PROFILES)
set(LED_VM_BOARD_BUILD)
string(REGEX MATCHALL "[^\n]+" led_vm_lines "${led_vm_out}")
foreach(line IN LISTS led_vm_lines)
  if(line MATCHES "^([^ ]+) ([a-z_]+) ?(.*)$")
    set(LED_VM_${CMAKE_MATCH_1}_${CMAKE_MATCH_2} "${CMAKE_MATCH_3}")
    list(APPEND LED_VM_PROFILES ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES LED_VM_PROFILES)
foreach(name IN LISTS LED_VM_PROFILES)
  if(LED_VM_${name}_board STREQUAL "yes")
    set(LED_VM_BOARD_BUILD ${LED_VM_${name}_build})
  endif()
endforeach()
