# ravo for fish: the `ravo` command runs the ravo binary, then moves this shell to the directory
# that the binary travelled to. Load it from ~/.config/fish/config.fish:
#
#   source /usr/local/share/ravo/init.fish
#
# The binary writes each move into ~/.ravocmd as one line, `cd WORD`, where WORD is either a bare
# path or a path in POSIX single quotes with each quote written as '\''. fish quotes differently
# (\' and \\ are escapes inside its single quotes), so the file is never sourced: its quoting is
# undone here and the directory handed to cd as one argument. RAVO_BIN, when set, names the
# binary to run instead of the installed one.

# Removes the command file and moves the shell to the directory that it named. Fails when the
# file is not a command that ravo writes, or with the status of a failed cd.
function __ravo_apply_command_file --argument-names file
    # read -z stops at a NUL byte, which the file never holds, so it takes all of it.
    read -z -l content <$file
    command rm -f -- $file
    set -l target
    if string match -qr '^cd [A-Za-z0-9_@%+=:,./-]+\n\n\z' -- $content
        # A bare word holds no line feed, so trimming them all keeps it whole.
        set target (string sub -s 4 -- $content | string collect)
    else if string match -qr "^cd '(?:[^']|'\\\\'')*'\n\n\z" -- $content
        # Each step's output ends in a line feed that string collect trims, together with any
        # the directory name itself ends in; the "/" after the name keeps those. It names the
        # same directory.
        set -l quoted (string replace -r "(?s)^cd '(.*)'\n\n\z" '$1/' -- $content | string collect)
        set target (string replace -a "'\\''" "'" -- $quoted | string collect)
    else
        printf 'ravo: ignoring an unexpected %s\n' $file >&2
        return 1
    end
    # "./" keeps a relative target relative to the working directory: cd would search CDPATH
    # first.
    if not string match -q '/*' -- $target
        set target ./$target
    end
    set -l previous $PWD
    builtin cd -- $target
    or return
    # Keep `cd -`, prevd and nextd working across the move, as fish's own cd does.
    if test "$PWD" != "$previous"
        set -g -a dirprev $previous
        set -e -g dirnext
        set -g __fish_cd_direction prev
    end
    return 0
end

function ravo --description 'Name directories and travel between them'
    set -l bin '@RAVO_BIN@'
    if test -n "$RAVO_BIN"
        set bin $RAVO_BIN
    end
    set -l file ~/.ravocmd
    # A file left by an earlier run is not this run's move: help, version and usage errors end
    # before the binary itself would remove it.
    if test -f $file
        command rm -f -- $file
    end
    command $bin $argv
    set -l ravo_status $status
    if test -f $file
        __ravo_apply_command_file $file
        set -l apply_status $status
        # The binary's own failure says more than the failed move.
        if test $ravo_status -eq 0
            set ravo_status $apply_status
        end
    end
    return $ravo_status
end

# Completion for ravo: fish loads it from this directory on the first <Tab> after `ravo`.
if test -r '@RAVO_DATADIR@/fish/vendor_completions.d/ravo.fish'
    and not contains -- '@RAVO_DATADIR@/fish/vendor_completions.d' $fish_complete_path
    set -g -a fish_complete_path '@RAVO_DATADIR@/fish/vendor_completions.d'
end
