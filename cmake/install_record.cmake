# Last install step (run from cmake_install.cmake): records, beside the install's manifest, the
# destination (DESTDIR and prefix) in install_prefix.txt, so that the uninstall removes only
# files under it, and the directories that ravo's installs into that destination created, one a
# line, each after its parent, in install_directories.txt, so that the uninstall removes those
# that it leaves empty. With a component (as for cpack, whose manifest is
# install_manifest_COMPONENT.txt) the records are install_prefix_COMPONENT.txt and
# install_directories_COMPONENT.txt. Set beforehand: RAVO_BUILD_DIR; RAVO_CREATED_DIRECTORIES
# comes from ravo_install_file.
if(NOT DEFINED RAVO_BUILD_DIR)
  message(FATAL_ERROR "install_record.cmake needs RAVO_BUILD_DIR")
endif()
if(CMAKE_INSTALL_COMPONENT)
  set(suffix "_${CMAKE_INSTALL_COMPONENT}")
else()
  set(suffix "")
endif()
set(record "${RAVO_BUILD_DIR}/install_prefix${suffix}.txt")
set(directories_record "${RAVO_BUILD_DIR}/install_directories${suffix}.txt")
set(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

# An earlier install into the same destination created the directories that this one found in
# place: those that are still there stay on the list.
set(directories "")
if(EXISTS "${record}" AND EXISTS "${directories_record}")
  file(STRINGS "${record}" earlier_destination LIMIT_COUNT 1)
  if(earlier_destination STREQUAL destination)
    file(STRINGS "${directories_record}" earlier)
    foreach(directory IN LISTS earlier)
      list(FIND RAVO_CREATED_DIRECTORIES "${directory}" created_now)
      if(IS_DIRECTORY "${directory}" AND created_now EQUAL -1)
        list(APPEND directories "${directory}")
      endif()
    endforeach()
  endif()
endif()
list(APPEND directories ${RAVO_CREATED_DIRECTORIES})

file(WRITE "${record}" "${destination}\n")
list(JOIN directories "\n" lines)
if(NOT lines STREQUAL "")
  string(APPEND lines "\n")
endif()
file(WRITE "${directories_record}" "${lines}")
