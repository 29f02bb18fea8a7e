# The shell function that a test loads, sourced by the test scripts (bash): shell/ravo.EXT as it
# is, or, for a shell whose function names its own installed path (tcsh) or needs its completion
# (nushell), the function as an install writes it, made by the build's ravo_shell_files beside
# the binary.

# function_file WRAPPER RAVO_BINARY DIR [NAMED_BINARY]: prints the file to load; an installed one
# goes into DIR and names NAMED_BINARY (by default RAVO_BINARY) as the installed binary.
function_file() {
  local wrapper=$1 binary=$2 dir=$3 named=${4:-$2}
  case $wrapper in
    *.tcsh | *.nu)
      mkdir -p "$dir/share/ravo"
      "$(dirname "$binary")/ravo_shell_files" functions "$dir/share/ravo" "$named" \
        "$dir/share" "$dir/share/zsh" "" >/dev/null || return 1
      chmod -R a+rX "$dir/share"
      printf '%s\n' "$dir/share/ravo/init.${wrapper##*.}"
      ;;
    *) printf '%s\n' "$wrapper" ;;
  esac
}
