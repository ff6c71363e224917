# Installs the files that name installed paths, with the prefix of this
# installation: the systemd service, which starts the installed script, and,
# for an installation into /usr, the configuration in /etc (left alone when
# a configuration is there already).
# Set by the caller: QX_NIGHTLY_SOURCE, QX_NIGHTLY_BINARY, QX_SBINDIR, QX_UNITDIR,
# QX_DATADIR, QX_LOGROTATE_PROGRAM.
set(QX_NIGHTLY_PATH "${CMAKE_INSTALL_PREFIX}/${QX_SBINDIR}/qxkit-nightly")
set(QX_NIGHTLY_USERS_LOGROTATE "${CMAKE_INSTALL_PREFIX}/${QX_DATADIR}/qxkit/qxkit-nightly.logrotate")
set(unitdir "${QX_UNITDIR}")
if(NOT IS_ABSOLUTE "${unitdir}")
  set(unitdir "${CMAKE_INSTALL_PREFIX}/${unitdir}")
endif()

set(mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# A directory of its own for each installation, which may run beside another.
string(MD5 tag "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(stage "${QX_NIGHTLY_BINARY}/install-${tag}")
configure_file("${QX_NIGHTLY_SOURCE}/qxkit-nightly@.service.in" "${stage}/qxkit-nightly@.service" @ONLY)
file(INSTALL "${stage}/qxkit-nightly@.service" DESTINATION "${unitdir}" FILE_PERMISSIONS ${mode})

if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  if(NOT EXISTS "$ENV{DESTDIR}/etc/qxkit.conf")
    file(INSTALL "${QX_NIGHTLY_SOURCE}/qxkit.conf" DESTINATION /etc FILE_PERMISSIONS ${mode})
  endif()
endif()
