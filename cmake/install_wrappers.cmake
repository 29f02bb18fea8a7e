# Install step for the shell wrappers (run from cmake_install.cmake): fills in the absolute paths
# of the installed binary and data directory, which only the install step knows, then installs
# the results into share/ravo as init.bash, init.zsh, init.fish, init.elv and init.ps1. Set
# beforehand: RAVO_WRAPPER_SOURCE_DIR, RAVO_WRAPPER_STAGE_DIR, RAVO_INSTALL_BINDIR,
# RAVO_INSTALL_DATADIR.
#
# share/ravo is also where `ravo shell-complete` writes its scripts by default, as ravo.bash,
# _ravo, ravo.fish, ravo.elv and _ravo.ps1; it never writes a name that starts with "init.", in
# any directory, so it cannot replace a wrapper.

# An install directory as an absolute path under the prefix (DESTDIR is added by file(INSTALL)).
function(ravo_absolute_install_dir dir out)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

ravo_absolute_install_dir("${RAVO_INSTALL_BINDIR}" bindir)
ravo_absolute_install_dir("${RAVO_INSTALL_DATADIR}" RAVO_DATADIR)
set(RAVO_BIN "${bindir}/ravo")

# The paths go into single-quoted strings of five shells; the characters that end or escape
# such a string in one of them (PowerShell also ends one at a curly quote) have no safe form.
foreach(path IN ITEMS "${RAVO_BIN}" "${RAVO_DATADIR}")
  if(path MATCHES "['\\\\\n]|‘|’|‚|‛")
    message(FATAL_ERROR "ravo: cannot install the shell wrappers under '${path}': "
      "the path holds a quote, a backslash or a line feed")
  endif()
endforeach()

# Staged per destination, so that installs into different prefixes cannot overwrite each
# other's files.
string(SHA256 stage_key "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
string(SUBSTRING "${stage_key}" 0 16 stage_key)
set(stage_dir "${RAVO_WRAPPER_STAGE_DIR}/${stage_key}")
set(staged)
foreach(extension IN ITEMS bash zsh fish elv ps1)
  configure_file("${RAVO_WRAPPER_SOURCE_DIR}/ravo.${extension}" "${stage_dir}/init.${extension}"
    @ONLY)
  list(APPEND staged "${stage_dir}/init.${extension}")
endforeach()
file(INSTALL DESTINATION "${RAVO_DATADIR}/ravo" TYPE FILE FILES ${staged})
file(REMOVE_RECURSE "${stage_dir}")

# Wrappers that earlier installs put at share/ravo/ravo.EXT, where shell-complete writes too,
# are removed, so that a start-up line still naming one fails loudly instead of loading an old
# wrapper or, once shell-complete has replaced it, a completion script that moves nothing. A
# file there that is not such a wrapper (a completion script) is left alone.
foreach(extension IN ITEMS bash zsh fish elv ps1)
  set(old "$ENV{DESTDIR}${RAVO_DATADIR}/ravo/ravo.${extension}")
  if(EXISTS "${old}" AND NOT IS_DIRECTORY "${old}" AND NOT IS_SYMLINK "${old}")
    file(STRINGS "${old}" first_line LIMIT_COUNT 1)
    if(first_line MATCHES "^# ravo for [A-Za-z]+: the `ravo` command runs the ravo binary")
      message(STATUS "Removing the old shell function ${old}: load init.${extension} instead")
      file(REMOVE "${old}")
    endif()
  endif()
endforeach()
