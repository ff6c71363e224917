# The Windows kit: qxkit-VERSION-win64.zip with the programs, the README, the
# LICENSE and the manual pages as plain text, all with CR LF line ends and
# side by side in one folder. The pages are rendered with groff at build time.
find_program(QX_GROFF groff REQUIRED)
set(qx_text_dir ${CMAKE_BINARY_DIR}/doc)
set(qx_texts)
foreach(prog ${QX_PROGRAMS})
  if(TARGET ${prog})
    install(TARGETS ${prog} RUNTIME DESTINATION .)
    set(page ${CMAKE_CURRENT_SOURCE_DIR}/man/${prog}.1)
    add_custom_command(OUTPUT ${qx_text_dir}/${prog}.txt
      COMMAND ${CMAKE_COMMAND} -DIN=${page} -DOUT=${qx_text_dir}/${prog}.txt -DGROFF=${QX_GROFF}
        -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/dos-text.cmake
      DEPENDS ${page} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/dos-text.cmake
      COMMENT "Rendering ${prog}.1 as text")
    list(APPEND qx_texts ${qx_text_dir}/${prog}.txt)
  endif()
endforeach()
foreach(doc README.md LICENSE)
  add_custom_command(OUTPUT ${qx_text_dir}/${doc}
    COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_CURRENT_SOURCE_DIR}/${doc} -DOUT=${qx_text_dir}/${doc}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/dos-text.cmake
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${doc} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/dos-text.cmake)
  list(APPEND qx_texts ${qx_text_dir}/${doc})
endforeach()
add_custom_target(qxdocs ALL DEPENDS ${qx_texts})
install(FILES ${qx_texts} DESTINATION .)

set(CPACK_PACKAGE_NAME qxkit)
set(CPACK_PACKAGE_VENDOR "the qxkit authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download statistics and a top-ten bulletin for a bulletin-board host")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME qxkit-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
