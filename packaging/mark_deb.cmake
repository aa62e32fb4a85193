# Run by CPack once the files to package are in its staging directory: the executable that goes
# into a .deb says so in its packaging marker, so that it answers "deb" when asked how it was
# packaged. A plain `cmake --install` leaves the marker as built.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
file(GLOB_RECURSE executables "${CPACK_TEMPORARY_DIRECTORY}/*/bin/${CPACK_VELTA_EXECUTABLE}")
if(NOT executables)
    message(FATAL_ERROR "no ${CPACK_VELTA_EXECUTABLE} under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(executable IN LISTS executables)
    execute_process(COMMAND "${CPACK_VELTA_MARK_BUNDLE}" "${executable}" DEB
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "could not mark ${executable} as packaged in a .deb")
    endif()
endforeach()
