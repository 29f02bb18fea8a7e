# Last install step (run from cmake_install.cmake): records the destination (DESTDIR and prefix)
# beside the install's manifest, in install_prefix.txt, or install_prefix_COMPONENT.txt when the
# manifest is install_manifest_COMPONENT.txt (as for cpack), so that the uninstall removes only
# files under it. Set beforehand: RAVO_BUILD_DIR.
if(NOT DEFINED RAVO_BUILD_DIR)
  message(FATAL_ERROR "install_record.cmake needs RAVO_BUILD_DIR")
endif()
if(CMAKE_INSTALL_COMPONENT)
  set(record "${RAVO_BUILD_DIR}/install_prefix_${CMAKE_INSTALL_COMPONENT}.txt")
else()
  set(record "${RAVO_BUILD_DIR}/install_prefix.txt")
endif()
file(WRITE "${record}" "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}\n")
