# ravo for elvish: the `ravo` command runs the ravo binary, then moves this shell to the directory
# that the binary travelled to. Load it from ~/.config/elvish/rc.elv:
#
#   eval (slurp < /usr/local/share/ravo/init.elv)
#
# The binary writes each move into ~/.ravocmd as one line, `cd WORD`, where WORD is either a bare
# path or a path in POSIX single quotes with each quote written as '\''. elvish quotes differently
# ('' inside single quotes), so the file is never evaluated: its quoting is undone here and the
# directory handed to cd as one argument. RAVO_BIN, when set, names the binary to run instead of
# the installed one.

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

# Removes the command file and moves the shell to the directory that it named.
fn apply-command-file {|file|
  var content = (slurp < $file)
  e:rm -f -- $file
  builtin-cd (command-file-target $content)
}

fn ravo {|@args|
  var bin = '@RAVO_BIN@'
  if (not-eq $E:RAVO_BIN '') {
    set bin = $E:RAVO_BIN
  }
  var file = (path:join $E:HOME .ravocmd)
  # A file left by an earlier run is not this run's move: help, version and usage errors end
  # before the binary itself would remove it.
  if (path:is-regular $file) {
    e:rm -f -- $file
  }
  # A failing binary raises its exception once the command file has been applied, so the
  # caller sees the binary's exit status.
  try {
    (external $bin) $@args
  } finally {
    if (path:is-regular $file) {
      apply-command-file $file
    }
  }
}

# In the interactive shell (rc.elv), `ravo` joins the REPL's namespace and gets its completion;
# code evaluated elsewhere takes ravo~ from this file's namespace.
if (bool ?(eval 'nop $edit:add-var~' &ns=(ns [&]))) {
  edit:add-var ravo~ $ravo~
  var completion = '@RAVO_DATADIR@/ravo/completions/ravo.elv'
  if (path:is-regular $completion) {
    eval (slurp < $completion)
  }
}
