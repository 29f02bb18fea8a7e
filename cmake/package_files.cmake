# Run by cpack after the install step has filled the package's staging tree and before the
# package is made (CPACK_PRE_BUILD_SCRIPTS): adds what a Debian package carries beyond an
# install, and compresses what Debian keeps compressed. Reads CPACK_RAVO_SOURCE_DIR from the
# CPack configuration.

if(NOT DEFINED CPACK_RAVO_SOURCE_DIR OR NOT DEFINED CPACK_TEMPORARY_INSTALL_DIRECTORY)
  message(FATAL_ERROR "package_files.cmake runs from cpack, which sets its variables")
endif()

# With DESTDIR staging the tree holds the installed paths, /usr included.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${root}/bin")
  message(FATAL_ERROR "no installed tree under ${root}")
endif()
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")

# gzip -9n: the best compression, and no name or time stamp inside, so that the same input
# always gives the same package.
function(ravo_gzip source target)
  execute_process(COMMAND gzip -9nc -- "${source}"
    OUTPUT_FILE "${target}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip ${source} failed: ${result}")
  endif()
  file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

file(GLOB pages "${root}/share/man/man*/*.[1-9]")
foreach(page IN LISTS pages)
  ravo_gzip("${page}" "${page}.gz")
  file(REMOVE "${page}")
endforeach()

# Copied, not installed: file(INSTALL) would put DESTDIR, which cpack still sets, in front.
function(ravo_copy source target)
  file(COPY_FILE "${source}" "${target}")
  file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

file(MAKE_DIRECTORY "${doc}" "${root}/share/lintian/overrides")
ravo_copy("${CPACK_RAVO_SOURCE_DIR}/packaging/copyright" "${doc}/copyright")
ravo_gzip("${CPACK_RAVO_SOURCE_DIR}/packaging/changelog" "${doc}/changelog.gz")
ravo_copy("${CPACK_RAVO_SOURCE_DIR}/packaging/lintian-overrides"
  "${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}")
