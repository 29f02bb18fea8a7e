# ravo for tcsh: the `ravo` command runs the ravo binary, then moves this shell to the directory
# that the binary travelled to. Load it from ~/.tcshrc:
#
#   @RAVO_LOAD_LINE@
#
# tcsh can hand a command no descriptor but 0, 1 and 2, so the move is no line to read: with
# RAVO_MOVE_LINK, for the binary alone, the binary makes a symbolic link to the directory, in a
# directory of this shell's own that it makes in the home directory (~/.ravo-move.HOST.PID), and
# only after checking that no other user can change that directory or any above it. The shell
# changes to the directory through the link (with `symlinks` set to chase for that cd, so that
# $cwd names the directory itself, as it would after cd with that name, however many line feeds,
# quotes or other characters it holds), then removes the link's directory. Nothing is read back
# as code. A call that does not travel makes nothing and starts no other process; loading this
# file starts none. chdir, and a backslash before rm, keep the user's aliases of cd and rm out.
# RAVO_BIN, when set, names the binary to run instead of the installed one.
#
# `ravo` is an alias that sources this file again to run the call, with the word "ravo" and then
# the call's arguments as the file's argv (tcsh has no functions; a redirection of the call then
# applies to that source, and a call without arguments cannot see the shell's own argv). The
# alias names no history (no \!*), which tcsh takes from another line inside a loop typed at the
# prompt: tcsh appends the arguments itself.

if ( $?__ravo_calling ) then
    unset __ravo_calling
    shift
    set __ravo_bin = $__ravo_installed_bin:q
    if ( $?RAVO_BIN ) then
        if ( $%RAVO_BIN > 0 ) set __ravo_bin = $RAVO_BIN:q
    endif
    set __ravo_dir = "${home}/.ravo-move.${HOST}.$$"
    set __ravo_link = "${__ravo_dir}/to"
    /usr/bin/env "RAVO_MOVE_LINK=${__ravo_link}" $__ravo_bin:q $argv:q
    set __ravo_status = $status
    # Only a link that the binary made in this call, in the directory of this user's own that it
    # checked: a failed call may have found something of another user's there.
    set __ravo_own = 0
    if ( -d "$__ravo_dir" && ! -l "$__ravo_dir" ) then
        if ( -o "$__ravo_dir" ) set __ravo_own = 1
    endif
    if ( $__ravo_status == 0 && $__ravo_own && -l "$__ravo_link" ) then
        # A failed cd would end this file before the link's directory is removed.
        if ( -d "$__ravo_link" && -x "$__ravo_link" ) then
            if ( $?symlinks ) then
                set __ravo_symlinks = $symlinks:q
                set symlinks = chase
                chdir "$__ravo_link"
                set symlinks = $__ravo_symlinks:q
                unset __ravo_symlinks
            else
                set symlinks = chase
                chdir "$__ravo_link"
                unset symlinks
            endif
        else
            echo "ravo: not moving: the directory that $__ravo_bin:q chose is gone" >& /dev/stderr
            # The binary's own failure says more.
            if ( $__ravo_status == 0 ) set __ravo_status = 1
        endif
    endif
    if ( $__ravo_own ) \rm -rf -- "$__ravo_dir"
else
    # The installed binary; the install step fills in its path.
    set __ravo_installed_bin = '@RAVO_BIN@'
    set __ravo_status = 0

# @RAVO_INSTALL_PART@
    # What an install adds to the function: the alias, which names this file where the install
    # put it, the completion, written for the installed binary, and the manual page.
    set __ravo_self = '@RAVO_DATADIR@/ravo/init.tcsh'
    alias ravo 'set __ravo_calling; source $__ravo_self:q ravo'

# @RAVO_COMPLETION@

    # man looks for pages beside the directories of PATH, which need not hold this install's
    # bin: the manual page's directory goes first in MANPATH, whose empty last entry keeps man's
    # own search path after it.
    if ( -d '@RAVO_MANDIR@' ) then
        if ( ! $?MANPATH ) then
            setenv MANPATH '@RAVO_MANDIR@':
        else if ( ":${MANPATH}:" !~ *:'@RAVO_MANDIR@':* ) then
            setenv MANPATH '@RAVO_MANDIR@':"${MANPATH}"
        endif
    endif
endif
# The call's status: the binary's, or the failure to move; 0 after loading. (An if block ends
# with 0.)
set status = $__ravo_status
