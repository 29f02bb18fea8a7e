# ravo for fish: the `ravo` command runs the ravo binary, then moves this shell to the directory
# that the binary travelled to. Load it from ~/.config/fish/config.fish:
#
#   source /usr/local/share/ravo/init.fish
#
# The binary writes each move into a command file as one line, `cd WORD`, where WORD is either a
# bare path or a path in POSIX single quotes with each quote written as '\''. fish quotes
# differently (\' and \\ are escapes inside its single quotes), so the file is never sourced: its
# quoting is undone here and the directory handed to cd as one argument. RAVO_BIN, when set,
# names the binary to run instead of the installed one.
#
# Each shell has a command file of its own, so that shells running ravo at the same moment never
# take each other's move: it lies in a private directory that loading this file makes (in
# $XDG_RUNTIME_DIR, or else in the temporary directory) and that the shell's exit removes, and
# the binary learns its path from RAVO_COMMAND_FILE. The binary replaces the file on every run,
# so a directory, not the file alone, keeps it out of other users' reach.

# Empties the command file and moves the shell to the directory that it named. Fails when the
# file is not a command that ravo writes, or with the status of a failed cd.
function __ravo_apply_command_file --argument-names file
    # read -z stops at a NUL byte, which the file never holds, so it takes all of it.
    read -z -l content <$file
    # Emptied by the shell itself, where removing it would start a process on every move.
    true >$file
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

# Makes this shell's directory for its command file, in $XDG_RUNTIME_DIR when that is set and
# usable, else in the temporary directory. mktemp makes it with mode 0700 under a name that
# nobody can take first.
function __ravo_make_command_dir
    set -l bases
    if test -n "$XDG_RUNTIME_DIR"
        set -a bases $XDG_RUNTIME_DIR
    end
    if test -n "$TMPDIR"
        set -a bases $TMPDIR
    else
        set -a bases /tmp
    end
    for base in $bases
        set -l dir (command mktemp -d -- $base/ravo.XXXXXXXXXX 2>/dev/null)
        if test $status -eq 0 -a -n "$dir"
            if not string match -q '/*' -- $dir
                set dir $PWD/$dir
            end
            set -g __ravo_command_dir $dir
            return 0
        end
    end
    set -g __ravo_command_dir ''
    printf 'ravo: cannot make a directory for the command file in %s: this shell will not move\n' \
        (string join ' or ' -- $bases) >&2
    return 1
end

# Whether this shell's directory is still its own: a cleaner of temporary files may have
# removed it, and someone else may have made one of that name since.
function __ravo_command_dir_ok
    set -q __ravo_command_dir
    and test -n "$__ravo_command_dir" -a -d "$__ravo_command_dir"
    and not test -L "$__ravo_command_dir"
    and test -O "$__ravo_command_dir"
end

function __ravo_remove_command_dir --on-event fish_exit
    if __ravo_command_dir_ok
        command rm -rf -- $__ravo_command_dir
    end
end

function ravo --description 'Name directories and travel between them'
    set -l bin '@RAVO_BIN@'
    if test -n "$RAVO_BIN"
        set bin $RAVO_BIN
    end
    if not __ravo_command_dir_ok; and not __ravo_make_command_dir
        command $bin $argv
        return
    end
    set -l file $__ravo_command_dir/command
    # A move that an interrupted call left is not this call's: help, version and usage errors
    # end before the binary itself would remove it.
    if test -s $file
        true >$file
    end
    set -lx RAVO_COMMAND_FILE $file
    command $bin $argv
    set -l ravo_status $status
    set -e RAVO_COMMAND_FILE
    if test -s $file
        __ravo_apply_command_file $file
        set -l apply_status $status
        # The binary's own failure says more than the failed move.
        if test $ravo_status -eq 0
            set ravo_status $apply_status
        end
    end
    return $ravo_status
end

# Loaded again (a re-read config.fish), the shell keeps the directory that it has.
if not __ravo_command_dir_ok
    __ravo_make_command_dir
end

# Completion for ravo: fish loads it from this directory on the first <Tab> after `ravo`, from
# the first directory in $fish_complete_path that has a ravo.fish. The directory goes before the
# completions that fish generates from manual pages, which would otherwise win wherever this
# prefix is not among fish's own directories, and after the user's own completions.
if test -r '@RAVO_DATADIR@/fish/vendor_completions.d/ravo.fish'
    and not contains -- '@RAVO_DATADIR@/fish/vendor_completions.d' $fish_complete_path
    set -l __ravo_complete_path
    set -l __ravo_placed 0
    for __ravo_entry in $fish_complete_path
        if test $__ravo_placed = 0
            and string match -q -- '*/generated_completions' $__ravo_entry
            set -a __ravo_complete_path '@RAVO_DATADIR@/fish/vendor_completions.d'
            set __ravo_placed 1
        end
        set -a __ravo_complete_path $__ravo_entry
    end
    if test $__ravo_placed = 0
        set -a __ravo_complete_path '@RAVO_DATADIR@/fish/vendor_completions.d'
    end
    set -g fish_complete_path $__ravo_complete_path
end
