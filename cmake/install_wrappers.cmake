# Install step for the shell wrappers (run from cmake_install.cmake): fills in the absolute paths
# of the installed binary and data directory, which only the install step knows, then installs
# the results into share/ravo. Set beforehand: RAVO_WRAPPER_SOURCE_DIR, RAVO_WRAPPER_STAGE_DIR,
# RAVO_INSTALL_BINDIR, RAVO_INSTALL_DATADIR.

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
foreach(wrapper IN ITEMS ravo.bash ravo.zsh ravo.fish ravo.elv ravo.ps1)
  configure_file("${RAVO_WRAPPER_SOURCE_DIR}/${wrapper}" "${stage_dir}/${wrapper}" @ONLY)
  list(APPEND staged "${stage_dir}/${wrapper}")
endforeach()
file(INSTALL DESTINATION "${RAVO_DATADIR}/ravo" TYPE FILE FILES ${staged})
file(REMOVE_RECURSE "${stage_dir}")
