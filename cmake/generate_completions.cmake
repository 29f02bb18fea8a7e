# Install step for the completion scripts (run from cmake_install.cmake): writes them with the
# build's ravo_shell_files, naming the binary by the absolute path it gets in this install, so
# that name completion works whether or not the install's bin directory is on PATH, and puts
# each where the shell table says. Set beforehand: RAVO_INSTALL_PROGRAM, RAVO_SHELL_FILES,
# RAVO_COMPLETION_STAGE_DIR, RAVO_INSTALL_BINDIR, RAVO_INSTALL_DATADIR. Sets
# RAVO_COMPLETION_DIR_<shell> to the absolute directory of each shell's script, for the wrappers
# installed after it.
foreach(required RAVO_INSTALL_PROGRAM RAVO_SHELL_FILES RAVO_COMPLETION_STAGE_DIR
    RAVO_INSTALL_BINDIR RAVO_INSTALL_DATADIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "generate_completions.cmake needs ${required}")
  endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/install_paths.cmake")
ravo_absolute_install_dir("${RAVO_INSTALL_BINDIR}" bindir)
ravo_absolute_install_dir("${RAVO_INSTALL_DATADIR}" datadir)

# Staged per destination, so that installs into different prefixes cannot overwrite each
# other's files. The binary is named without DESTDIR: that is where it runs from.
string(SHA256 stage_key "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
string(SUBSTRING "${stage_key}" 0 16 stage_key)
set(stage "${RAVO_COMPLETION_STAGE_DIR}/${stage_key}")
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}")
execute_process(
  COMMAND "${RAVO_SHELL_FILES}" completions "${stage}" "${bindir}/ravo"
  RESULT_VARIABLE result
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ravo_shell_files could not write the completion scripts:\n${errors}")
endif()

execute_process(
  COMMAND "${RAVO_SHELL_FILES}" list
  RESULT_VARIABLE result
  OUTPUT_VARIABLE table
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR table STREQUAL "")
  message(FATAL_ERROR "ravo_shell_files could not list the shells:\n${errors}")
endif()
# One line per shell (see tools/shell_files.cpp): name, function file, then script file,
# directory, directory for /usr and installed name, "-" when the shell has no completion (or,
# for the directory for /usr, when it is the same).
string(REPLACE "\n" ";" rows "${table}")
foreach(row IN LISTS rows)
  if(row STREQUAL "")
    continue()
  endif()
  string(REPLACE "\t" ";" fields "${row}")
  list(GET fields 0 shell)
  list(GET fields 2 script)
  list(GET fields 3 dir)
  list(GET fields 4 system_dir)
  list(GET fields 5 installed_name)
  if(script STREQUAL "-")
    continue()
  endif()
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" AND NOT system_dir STREQUAL "-")
    set(dir "${system_dir}")
  endif()
  ravo_install_file("${stage}/${script}" "${datadir}/${dir}" "${installed_name}" 644)
  set(RAVO_COMPLETION_DIR_${shell} "${datadir}/${dir}")
endforeach()
file(REMOVE_RECURSE "${stage}")
