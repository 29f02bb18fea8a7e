# ravo for elvish: the `ravo` command runs the ravo binary, then moves this shell to the directory
# that the binary travelled to. Load it from ~/.config/elvish/rc.elv:
#
#   eval (slurp < /usr/local/share/ravo/init.elv)
#
# The binary writes each move into a command file as one line, `cd WORD`, where WORD is either a
# bare path or a path in POSIX single quotes with each quote written as '\''. elvish quotes
# differently ('' inside single quotes), so the file is never evaluated: its quoting is undone
# here and the directory handed to cd as one argument. RAVO_BIN, when set, names the binary to
# run instead of the installed one.
#
# Each shell has a command file of its own, so that shells running ravo at the same moment never
# take each other's move: it lies in a private directory that loading this file makes (in
# $XDG_RUNTIME_DIR, or else in the temporary directory) and that goes when the shell ends, and
# the binary learns its path from RAVO_COMMAND_FILE. The binary replaces the file on every run,
# so a directory, not the file alone, keeps it out of other users' reach.

use file
use path
use re
use str

# The builtin cd, looked up in an empty namespace where a user's own `fn cd` cannot shadow it.
var builtin-cd~ = (eval 'put $cd~' &ns=(ns [&]))

# The directory named by the content of a command file; fails when it is not a command that
# ravo writes.
fn command-file-target {|content|
  var word = ''
  if (re:match '^cd [A-Za-z0-9_@%+=:,./-]+\n\n\z' $content) {
    set word = $content[3..-2]
  } elif (re:match '^cd ''(?:[^'']|''\\'''')*''\n\n\z' $content) {
    # Inside the quotes a quote only appears as the four characters '\''.
    set word = (str:replace "'\\''" "'" $content[4..-3])
  } else {
    fail 'ravo: ignoring an unexpected command file'
  }
  # "./" keeps a relative target relative to the working directory.
  if (str:has-prefix $word /) {
    put $word
  } else {
    put ./$word
  }
}

# Empties the command file and moves the shell to the directory that it named.
fn apply-command-file {|file|
  var content = (slurp < $file)
  # Emptied by the shell itself, where removing it would start a process on every move.
  nop > $file
  builtin-cd (command-file-target $content)
}

# This shell's directory for its command file, and the pipe whose far end a watcher waits on.
var command-dir = ''
var watch = $nil

# Makes the directory, in $XDG_RUNTIME_DIR when that is set and usable, else in the temporary
# directory (mode 0700, under a name that nobody can take first). elvish runs nothing when it
# exits, so a watcher, a shell started here with the read end of a pipe that only this shell
# holds, removes the directory once the pipe closes, which happens however this shell ends.
fn make-command-dir {
  var bases = [(if (not-eq $E:XDG_RUNTIME_DIR '') { put $E:XDG_RUNTIME_DIR }) (
      if (not-eq $E:TMPDIR '') { put $E:TMPDIR } else { put /tmp })]
  set command-dir = ''
  for base $bases {
    if (eq $command-dir '') {
      try {
        set command-dir = (path:abs (path:temp-dir &dir=$base 'ravo.*'))
      } catch {
        nop
      }
    }
  }
  if (eq $command-dir '') {
    echo 'ravo: cannot make a directory for the command file in '(str:join ' or ' $bases)': this shell will not move' >&2
    return
  }
  # The watcher of a directory made earlier goes, and with it what remains of that directory.
  if (not-eq $watch $nil) {
    file:close $watch[w]
    file:close $watch[r]
  }
  set watch = (file:pipe)
  # The watcher ignores the terminal's signals, which reach it as part of this shell's group,
  # and holds no directory but the root.
  e:sh -c 'cd /; trap "" HUP INT QUIT TSTP; read -r _; if [ -d "$1" ] && [ ! -L "$1" ] && [ -O "$1" ]; then rm -rf -- "$1"; fi' ^
      ravo-watcher $command-dir < $watch[r] > /dev/null 2>&1 &
}

# Whether this shell's directory is still there: a cleaner of temporary files may have removed
# it.
fn command-dir-ok {
  and (not-eq $command-dir '') (path:is-dir &follow-symlink=$false $command-dir)
}

fn ravo {|@args|
  var bin = '@RAVO_BIN@'
  if (not-eq $E:RAVO_BIN '') {
    set bin = $E:RAVO_BIN
  }
  if (not (command-dir-ok)) {
    make-command-dir
  }
  if (not (command-dir-ok)) {
    (external $bin) $@args
    return
  }
  var file = (path:join $command-dir command)
  # A move that an interrupted call left is not this call's: help, version and usage errors end
  # before the binary itself would remove it.
  if (and (path:is-regular $file) (not-eq (slurp < $file) '')) {
    nop > $file
  }
  # A failing binary raises its exception once the command file has been applied, so the
  # caller sees the binary's exit status.
  try {
    tmp E:RAVO_COMMAND_FILE = $file
    (external $bin) $@args
  } finally {
    if (and (path:is-regular $file) (not-eq (slurp < $file) '')) {
      apply-command-file $file
    }
  }
}

make-command-dir

# In the interactive shell (rc.elv), `ravo` joins the REPL's namespace and gets its completion;
# code evaluated elsewhere takes ravo~ from this file's namespace.
if (bool ?(eval 'nop $edit:add-var~' &ns=(ns [&]))) {
  edit:add-var ravo~ $ravo~
  var completion = '@RAVO_DATADIR@/ravo/completions/ravo.elv'
  if (path:is-regular $completion) {
    eval (slurp < $completion)
  }
}
