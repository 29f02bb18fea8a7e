# ksh, loading the POSIX sh function shell/ravo.sh (its snippets: shared/posix.sh).
# test tiers: wrapper concurrent attack lifecycle man
shell_run=(ksh)
shell_drops_nul=0
source "$shell_files_dir/shared/posix.sh"
