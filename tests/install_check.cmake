# Installs the build into a scratch prefix and checks that the converter,
# the plot script, their man pages (compressed) and the copyright and
# changelog files land in the usual places.
set(prefix "${BUILD_DIR}/install-check")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path bin/spectrum2iq bin/spectrum2iq-plot share/man/man1/spectrum2iq.1.gz
             share/man/man1/spectrum2iq-plot.1.gz share/doc/spectrum2iq/copyright
             share/doc/spectrum2iq/changelog.gz)
  if(NOT EXISTS "${prefix}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${prefix}/bin" OR IS_DIRECTORY "${prefix}/bin/spectrum2iq")
  message(FATAL_ERROR "bin/spectrum2iq is not a program")
endif()
execute_process(COMMAND test -x "${prefix}/bin/spectrum2iq-plot" RESULT_VARIABLE executable)
if(NOT executable EQUAL 0)
  message(FATAL_ERROR "bin/spectrum2iq-plot is not executable")
endif()
file(REMOVE_RECURSE "${prefix}")
message(STATUS "install layout: bin/spectrum2iq, bin/spectrum2iq-plot, share/man/man1/spectrum2iq.1.gz and spectrum2iq-plot.1.gz, share/doc/spectrum2iq/copyright and changelog.gz")
