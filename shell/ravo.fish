# ravo for fish: the `ravo` command runs the ravo binary, then moves this shell to the directory
# that the binary travelled to. Load it from ~/.config/fish/config.fish:
#
#   @RAVO_LOAD_LINE@
#
# The binary hands each move over as one line, `cd WORD`, and an empty line, where WORD is either
# a bare path or a path in POSIX single quotes with each quote written as '\''. fish quotes
# differently (\' and \\ are escapes inside its single quotes), so the move is never run: its
# quoting is undone here and the directory handed to cd as one argument. The move comes through
# a pipe, never a file: RAVO_COMMAND_FILE=/dev/fd/3, for the binary alone, has it written to
# descriptor 3, which `3>|` pipes into this shell's `read`, while the binary's own output goes to
# the function's standard output. With nothing on disk, no other user can replace, plant or read
# anything on the way, shells never take each other's move, nothing is left behind however the
# shell ends, and loading this file starts no process. RAVO_BIN, when set, names the binary to
# run instead of the installed one.

# Prints the directory that the move $argv[1] names. Fails when it is not a move that ravo
# writes.
function __ravo_move_target --argument-names move
    set -l target
    if string match -qr '^cd [A-Za-z0-9_@%+=:,./-]+\n\n\z' -- $move
        # A bare word holds no line feed, so trimming them all keeps it whole.
        set target (string sub -s 4 -- $move | string collect)
    else if string match -qr "^cd '(?:[^']|'\\\\'')+'\n\n\z" -- $move
        # Each step's output ends in a line feed that string collect trims, together with any
        # the directory name itself ends in; the "/" after the name keeps those. It names the
        # same directory.
        set -l quoted (string replace -r "(?s)^cd '(.*)'\n\n\z" '$1/' -- $move | string collect)
        set target (string replace -a "'\\''" "'" -- $quoted | string collect)
    else
        return 1
    end
    # "./" keeps a relative target relative to the working directory: cd would search CDPATH
    # first.
    if not string match -q '/*' -- $target
        set target ./$target
    end
    printf '%s' $target
end

function ravo --description 'Name directories and travel between them'
    set -l bin '@RAVO_BIN@'
    if test -n "$RAVO_BIN"
        set bin $RAVO_BIN
    end
    set -l move
    set -l read_status 1
    set -l rest
    # read -z takes everything up to a NUL byte, which no move holds; a second read finds what
    # follows one.
    RAVO_COMMAND_FILE=/dev/fd/3 command $bin $argv 3>| begin
        read -z move
        set read_status $status
        read -z rest
    end
    set -l ravo_status $pipestatus[1]
    if test $read_status -ne 0
        return $ravo_status
    end
    set -l target
    if test -z "$rest"
        set target (__ravo_move_target $move | string collect)
    end
    if test -z "$target"
        printf 'ravo: not moving: %s handed over no move that ravo writes\n' $bin >&2
        # The binary's own failure says more than the refused move.
        if test $ravo_status -eq 0
            return 1
        end
        return $ravo_status
    end
    set -l previous $PWD
    builtin cd -- $target
    set -l cd_status $status
    if test $cd_status -eq 0 -a "$PWD" != "$previous"
        # Keep `cd -`, prevd and nextd working across the move, as fish's own cd does.
        set -g -a dirprev $previous
        set -e -g dirnext
        set -g __fish_cd_direction prev
    end
    if test $ravo_status -eq 0
        return $cd_status
    end
    return $ravo_status
end

# Puts the directory $argv[1], which holds a ravo.fish completion, into $fish_complete_path: fish
# loads the completion of ravo on the first <Tab> after `ravo`, from the first directory there
# that has a ravo.fish. The directory goes before the completions that fish generates from manual
# pages, which would otherwise win, and after the user's own completions. Nothing changes when a
# ravo.fish already comes before the generated ones.
function __ravo_complete_from --argument-names dir
    test -r $dir/ravo.fish; or return 0
    contains -- $dir $fish_complete_path; and return 0
    set -l complete_path
    set -l placed 0
    for entry in $fish_complete_path
        if test $placed = 0
            if string match -q -- '*/generated_completions' $entry
                set -a complete_path $dir
                set placed 1
            else if test -r $entry/ravo.fish
                return 0
            end
        end
        set -a complete_path $entry
    end
    if test $placed = 0
        set -a complete_path $dir
    end
    set -g fish_complete_path $complete_path
end

# @RAVO_INSTALL_PART@
# What an install adds to the function: the completion and the manual page that it put in place.
# The script that `ravo shell-complete` writes holds its own completion here instead.

__ravo_complete_from '@RAVO_DATADIR@/fish/vendor_completions.d'

# man looks for pages beside the directories of PATH, which need not hold this install's bin: the
# manual page's directory goes first in MANPATH, whose empty last entry keeps man's own search
# path after it (fish joins a list that ends in '' with a trailing colon). `set` leaves $status
# as it was, so that loading this file ends with 0.
if test -d '@RAVO_MANDIR@'
    and not contains -- '@RAVO_MANDIR@' $MANPATH
    if not set -q MANPATH
        set -gx MANPATH ''
    end
    set -gx MANPATH '@RAVO_MANDIR@' $MANPATH
end
