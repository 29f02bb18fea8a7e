# First install step (run from cmake_install.cmake): refuses a destination that the install's
# list of files cannot hold, then installs the binary and the manual page. Set beforehand:
# RAVO_INSTALL_PROGRAM, RAVO_BINARY, RAVO_MANPAGE, RAVO_STRIP, RAVO_INSTALL_BINDIR,
# RAVO_INSTALL_MANDIR, RAVO_INSTALL_DATADIR.
foreach(required RAVO_INSTALL_PROGRAM RAVO_BINARY RAVO_MANPAGE RAVO_INSTALL_BINDIR
    RAVO_INSTALL_MANDIR RAVO_INSTALL_DATADIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "install_program.cmake needs ${required}")
  endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/install_paths.cmake")
ravo_absolute_install_dir("${RAVO_INSTALL_BINDIR}" bindir)
ravo_absolute_install_dir("${RAVO_INSTALL_MANDIR}" mandir)
ravo_absolute_install_dir("${RAVO_INSTALL_DATADIR}" datadir)

# install_manifest.txt holds one path a line, written from a CMake list, where a semicolon
# separates the entries: a newline or a semicolon in a path would split it into paths of other
# files, which the uninstall would then remove. Checked before anything is installed.
set(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
foreach(variable IN ITEMS destination bindir mandir datadir)
  if(${variable} MATCHES "[\n;]")
    message(FATAL_ERROR "Cannot install into '${${variable}}': a newline or a semicolon in the "
      "path would split the list of installed files that the uninstall reads "
      "(install_manifest.txt). Choose another prefix.")
  endif()
endforeach()

ravo_install_file("${RAVO_BINARY}" "${bindir}" ravo 755)
# As install(TARGETS) does for `cmake --install --strip` and for cpack (CPACK_STRIP_FILES).
if(CMAKE_INSTALL_DO_STRIP AND RAVO_STRIP)
  execute_process(COMMAND "${RAVO_STRIP}" -- "$ENV{DESTDIR}${bindir}/ravo" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Cannot strip $ENV{DESTDIR}${bindir}/ravo")
  endif()
endif()
ravo_install_file("${RAVO_MANPAGE}" "${mandir}/man1" ravo.1 644)
