# cmake -DNM=<nm> -DPROGRAM=<executable> -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${PROGRAM}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm -D failed on ${PROGRAM}")
endif()
set(expected
  _ZN4iObj14sysCloseObjectEv
  _ZN4iObj9heapAllocEPPvj
  _ZN4iObj11heapReallocEPPvS0_j
  _ZN4iObj8heapFreeEPv
  _ZN4iObj10propSetPtrEjPv)
foreach(name IN LISTS expected)
  if(NOT symbols MATCHES "[0-9a-f]+ W ${name}\n")
    message(FATAL_ERROR "${name} is not a weak exported symbol of ${PROGRAM}:\n${symbols}")
  endif()
endforeach()
