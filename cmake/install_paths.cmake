# What the install-step scripts share (included by them at install time): where things go, and
# how a file is put there. Set beforehand: RAVO_INSTALL_PROGRAM (coreutils' install).

# An install directory as an absolute path under the prefix (DESTDIR is added by
# ravo_install_file).
function(ravo_absolute_install_dir dir out)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

# Installs the file `source` as `dir`/`name`, `dir` being an absolute directory that DESTDIR goes
# in front of, with the permission bits `mode` (such as 644), creating the directories that are
# missing (mode 755), and lists it in the install's manifest and the directories it created, each
# after its parent, in RAVO_CREATED_DIRECTORIES (which install_record.cmake writes down for the
# uninstall). coreutils' install takes the path as it is, where file(INSTALL) would turn a
# backslash in it into a slash, and replaces whatever is at the name: a link there is not written
# through, nor a pipe opened.
function(ravo_install_file source dir name mode)
  set(target "$ENV{DESTDIR}${dir}/${name}")
  set(missing "")
  set(ancestor "$ENV{DESTDIR}${dir}")
  while(NOT ancestor STREQUAL "" AND NOT IS_DIRECTORY "${ancestor}" AND NOT EXISTS "${ancestor}")
    list(PREPEND missing "${ancestor}")
    string(REGEX REPLACE "/[^/]*$" "" ancestor "${ancestor}")
  endwhile()
  message(STATUS "Installing: ${target}")
  execute_process(
    COMMAND "${RAVO_INSTALL_PROGRAM}" -p -D -T -m "${mode}" -- "${source}" "${target}"
    RESULT_VARIABLE result
    ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Cannot install ${target}:\n${errors}")
  endif()
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
  list(APPEND RAVO_CREATED_DIRECTORIES ${missing})
  set(RAVO_CREATED_DIRECTORIES "${RAVO_CREATED_DIRECTORIES}" PARENT_SCOPE)
endfunction()
