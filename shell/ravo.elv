# ravo for elvish: the `ravo` command runs the ravo binary, then moves this shell to the directory
# that the binary travelled to. Load it from ~/.config/elvish/rc.elv:
#
#   @RAVO_LOAD_LINE@
#
# The binary hands each move over as one line, `cd WORD`, and an empty line, where WORD is either
# a bare path or a path in POSIX single quotes with each quote written as '\''. elvish quotes
# differently ('' inside single quotes), so the move is never evaluated: its quoting is undone
# here and the directory handed to cd as one argument. The move comes through a pipe, never a
# file: RAVO_COMMAND_FILE=/dev/fd/3, for the binary alone, has it written to descriptor 3, the
# write end of a pipe that this shell reads, while the binary's own output goes to the function's
# standard output. With nothing on disk, no other user can replace, plant or read anything on the
# way, shells never take each other's move, nothing is left behind however the shell ends, and
# loading this file starts no process. RAVO_BIN, when set, names the binary to run instead of
# the installed one.

use file
use path
use re
use str

# The builtin cd, looked up in an empty namespace where a user's own `fn cd` cannot shadow it.
var builtin-cd~ = (eval 'put $cd~' &ns=(ns [&]))

# The directory named by a move; fails when it is not a move that ravo writes.
fn move-target {|move|
  var word = ''
  if (str:contains $move "\x00") {
    fail 'ravo: not moving: the binary handed over no move that ravo writes'
  } elif (re:match '^cd [A-Za-z0-9_@%+=:,./-]+\n\n\z' $move) {
    set word = $move[3..-2]
  } elif (re:match '^cd ''(?:[^'']|''\\'''')+''\n\n\z' $move) {
    # Inside the quotes a quote only appears as the four characters '\''.
    set word = (str:replace "'\\''" "'" $move[4..-3])
  } else {
    fail 'ravo: not moving: the binary handed over no move that ravo writes'
  }
  # "./" keeps a relative target relative to the working directory.
  if (str:has-prefix $word /) {
    put $word
  } else {
    put ./$word
  }
}

fn ravo {|@args|
  var bin = '@RAVO_BIN@'
  if (not-eq $E:RAVO_BIN '') {
    set bin = $E:RAVO_BIN
  }
  var pipe = (file:pipe)
  var failure = $nil
  var move = ''
  # The pipe is read while the binary writes, so that a long move never fills it and stalls the
  # binary; the reading ends once the binary has gone and this shell's write end is closed.
  run-parallel {
    try {
      tmp E:RAVO_COMMAND_FILE = /dev/fd/3
      (external $bin) $@args 3>$pipe
    } catch e {
      set failure = $e
    } finally {
      file:close $pipe[w]
    }
  } {
    set move = (slurp < $pipe[r])
  }
  file:close $pipe[r]
  # A failing binary raises its exception once its move has been applied, so the caller sees
  # the binary's exit status.
  try {
    if (not-eq $move '') {
      builtin-cd (move-target $move)
    }
  } finally {
    if (not-eq $failure $nil) {
      fail $failure
    }
  }
}

# At the prompt a failure ends with what went wrong and nothing more. The binary has said why it
# failed, and the exception that ravo~ raises would add a traceback into this file: elvish
# shows one for every exception raised inside a function. Any other failure (a move refused, a
# directory gone before cd) is shown as one line.
fn ravo-at-prompt {|@args|
  try {
    ravo $@args
  } catch e {
    var reason = $e[reason]
    if (has-key $reason content) {
      echo >&2 $reason[content]
    } elif (not (has-key $reason type)) {
      # An error of elvish's own, such as cd's, shows as "<unknown TEXT>".
      echo >&2 'ravo: '(str:trim-suffix (str:trim-prefix (to-string $reason) '<unknown ') '>')
    }
  }
}

# The interactive shell (rc.elv) has an editor: there `ravo` joins the REPL's namespace, and
# the completion is loaded. Code evaluated elsewhere takes ravo~ from this file's namespace.
var interactive = (bool ?(eval 'nop $edit:add-var~' &ns=(ns [&])))
if $interactive {
  edit:add-var ravo~ $ravo-at-prompt~
}

# @RAVO_INSTALL_PART@
# What an install adds to the function: the completion and the manual page that it put in place.
# The script that `ravo shell-complete` writes holds its own completion here instead.

if $interactive {
  var completion = '@RAVO_DATADIR@/ravo/completions/ravo.elv'
  if (path:is-regular $completion) {
    eval (slurp < $completion)
  }
}

# man looks for pages beside the directories of PATH, which need not hold this install's bin: the
# manual page's directory goes first in MANPATH, whose empty last entry keeps man's own search
# path after it.
var mandir = '@RAVO_MANDIR@'
if (and (path:is-dir $mandir) (not (has-value [(str:split : $E:MANPATH)] $mandir))) {
  set E:MANPATH = $mandir':'$E:MANPATH
}
