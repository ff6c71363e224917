# Makes the Windows installer OUT from the build tree BUILD_DIR: installs the
# tree, stripped, into WORK/stage, writes WORK/qxkit.wxs from TEMPLATE with a
# component for each file of the installation's folder DIR, builds it with
# wixl (Debian's package wixl) and adds with msibuild (package msitools) the
# Environment table, which appends the folder to the system PATH and takes
# it away again on uninstalling, and the action that removes the scheduled
# task "qxkit nightly" (README.md has the user register it from
# qxnightly.xml) when the kit is uninstalled, not when an upgrade replaces it.
#   cmake -DBUILD_DIR=... -DDIR=qxkit -DVERSION=1.0 -DSUMMARY=... -DTEMPLATE=qxkit.wxs.in
#         -DWORK=... -DOUT=....msi -P windows-msi.cmake
cmake_policy(VERSION 3.25)
foreach(tool wixl msibuild msiinfo)
  find_program(${tool}_path ${tool})
  if(NOT ${tool}_path)
    message(FATAL_ERROR "${tool} is not installed (apt-get install wixl msitools)")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK}/stage" --strip
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} failed: ${rc}")
endif()

# A file's name is its identifier: letters, digits, '.' and '_' are all that
# the kit's names are made of, and all that an identifier may hold.
file(GLOB files RELATIVE "${WORK}/stage/${DIR}" "${WORK}/stage/${DIR}/*")
list(SORT files)
set(COMPONENTS)
set(REFS)
foreach(name ${files})
  if(NOT name MATCHES "^[A-Za-z_][A-Za-z0-9_.]*$")
    message(FATAL_ERROR "${name} cannot be an identifier of the installer")
  endif()
  string(APPEND COMPONENTS
    "          <Component Id=\"${name}\" Guid=\"*\" Win64=\"yes\">\n"
    "            <File Id=\"${name}\" Source=\"stage/${DIR}/${name}\" KeyPath=\"yes\"/>\n"
    "          </Component>\n")
  string(APPEND REFS "      <ComponentRef Id=\"${name}\"/>\n")
endforeach()
if(NOT "qxdb.exe" IN_LIST files)
  message(FATAL_ERROR "no qxdb.exe in ${WORK}/stage/${DIR}")
endif()
configure_file("${TEMPLATE}" "${WORK}/qxkit.wxs" @ONLY)

# wixl takes the files' paths from its working directory.
execute_process(COMMAND "${wixl_path}" --arch x64 -o qxkit.msi qxkit.wxs
  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wixl failed (status ${rc}):\n${err}")
endif()

# One row: the folder appended to the machine's PATH (* the machine's, [~]
# the value before) while the component of qxdb.exe is installed, and taken
# out of it again when the component is removed (-).
file(WRITE "${WORK}/Environment.idt"
  "Environment\tName\tValue\tComponent_\n"
  "s72\tl255\tL255\ts72\n"
  "Environment\tEnvironment\n"
  "Path\t=-*Path\t[~];[INSTALLDIR]\tqxdb.exe\n")
execute_process(COMMAND "${msibuild_path}" "${WORK}/qxkit.msi" -i "${WORK}/Environment.idt"
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "msibuild failed (status ${rc}):\n${err}")
endif()

# The task goes with the kit: schtasks deletes it (the 64-bit one, of
# System64Folder, the kit's own kind), run by the installer as the system (deferred, not impersonated: 34 an executable in a folder, +1024
# deferred, +2048 as the system, +64 its status not looked at, since the task
# may never have been registered), before the files go and only when the
# product is removed, not when an upgrade takes its place.
file(WRITE "${WORK}/CustomAction.idt"
  "Action\tType\tSource\tTarget\n"
  "s72\ti2\tS72\tS255\n"
  "CustomAction\tAction\n"
  "RemoveNightlyTask\t3170\tINSTALLDIR\t\"[System64Folder]schtasks.exe\" /Delete /TN \"qxkit nightly\" /F\n")
# And a build of the version installed is replaced as an older one is: the
# Upgrade table's row of the older versions takes in the version itself
# (its attribute 512, VersionMaxInclusive, beside 1, MigrateFeatures), which
# MajorUpgrade's AllowSameVersionUpgrades asks for and wixl leaves out. The
# table is written anew with that row changed (msibuild replaces a table it
# imports).
execute_process(COMMAND "${msiinfo_path}" export "${WORK}/qxkit.msi" Upgrade
  OUTPUT_VARIABLE upgrade RESULT_VARIABLE rc)
string(REPLACE "\t1\t\tWIX_UPGRADE_DETECTED" "\t513\t\tWIX_UPGRADE_DETECTED" same_version "${upgrade}")
if(NOT rc EQUAL 0 OR same_version STREQUAL upgrade)
  message(FATAL_ERROR "no row of the older versions in the Upgrade table:\n${upgrade}")
endif()
file(WRITE "${WORK}/Upgrade.idt" "${same_version}")
execute_process(COMMAND "${msibuild_path}" "${WORK}/qxkit.msi" -i "${WORK}/CustomAction.idt"
  -i "${WORK}/Upgrade.idt"
  -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('RemoveNightlyTask', 'REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE', 1550)"
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "msibuild failed to add the task's removal and the upgrade of a rebuild (status ${rc}):\n${err}")
endif()
file(RENAME "${WORK}/qxkit.msi" "${OUT}")
message(STATUS "Made ${OUT}")
