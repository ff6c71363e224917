# The Windows kit, all in one folder, qxkit: the programs, the README, the
# LICENSE, the manual pages as plain text, the nightly script qxnightly.cmd
# and its scheduled task qxnightly.xml, all with CR LF line ends. The pages
# are rendered with groff at build time. Two packages hold it:
#   cpack -G ZIP                   qxkit-VERSION-win64.zip, which unpacks into
#                                  the folder qxkit
#   cmake --build . --target msi   qxkit-VERSION-win64.msi, which installs the
#                                  folder in Program Files and puts it on the
#                                  system PATH (packaging/qxkit.wxs.in)
set(QX_WINDOWS_DIR qxkit)
find_program(QX_GROFF groff REQUIRED)
find_program(QX_ICONV iconv REQUIRED)
set(qx_text_dir ${CMAKE_BINARY_DIR}/doc)
set(qx_texts)
foreach(prog ${QX_PROGRAMS})
  if(TARGET ${prog})
    install(TARGETS ${prog} RUNTIME DESTINATION ${QX_WINDOWS_DIR})
    set(page ${CMAKE_CURRENT_SOURCE_DIR}/man/${prog}.1)
    add_custom_command(OUTPUT ${qx_text_dir}/${prog}.txt
      COMMAND ${CMAKE_COMMAND} -DIN=${page} -DOUT=${qx_text_dir}/${prog}.txt -DGROFF=${QX_GROFF}
        -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/dos-text.cmake
      DEPENDS ${page} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/dos-text.cmake
      COMMENT "Rendering ${prog}.1 as text")
    list(APPEND qx_texts ${qx_text_dir}/${prog}.txt)
  endif()
endforeach()
foreach(doc README.md LICENSE nightly/qxnightly.cmd nightly/qxnightly.xml)
  get_filename_component(name ${doc} NAME)
  set(utf16)
  if(name MATCHES "\\.xml$")
    set(utf16 -DICONV=${QX_ICONV})
  endif()
  add_custom_command(OUTPUT ${qx_text_dir}/${name}
    COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_CURRENT_SOURCE_DIR}/${doc} -DOUT=${qx_text_dir}/${name} ${utf16}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/dos-text.cmake
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${doc} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/dos-text.cmake)
  list(APPEND qx_texts ${qx_text_dir}/${name})
endforeach()
add_custom_target(qxdocs ALL DEPENDS ${qx_texts})
install(FILES ${qx_texts} DESTINATION ${QX_WINDOWS_DIR})

set(CPACK_PACKAGE_NAME qxkit)
set(CPACK_PACKAGE_VENDOR "the qxkit authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download statistics and a top-ten bulletin for a bulletin-board host")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME qxkit-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)  # the installation's own folder is the top
set(CPACK_STRIP_FILES ON)
include(CPack)

# The MSI is made from the same installation, stripped as in the ZIP.
set(QX_MSI_MAKE ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DDIR=${QX_WINDOWS_DIR}
  -DVERSION=${PROJECT_VERSION} "-DSUMMARY=${CPACK_PACKAGE_DESCRIPTION_SUMMARY}"
  -DTEMPLATE=${CMAKE_CURRENT_SOURCE_DIR}/packaging/qxkit.wxs.in)
set(QX_MSI_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/cmake/windows-msi.cmake)
add_custom_target(msi
  COMMAND ${QX_MSI_MAKE} -DWORK=${CMAKE_BINARY_DIR}/msi
    -DOUT=${CMAKE_BINARY_DIR}/qxkit-${PROJECT_VERSION}-win64.msi -P ${QX_MSI_SCRIPT}
  COMMENT "Making qxkit-${PROJECT_VERSION}-win64.msi"
  VERBATIM)
add_dependencies(msi ${QX_PROGRAMS} qxdocs)
