# Makes the Debian package of the build tree in a scratch directory, checks
# that it holds the kit, and runs lintian on it: any error or warning fails.
#   cmake -DBUILD_DIR=... -DWORK=... -P check_package.cmake
find_program(LINTIAN lintian)
find_program(DPKG_DEB dpkg-deb)
if(NOT LINTIAN OR NOT DPKG_DEB)
  message("lintian is not installed: the package is not checked")
  return()
endif()

file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND cpack -G DEB -B "${WORK}" --config "${BUILD_DIR}/CPackConfig.cmake"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(GLOB debs "${WORK}/*.deb")
list(LENGTH debs count)
if(NOT rc EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack failed (status ${rc}):\n${out}")
endif()

execute_process(COMMAND "${DPKG_DEB}" --contents "${debs}" OUTPUT_VARIABLE contents RESULT_VARIABLE rc)
set(wanted
  ./usr/bin/qxcount ./usr/bin/qxmerge ./usr/bin/qxranks ./usr/sbin/qxkit-nightly
  ./usr/share/man/man1/qxcount.1.gz ./usr/share/man/man8/qxkit-nightly.8.gz
  ./usr/lib/systemd/system/qxkit-nightly@.service ./usr/lib/systemd/system/qxkit-nightly@.timer
  ./etc/qxkit.conf ./etc/logrotate.d/qxkit
  ./usr/share/doc/qxkit/copyright ./usr/share/doc/qxkit/changelog.gz)
foreach(file ${wanted})
  string(FIND "${contents}" " ${file}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package lacks ${file}:\n${contents}")
  endif()
endforeach()

# The service starts the script where the package puts it.
execute_process(COMMAND "${DPKG_DEB}" --fsys-tarfile "${debs}" COMMAND tar -xOf - ./usr/lib/systemd/system/qxkit-nightly@.service
  OUTPUT_VARIABLE service)
if(NOT service MATCHES "\nExecStart=/usr/sbin/qxkit-nightly\n")
  message(FATAL_ERROR "the service does not start /usr/sbin/qxkit-nightly:\n${service}")
endif()

execute_process(COMMAND "${LINTIAN}" --fail-on error,warning "${debs}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lintian ${debs} (status ${rc}):\n${report}")
endif()
message(STATUS "lintian: no error, no warning\n${report}")
