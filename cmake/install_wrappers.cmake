# Install step for the shell wrappers (run from cmake_install.cmake): fills in the absolute paths
# of the installed binary and data directory, which only the install step knows, then installs
# the results into share/ravo as init.bash, init.zsh, init.fish, init.elv, init.ps1 and init.sh
# (POSIX sh). Set
# beforehand: RAVO_WRAPPER_SOURCE_DIR, RAVO_WRAPPER_STAGE_DIR, RAVO_INSTALL_BINDIR,
# RAVO_INSTALL_DATADIR, RAVO_ZSH_COMPLETION_DIR.
#
# share/ravo is also where `ravo shell-complete` writes its scripts by default, as ravo.bash,
# _ravo, ravo.fish, ravo.elv and _ravo.ps1; it never writes a name that starts with "init.", in
# any directory, so it cannot replace a wrapper.

include("${CMAKE_CURRENT_LIST_DIR}/install_paths.cmake")

ravo_absolute_install_dir("${RAVO_INSTALL_BINDIR}" bindir)
ravo_absolute_install_dir("${RAVO_INSTALL_DATADIR}" datadir)

# The wrappers hold each path inside single quotes of their shell, so a prefix may hold any
# character once it is escaped for that shell: POSIX shells close, escape and reopen the quotes
# ('\''), fish escapes a quote and a backslash, elvish doubles a quote, and PowerShell doubles a
# quote of any of its four kinds (the curly ones end its strings too).
function(ravo_shell_escaped shell text out)
  if(shell STREQUAL "bash" OR shell STREQUAL "zsh" OR shell STREQUAL "sh")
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
foreach(extension IN ITEMS bash zsh fish elv ps1 sh)
  # The placeholders of shell/ravo.EXT, all inside single quotes there.
  ravo_shell_escaped(${extension} "${bindir}/ravo" RAVO_BIN)
  ravo_shell_escaped(${extension} "${datadir}" RAVO_DATADIR)
  ravo_shell_escaped(${extension} "${zsh_completion_dir}" RAVO_ZSH_COMPLETION_DIR)
  configure_file("${RAVO_WRAPPER_SOURCE_DIR}/ravo.${extension}" "${stage_dir}/init.${extension}"
    @ONLY)
  list(APPEND staged "${stage_dir}/init.${extension}")
endforeach()
file(INSTALL DESTINATION "${datadir}/ravo" TYPE FILE FILES ${staged})
# fish also autoloads the function from its vendor directory on the first call of `ravo`, so
# that fish needs no start-up line: fish looks in share/fish/vendor_functions.d under its own
# prefix, under XDG_DATA_HOME (~/.local/share) and under each directory of XDG_DATA_DIRS.
file(INSTALL "${stage_dir}/init.fish" DESTINATION "${datadir}/fish/vendor_functions.d"
  TYPE FILE RENAME ravo.fish)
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
