# Makes the Debian package of the build tree in a scratch directory, checks
# that it holds the kit and that its description names every program, and
# runs lintian on it: any error or warning fails. Run as root, it then
# installs the package on this machine, runs the installed qxdb --version,
# purges the package and requires that no file of it is left; it leaves the
# machine alone where the kit or any file of the package is there already.
#   cmake -DBUILD_DIR=... -DWORK=... -DPROGRAMS=a,b -P check_package.cmake
find_program(LINTIAN lintian)
find_program(DPKG_DEB dpkg-deb)
if(NOT LINTIAN OR NOT DPKG_DEB)
  message("lintian is not installed: the package is not checked")
  return()
endif()
string(REPLACE "," ";" programs "${PROGRAMS}")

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
  ./usr/sbin/qxkit-nightly ./usr/share/man/man8/qxkit-nightly.8.gz
  ./usr/lib/systemd/system/qxkit-nightly@.service ./usr/lib/systemd/system/qxkit-nightly@.timer
  ./etc/qxkit.conf ./etc/logrotate.d/qxkit ./usr/share/qxkit/qxkit-nightly.logrotate
  ./usr/share/doc/qxkit/copyright ./usr/share/doc/qxkit/changelog.gz)
foreach(prog ${programs})
  list(APPEND wanted ./usr/bin/${prog} ./usr/share/man/man1/${prog}.1.gz)
endforeach()
foreach(file ${wanted})
  string(FIND "${contents}" " ${file}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package lacks ${file}:\n${contents}")
  endif()
endforeach()

# The description names each program, and the nightly job.
execute_process(COMMAND "${DPKG_DEB}" --field "${debs}" Description OUTPUT_VARIABLE description)
foreach(prog ${programs} qxkit-nightly)
  if(NOT description MATCHES "(^|[ \n])${prog}[ \n,.]")
    message(FATAL_ERROR "the package's description does not name ${prog}:\n${description}")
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

# Installed on this machine, as a sysop installs it.
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(APT_GET apt-get)
find_program(DPKG_QUERY dpkg-query)
if(NOT uid STREQUAL "0" OR NOT APT_GET OR NOT DPKG_QUERY)
  message(STATUS "not root on Debian: the package is not installed")
  return()
endif()

# The package's files, not its directories; and its own directory of
# documents, which must go with them.
string(REGEX MATCHALL " \\./[^\n]*[^/\n]\n" files "${contents}")
list(TRANSFORM files REPLACE "^ \\.(.*)\n$" "\\1")
set(owned ${files} /usr/share/doc/qxkit)

function(installed var)
  execute_process(COMMAND "${DPKG_QUERY}" --show --showformat=\${db:Status-Status} qxkit
    OUTPUT_VARIABLE status ERROR_QUIET)
  set(${var} "${status}" PARENT_SCOPE)
endfunction()

# Other runs of this check take turns; apt-get waits for any other user of
# the package database.
file(LOCK /tmp/qxkit-package-check.lock GUARD PROCESS TIMEOUT 900)
installed(status)
if(NOT status STREQUAL "" AND NOT status STREQUAL "not-installed")
  message(STATUS "qxkit is on this machine (${status}): the package is not installed over it")
  return()
endif()
file(GLOB before /etc/qxkit.conf* /etc/logrotate.d/qxkit*)
foreach(file ${owned} ${before})
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "${file} is on this machine: the package is not installed over it")
    return()
  endif()
endforeach()

set(apt "${CMAKE_COMMAND}" -E env DEBIAN_FRONTEND=noninteractive
  "${APT_GET}" -q -y -o DPkg::Lock::Timeout=600)
execute_process(COMMAND ${apt} install "${debs}" RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
set(problems)
if(NOT rc EQUAL 0)
  string(APPEND problems "apt-get install ${debs} failed (status ${rc}):\n${log}\n")
else()
  # It answers as the program of the build tree.
  execute_process(COMMAND "${BUILD_DIR}/bin/qxdb" --version OUTPUT_VARIABLE want)
  execute_process(COMMAND /usr/bin/qxdb --version RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR want STREQUAL "" OR NOT out STREQUAL want)
    string(APPEND problems "the installed qxdb --version answered status ${rc} with:\n${out}\n")
  endif()
endif()

# Purged whatever went wrong before, so that the machine is left as it was.
installed(status)
if(NOT status STREQUAL "")
  execute_process(COMMAND ${apt} purge qxkit RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT rc EQUAL 0)
    string(APPEND problems "apt-get purge qxkit failed (status ${rc}):\n${log}\n")
  endif()
  installed(status)
endif()
if(NOT status STREQUAL "" AND NOT status STREQUAL "not-installed")
  string(APPEND problems "after the purge the package is ${status}\n")
endif()
file(GLOB left /etc/qxkit.conf* /etc/logrotate.d/qxkit*)
foreach(file ${owned})
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    list(APPEND left "${file}")
  endif()
endforeach()
if(left)
  list(REMOVE_DUPLICATES left)
  string(REPLACE ";" "\n  " left "${left}")
  string(APPEND problems "left after the purge:\n  ${left}\n")
endif()
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
message(STATUS "installed, ran qxdb --version, purged: nothing left")
