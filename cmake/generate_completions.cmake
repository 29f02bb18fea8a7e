# Install step for the completion scripts (run from cmake_install.cmake): writes them with the
# build's ravo_shell_files, naming the binary by the absolute path it gets in this install, so
# that name completion works whether or not the install's bin directory is on PATH. Set
# beforehand: RAVO_SHELL_FILES, RAVO_COMPLETION_STAGE_DIR, RAVO_INSTALL_BINDIR,
# RAVO_INSTALL_DATADIR, RAVO_ZSH_COMPLETION_DIR.
foreach(required RAVO_SHELL_FILES RAVO_COMPLETION_STAGE_DIR RAVO_INSTALL_BINDIR
    RAVO_INSTALL_DATADIR RAVO_ZSH_COMPLETION_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "generate_completions.cmake needs ${required}")
  endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/install_paths.cmake")
ravo_absolute_install_dir("${RAVO_INSTALL_BINDIR}" bindir)
ravo_absolute_install_dir("${RAVO_INSTALL_DATADIR}" datadir)
ravo_absolute_install_dir("${RAVO_ZSH_COMPLETION_DIR}" zsh_completion_dir)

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

file(INSTALL "${stage}/ravo.bash" DESTINATION "${datadir}/bash-completion/completions"
  TYPE FILE RENAME ravo)
file(INSTALL "${stage}/_ravo" DESTINATION "${zsh_completion_dir}" TYPE FILE)
file(INSTALL "${stage}/ravo.fish" DESTINATION "${datadir}/fish/vendor_completions.d" TYPE FILE)
# elvish and PowerShell look in no standard place; their wrappers load these.
file(INSTALL "${stage}/ravo.elv" "${stage}/_ravo.ps1" DESTINATION "${datadir}/ravo/completions"
  TYPE FILE)
file(REMOVE_RECURSE "${stage}")
