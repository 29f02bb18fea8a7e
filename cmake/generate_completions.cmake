# Writes the completion scripts of all five shells with the built binary (cmake -P script).
# Inputs: RAVO (the binary), OUTPUT_DIR, HOME_DIR (a throwaway home directory for the run).
foreach(required RAVO OUTPUT_DIR HOME_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "generate_completions.cmake needs -D${required}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${HOME_DIR}")
file(MAKE_DIRECTORY "${HOME_DIR}" "${OUTPUT_DIR}")

# Shell name and the file that ravo writes for it.
set(shells bash elvish fish powershell zsh)
set(files ravo.bash ravo.elv ravo.fish _ravo.ps1 _ravo)
foreach(shell file IN ZIP_LISTS shells files)
  file(REMOVE "${OUTPUT_DIR}/${file}")
  # Only HOME matters to the binary; SHELL is not consulted when --shell is given.
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=SHELL "HOME=${HOME_DIR}"
      "${RAVO}" shell-complete --shell "${shell}" --dir "${OUTPUT_DIR}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR NOT EXISTS "${OUTPUT_DIR}/${file}")
    message(FATAL_ERROR
      "ravo shell-complete --shell ${shell} did not write ${OUTPUT_DIR}/${file} "
      "(status ${result}):\n${output}")
  endif()
  file(SIZE "${OUTPUT_DIR}/${file}" size)
  if(size EQUAL 0)
    message(FATAL_ERROR "ravo shell-complete --shell ${shell} wrote an empty ${file}")
  endif()
endforeach()
