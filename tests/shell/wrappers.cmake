# Tests of the shell integration: the wrappers in real shells (alone, two at once, and with no
# HOME), the installed layout with the README's start-up lines, the PowerShell wrapper's static
# checks and the manual page's lint.
# Included from cmake/packaging.cmake when the tests are built. A test whose shell or tool is
# missing reports status 125 and counts as skipped.

find_program(RAVO_BASH bash REQUIRED)

# The wrapper of each shell, by the file name extension it has in shell/.
set(extension_bash bash)
set(extension_zsh zsh)
set(extension_fish fish)
set(extension_elvish elv)

# About 700 runs of the binary per shell: they test the wrappers, not the binary, and under the
# sanitizers each run costs ten times as much, so the sanitizer build leaves them to the others.
if(NOT RAVO_SANITIZE)
  foreach(shell IN ITEMS bash zsh fish elvish)
    add_test(NAME shell.wrapper.${shell}
      COMMAND "${RAVO_BASH}" "${CMAKE_CURRENT_SOURCE_DIR}/tests/shell/wrapper_test.sh"
        ${shell} $<TARGET_FILE:ravo> "${CMAKE_CURRENT_SOURCE_DIR}")
    set_tests_properties(shell.wrapper.${shell} PROPERTIES SKIP_RETURN_CODE 125 TIMEOUT 600)
    # Two shells travelling 150 times each at the same moment: every run must land in its own
    # shell's target.
    add_test(NAME shell.concurrent.${shell}
      COMMAND "${RAVO_BASH}" "${CMAKE_CURRENT_SOURCE_DIR}/tests/shell/concurrent_test.sh"
        ${shell} $<TARGET_FILE:ravo> "${CMAKE_CURRENT_SOURCE_DIR}/shell/ravo.${extension_${shell}}")
    set_tests_properties(shell.concurrent.${shell} PROPERTIES SKIP_RETURN_CODE 125 TIMEOUT 120)
  endforeach()
endif()

# With HOME empty or unset the binary finds the home in the account database; the shell must
# still apply the move that it wrote.
foreach(shell IN ITEMS bash zsh fish elvish)
  add_test(NAME shell.empty_home.${shell}
    COMMAND "${RAVO_BASH}" "${CMAKE_CURRENT_SOURCE_DIR}/tests/shell/empty_home_test.sh"
      ${shell} $<TARGET_FILE:ravo> "${CMAKE_CURRENT_SOURCE_DIR}")
  set_tests_properties(shell.empty_home.${shell} PROPERTIES SKIP_RETURN_CODE 125 TIMEOUT 60)
endforeach()

# Installs the whole build, so it needs every generated file in place.
add_test(NAME shell.install_and_readme
  COMMAND "${RAVO_BASH}" "${CMAKE_CURRENT_SOURCE_DIR}/tests/shell/install_test.sh"
    "${CMAKE_CURRENT_BINARY_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
set_tests_properties(shell.install_and_readme PROPERTIES SKIP_RETURN_CODE 125 TIMEOUT 300)

add_test(NAME shell.wrapper.powershell_static
  COMMAND "${RAVO_BASH}" "${CMAKE_CURRENT_SOURCE_DIR}/tests/shell/powershell_static_test.sh"
    "${CMAKE_CURRENT_SOURCE_DIR}/shell/ravo.ps1")

add_test(NAME manpage.lint
  COMMAND "${RAVO_BASH}" "${CMAKE_CURRENT_SOURCE_DIR}/tests/shell/manpage_lint.sh" "${RAVO_MANPAGE}")
set_tests_properties(manpage.lint PROPERTIES SKIP_RETURN_CODE 125)
