# busybox's sh, loading the POSIX sh function shell/ravo.sh (its snippets: shared/posix.sh).
# test tiers: wrapper concurrent attack lifecycle man
shell_run=(busybox sh)
shell_drops_nul=1
source "$shell_files_dir/shared/posix.sh"
