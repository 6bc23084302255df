# Reads the link that the conformance suite saved with lnkinfo, a reader of
# the file format that shares no code with either side.
execute_process(COMMAND ${LNKINFO} ${LINK} RESULT_VARIABLE result OUTPUT_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "lnkinfo cannot read ${LINK} (${result}):\n${output}")
endif()
foreach(expected "conformance_helper" "Quarv conformance link" "Icon location")
    string(FIND "${output}" "${expected}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "lnkinfo does not show \"${expected}\":\n${output}")
    endif()
endforeach()
