# dash, loading the POSIX sh function shell/ravo.sh (its snippets: shared/posix.sh).
# test tiers: wrapper concurrent attack lifecycle man init_header
shell_run=(dash)
shell_drops_nul=1
source "$shell_files_dir/shared/posix.sh"
