# ravo for nushell: the `ravo` command runs the ravo binary, then moves this shell to the
# directory that the binary travelled to. Load it from config.nu:
#
#   @RAVO_LOAD_LINE@
#
# nushell can hand a command no descriptor but 0, 1 and 2, so the move is no line to read: with
# RAVO_MOVE_LINK, for the binary alone, the binary makes a symbolic link to the directory, in a
# directory of this call's own that it makes in the home directory (~/.ravo-move.RANDOM), and
# only after checking that no other user can change that directory or any above it. The shell
# changes to the directory through the link (cd -P: $env.PWD names the directory itself,
# symbolic links resolved), then removes the link's directory; nothing is read back as code, and
# no other process is started. RAVO_BIN, when set, names the binary to run instead of the
# installed one. Every argument and flag goes to the binary as it is; its exit status becomes
# $env.LAST_EXIT_CODE.

# Name directories and travel between them.
def --env --wrapped ravo [...args: string@__ravo_complete] {
    # The installed binary; the install step fills in its path.
    let installed = "@RAVO_BIN@"
    let bin = if ($env.RAVO_BIN? | default "" | is-empty) { $installed } else { $env.RAVO_BIN }
    if (which $bin | is-empty) {
        print -e $"ravo: cannot run ($bin): no such command"
        $env.LAST_EXIT_CODE = 127
        return ""
    }
    let dir = ($nu.home-path | path join $".ravo-move.(random chars --length 16)")
    let link = ($dir | path join "to")
    $env.LAST_EXIT_CODE = 0
    # The binary's output goes where the call's goes; its failure is its exit code.
    try { with-env {RAVO_MOVE_LINK: $link} { ^$bin ...$args } } catch { }
    mut status = $env.LAST_EXIT_CODE
    # Only the directory the binary made: its own, not a link, writable by nobody else.
    let own = (($dir | path type) == "dir") and ((ls -lD $dir | get 0.mode) == "rwx------")
    if $status == 0 and $own and (($link | path type) == "symlink") {
        let moved = if (($link | path expand) | path type) == "dir" {
            try { cd -P $link; true } catch {|error| print -e $"ravo: ($error.msg)"; false }
        } else {
            print -e $"ravo: not moving: the directory that ($bin) chose is gone"
            false
        }
        if not $moved {
            $status = 1
        }
    }
    if $own {
        rm --permanent --recursive $dir
    }
    $env.LAST_EXIT_CODE = $status
    # Something a redirection of the call can write: the binary's output went there already.
    ""
}

# @RAVO_INSTALL_PART@
# What an install adds to the function: the completion, written for the installed binary, and
# the manual page that it put in place.

# @RAVO_COMPLETION@

# man looks for pages beside the directories of PATH, which need not hold this install's bin: the
# manual page's directory goes first in MANPATH, whose empty last entry keeps man's own search
# path after it.
export-env {
    let mandir = "@RAVO_MANDIR@"
    if ($mandir | is-not-empty) and ($mandir | path type) == "dir" {
        let current = ($env.MANPATH? | default "")
        if ($current | is-empty) {
            $env.MANPATH = $"($mandir):"
        } else if not ($current | split row ":" | any {|entry| $entry == $mandir }) {
            $env.MANPATH = $"($mandir):($current)"
        }
    }
}
