# The Windows installer, made with NSIS's makensis (target installer), and the zip for those who
# want none (target zip): both hold the exe, the README and the licence.
find_program(MAKENSIS makensis REQUIRED)
set(installer ${PROJECT_BINARY_DIR}/quillcast-${PROJECT_VERSION}-setup.exe)
add_custom_command(OUTPUT ${installer}
                   COMMAND ${MAKENSIS} -V2 -WX -DVERSION=${PROJECT_VERSION}
                           -DPROGRAM=$<TARGET_FILE:quillcast>
                           -DICON=${PROJECT_BINARY_DIR}/win32/quillcast.ico
                           -DREADME=${PROJECT_SOURCE_DIR}/README.md
                           -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE -DOUTFILE=${installer}
                           ${CMAKE_CURRENT_SOURCE_DIR}/windows/quillcast.nsi
                   DEPENDS quillcast windows/quillcast.nsi ${PROJECT_SOURCE_DIR}/README.md
                           ${PROJECT_SOURCE_DIR}/LICENSE
                   VERBATIM)
add_custom_target(installer DEPENDS ${installer})

# The files at the top of the zip, as the installer names them.
set(zip ${PROJECT_BINARY_DIR}/quillcast-${PROJECT_VERSION}-windows.zip)
set(zip_folder ${CMAKE_CURRENT_BINARY_DIR}/zip)
file(MAKE_DIRECTORY ${zip_folder})
add_custom_command(OUTPUT ${zip}
                   COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quillcast> ${zip_folder}/quillcast.exe
                   COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/README.md ${zip_folder}/README.md
                   COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${zip_folder}/LICENSE.txt
                   COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip quillcast.exe README.md
                           LICENSE.txt
                   WORKING_DIRECTORY ${zip_folder}
                   DEPENDS quillcast ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
                   VERBATIM)
add_custom_target(zip DEPENDS ${zip})
