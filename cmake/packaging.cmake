# Shell integration, install layout and the Debian package: the shell wrappers, the completion
# scripts and the manual page. The manual page is generated from the grammar at build time; the
# wrappers and the completion scripts at install time, when the binary's installed path is known.

include(GNUInstallDirs)

# The completion scripts are written at install time (cmake/generate_completions.cmake), by a
# small program that links the core library, since they name the binary where the install puts
# it.
add_executable(ravo_shell_files tools/shell_files.cpp)
target_link_libraries(ravo_shell_files PRIVATE ravo_core ravo_warnings)

# The manual page, written from the grammar by a small program that links the core library.
add_executable(ravo_manpage tools/manpage.cpp)
target_link_libraries(ravo_manpage PRIVATE ravo_core ravo_warnings)
set(RAVO_MANPAGE "${CMAKE_CURRENT_BINARY_DIR}/man/ravo.1")
add_custom_command(
  OUTPUT "${RAVO_MANPAGE}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/man"
  COMMAND ravo_manpage "${RAVO_MANPAGE}"
  DEPENDS ravo_manpage
  COMMENT "Generating the manual page ravo(1)"
  VERBATIM)
add_custom_target(ravo_man ALL DEPENDS "${RAVO_MANPAGE}")

# What the install needs built, and nothing else (the build preset "program" builds this).
add_custom_target(ravo_installed)
add_dependencies(ravo_installed ravo ravo_man ravo_shell_files)

# Every file is installed by the install-step scripts in cmake/, with coreutils' install rather
# than install(TARGETS) and install(FILES): CMake's own file(INSTALL) turns a backslash in the
# prefix into a slash and fails. The binary and the manual page come first.
find_program(RAVO_INSTALL_PROGRAM install REQUIRED)
install(CODE "
  set(RAVO_INSTALL_PROGRAM \"${RAVO_INSTALL_PROGRAM}\")
  set(RAVO_BINARY \"$<TARGET_FILE:ravo>\")
  set(RAVO_MANPAGE \"${RAVO_MANPAGE}\")
  set(RAVO_STRIP \"${CMAKE_STRIP}\")
  set(RAVO_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(RAVO_INSTALL_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
  set(RAVO_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
")
install(SCRIPT "${CMAKE_CURRENT_SOURCE_DIR}/cmake/install_program.cmake")
# Where each script goes comes from the shell table; some places depend on the prefix (zsh's,
# for an install into /usr), so the choice is made when the install runs, since
# `cmake --install --prefix` sets the prefix only then. The wrappers name the same directories.
install(CODE "
  set(RAVO_SHELL_FILES \"$<TARGET_FILE:ravo_shell_files>\")
  set(RAVO_COMPLETION_STAGE_DIR \"${CMAKE_CURRENT_BINARY_DIR}/completion-stage\")
")
install(SCRIPT "${CMAKE_CURRENT_SOURCE_DIR}/cmake/generate_completions.cmake")

# The wrappers name the installed binary by its absolute path, which is only known once the
# install prefix is (cmake --install --prefix, or the package's prefix): they are filled in by
# the install step itself.
install(CODE "
  set(RAVO_WRAPPER_STAGE_DIR \"${CMAKE_CURRENT_BINARY_DIR}/shell-stage\")
")
install(SCRIPT "${CMAKE_CURRENT_SOURCE_DIR}/cmake/install_wrappers.cmake")
# Last: where this install went, for the uninstall.
install(CODE "set(RAVO_BUILD_DIR \"${CMAKE_CURRENT_BINARY_DIR}\")")
install(SCRIPT "${CMAKE_CURRENT_SOURCE_DIR}/cmake/install_record.cmake")

# `cmake --build BUILD_DIR --target uninstall` removes what `cmake --install` last installed
# from this build directory, as its manifest lists it, under the prefix it installed to, and the
# directories that the installs there created, once they are empty.
add_custom_target(uninstall
  COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/cmake/uninstall.sh"
    "${CMAKE_CURRENT_BINARY_DIR}/install_manifest.txt"
    "${CMAKE_CURRENT_BINARY_DIR}/install_prefix.txt"
    "${CMAKE_CURRENT_BINARY_DIR}/install_directories.txt"
  COMMENT "Removing the installed files listed in install_manifest.txt"
  VERBATIM)

# Debian package: cpack -G DEB in the build directory. libstdc++ and libgcc are linked
# statically in release builds, so the C library is the one dependency.
set(CPACK_PACKAGE_NAME ravo)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "ravo developers")
set(CPACK_PACKAGE_CONTACT "ravo developers <ravo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "move your shell between directories by name")
# Wrapped as Debian asks, at most 80 columns a line.
set(CPACK_PACKAGE_DESCRIPTION "ravo gives directories short names, marks a directory to come back to,
and keeps a stack of directories; it prints them or moves the shell there.
Shell functions for bash, zsh, fish, elvish, PowerShell and POSIX sh,
completions and a manual page are included.")
# With DESTDIR staging, the install step sees the package's own prefix, which the wrappers must
# name, rather than a prefix inside the staging directory.
set(CPACK_SET_DESTDIR ON)
# cpack runs the install step in this build directory, which writes the list of installed files
# there. Named after the component, its list goes to install_manifest_Unspecified.txt and leaves
# install_manifest.txt, what `cmake --install` last installed, for the uninstall target.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_CURRENT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# The copyright file, the changelog, the compressed manual page and the lintian override, added
# to the staged tree (packaging/ holds the sources).
set(CPACK_RAVO_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_SOURCE_DIR}/cmake/package_files.cmake")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps works out the C library version that the binary needs, as "libc6 (>= 2.36)".
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_GENERATOR DEB)
include(CPack)
