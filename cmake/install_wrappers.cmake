# Install step for the shell wrappers (run from cmake_install.cmake): fills in the absolute paths
# of the installed binary, data directory and manual pages, which only the install step knows,
# then installs the results into share/ravo as init.EXT, one for each shell of the shell table
# (shell/ravo.EXT, as the build embedded it in ravo_shell_files: init.bash, init.zsh, init.fish,
# init.elv, init.ps1 and init.sh for POSIX sh). Set beforehand: RAVO_INSTALL_PROGRAM,
# RAVO_SHELL_FILES, RAVO_WRAPPER_STAGE_DIR, RAVO_INSTALL_BINDIR, RAVO_INSTALL_DATADIR,
# RAVO_INSTALL_MANDIR, RAVO_COMPLETION_DIR_zsh (from cmake/generate_completions.cmake).
#
# share/ravo is also where `ravo shell-complete` writes its scripts by default, as ravo.bash,
# _ravo, ravo.fish, ravo.elv and _ravo.ps1; it never writes a name that starts with "init.", in
# any directory, so it cannot replace a wrapper.

include("${CMAKE_CURRENT_LIST_DIR}/install_paths.cmake")

ravo_absolute_install_dir("${RAVO_INSTALL_BINDIR}" bindir)
ravo_absolute_install_dir("${RAVO_INSTALL_DATADIR}" datadir)
ravo_absolute_install_dir("${RAVO_INSTALL_MANDIR}" mandir)

# The directory of the zsh completion function, which the install step has just filled.
if(NOT DEFINED RAVO_COMPLETION_DIR_zsh)
  message(FATAL_ERROR "install_wrappers.cmake runs after generate_completions.cmake")
endif()
set(zsh_completion_dir "${RAVO_COMPLETION_DIR_zsh}")

# Staged per destination, so that installs into different prefixes cannot overwrite each
# other's files.
string(SHA256 stage_key "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
string(SUBSTRING "${stage_key}" 0 16 stage_key)
set(stage_dir "${RAVO_WRAPPER_STAGE_DIR}/${stage_key}")
# The wrappers hold each path inside single quotes of their shell, so a prefix may hold any
# character once it is escaped as that shell needs: ravo_shell_files fills them in from the
# shell table, with the quoting that the completion scripts use.
file(REMOVE_RECURSE "${stage_dir}")
file(MAKE_DIRECTORY "${stage_dir}")
execute_process(
  COMMAND "${RAVO_SHELL_FILES}" functions "${stage_dir}"
    "${bindir}/ravo" "${datadir}" "${zsh_completion_dir}" "${mandir}"
  RESULT_VARIABLE result
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ravo_shell_files could not fill in the shell functions:\n${errors}")
endif()
file(GLOB staged RELATIVE "${stage_dir}" "${stage_dir}/init.*")
foreach(name IN LISTS staged)
  ravo_install_file("${stage_dir}/${name}" "${datadir}/ravo" "${name}" 644)
endforeach()
# fish also loads the same file at its start from its vendor directory for start-up files, so
# that it needs no start-up line: fish reads share/fish/vendor_conf.d under its own prefix, under
# XDG_DATA_HOME (~/.local/share) and under each directory of XDG_DATA_DIRS.
ravo_install_file("${stage_dir}/init.fish" "${datadir}/fish/vendor_conf.d" ravo.fish 644)
file(REMOVE_RECURSE "${stage_dir}")

# Wrappers that earlier installs put at share/ravo/ravo.EXT, where shell-complete writes too,
# are removed, so that a start-up line still naming one fails loudly instead of loading an old
# wrapper or, once shell-complete has replaced it, a script of its own; and so is the fish
# function that they put in share/fish/vendor_functions.d, which fish would load instead. What
# is there and is not such a wrapper (a completion script, anything but a regular file) is left
# alone; ravo_shell_files reads only regular files, so a pipe there cannot stall the install.
execute_process(
  COMMAND "${RAVO_SHELL_FILES}" remove-old-functions "$ENV{DESTDIR}${datadir}"
  RESULT_VARIABLE result
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ravo_shell_files could not remove the old shell functions:\n${errors}")
endif()
