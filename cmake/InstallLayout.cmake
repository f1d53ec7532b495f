# Where an installed QLXKVFlash puts its files, and how the installed programs find their
# libraries and data without help from the environment:
#   bin/                      QLXKVFlash, the tools, the simulated scanner, KestrovaFlashTool
#   lib/<multiarch>/qlxkv/           the private shared libraries (no headers: nobody else links them)
#   share/qlxkv/              kvmsgs.xml, kvmsgs.xsd and the sample qlxflash.ini
#   share/man, share/doc, share/bash-completion, lib/udev/rules.d, share/applications
# Programs reach the libraries through an RPATH relative to their own folder, so an installed
# tree works wherever it is unpacked (the package test unpacks it into a scratch folder).
include(GNUInstallDirs)

# The multiarch folder whatever the prefix, so that a package built from any build folder
# puts the libraries where Debian expects private libraries of one architecture.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(QLXKV_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/qlxkv)
else()
  set(QLXKV_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/qlxkv)
endif()
set(QLXKV_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/qlxkv)
set(QLXKV_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc)
set(QLXKV_INSTALL_UDEVRULESDIR lib/udev/rules.d)
set(QLXKV_INSTALL_COMPLETIONDIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The installed libraries find each other beside themselves; programs go up from bin/.
file(RELATIVE_PATH QLXKV_BIN_TO_LIBDIR /${CMAKE_INSTALL_BINDIR} /${QLXKV_INSTALL_LIBDIR})
file(RELATIVE_PATH QLXKV_LIBDIR_TO_DATADIR /${QLXKV_INSTALL_LIBDIR} /${QLXKV_INSTALL_DATADIR})
set(CMAKE_INSTALL_RPATH "$ORIGIN/${QLXKV_BIN_TO_LIBDIR}")

# Components: "console" (the console program, libraries, tools, data) and "gui" (the front end).
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME console)

# A private shared library: versioned file name and SONAME, installed without the bare
# .so link, its RPATH pointing beside itself.
function(qlxkv_private_library target)
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION ${QLXKV_INSTALL_LIBDIR} NAMELINK_SKIP COMPONENT console)
endfunction()

# A program of the console package; its --version prints the project's version.
function(qlxkv_program target)
  target_link_libraries(${target} PRIVATE qlxkv_version)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT console)
endfunction()
