# What the install-step scripts share (included by them at install time).

# An install directory as an absolute path under the prefix (DESTDIR is added by file(INSTALL)).
function(ravo_absolute_install_dir dir out)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
