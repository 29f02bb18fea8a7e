# Install step for the shell wrappers (run from cmake_install.cmake): fills in the absolute paths
# of the installed binary and data directory, which only the install step knows, then installs
# the results into share/ravo as init.bash, init.zsh, init.fish, init.elv and init.ps1. Set
# beforehand: RAVO_WRAPPER_SOURCE_DIR, RAVO_WRAPPER_STAGE_DIR, RAVO_INSTALL_BINDIR,
# RAVO_INSTALL_DATADIR, RAVO_ZSH_COMPLETION_DIR.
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
ravo_absolute_install_dir("${RAVO_INSTALL_DATADIR}" datadir)

# The wrappers hold each path inside single quotes of their shell, so a prefix may hold any
# character once it is escaped for that shell: POSIX shells close, escape and reopen the quotes
# ('\''), fish escapes a quote and a backslash, elvish doubles a quote, and PowerShell doubles a
# quote of any of its four kinds (the curly ones end its strings too).
function(ravo_shell_escaped shell text out)
  if(shell STREQUAL "bash" OR shell STREQUAL "zsh")
    string(REPLACE "'" "'\\''" text "${text}")
  elseif(shell STREQUAL "fish")
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "'" "\\'" text "${text}")
  elseif(shell STREQUAL "elv")
    string(REPLACE "'" "''" text "${text}")
  else()
    foreach(quote IN ITEMS "'" "‘" "’" "‚" "‛")
      string(REPLACE "${quote}" "${quote}${quote}" text "${text}")
    endforeach()
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The directory of the zsh completion function (see cmake/packaging.cmake).
ravo_absolute_install_dir("${RAVO_ZSH_COMPLETION_DIR}" zsh_completion_dir)

# Staged per destination, so that installs into different prefixes cannot overwrite each
# other's files.
string(SHA256 stage_key "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
string(SUBSTRING "${stage_key}" 0 16 stage_key)
set(stage_dir "${RAVO_WRAPPER_STAGE_DIR}/${stage_key}")
set(staged)
foreach(extension IN ITEMS bash zsh fish elv ps1)
  # The placeholders of shell/ravo.EXT, all inside single quotes there.
  ravo_shell_escaped(${extension} "${bindir}/ravo" RAVO_BIN)
  ravo_shell_escaped(${extension} "${datadir}" RAVO_DATADIR)
  ravo_shell_escaped(${extension} "${zsh_completion_dir}" RAVO_ZSH_COMPLETION_DIR)
  configure_file("${RAVO_WRAPPER_SOURCE_DIR}/ravo.${extension}" "${stage_dir}/init.${extension}"
    @ONLY)
  list(APPEND staged "${stage_dir}/init.${extension}")
endforeach()
file(INSTALL DESTINATION "${datadir}/ravo" TYPE FILE FILES ${staged})
file(REMOVE_RECURSE "${stage_dir}")

# Wrappers that earlier installs put at share/ravo/ravo.EXT, where shell-complete writes too,
# are removed, so that a start-up line still naming one fails loudly instead of loading an old
# wrapper or, once shell-complete has replaced it, a completion script that moves nothing. A
# file there that is not such a wrapper (a completion script) is left alone.
foreach(extension IN ITEMS bash zsh fish elv ps1)
  set(old "$ENV{DESTDIR}${datadir}/ravo/ravo.${extension}")
  if(EXISTS "${old}" AND NOT IS_DIRECTORY "${old}" AND NOT IS_SYMLINK "${old}")
    file(STRINGS "${old}" first_line LIMIT_COUNT 1)
    if(first_line MATCHES "^# ravo for [A-Za-z]+: the `ravo` command runs the ravo binary")
      message(STATUS "Removing the old shell function ${old}: load init.${extension} instead")
      file(REMOVE "${old}")
    endif()
  endif()
endforeach()
