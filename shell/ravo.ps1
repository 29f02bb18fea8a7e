# ravo for PowerShell: the `ravo` command runs the ravo binary, then moves this shell to the
# directory that the binary travelled to. Load it from $PROFILE:
#
#   @RAVO_LOAD_LINE@
#
# The binary hands each move over as one line, `cd WORD`, and an empty line, where WORD is either
# a bare path or a path in POSIX single quotes with each quote written as '\''. PowerShell quotes
# differently (it doubles quotes, and takes curly quotes for quotes), so the move is never run:
# its quoting is undone here and the directory handed to Set-Location as a literal path. The
# move comes through a pipe, never a file: the binary inherits the write end of an anonymous pipe
# and learns its number from RAVO_COMMAND_FILE (/dev/fd/N, for the binary alone), while its own
# output goes to the console as any native command's does. With nothing on disk, no other user
# can replace, plant or read anything on the way, shells never take each other's move, and
# nothing is left behind however the shell ends. RAVO_BIN, when set, names the binary to run
# instead of the installed one.

# The directory named by a move, or $null when it is not a move that ravo writes.
function Get-RavoMoveTarget([string] $Move) {
    $word = $null
    if ($Move.Contains([char]0)) {
        return $null
    } elseif ($Move -cmatch '\Acd [A-Za-z0-9_@%+=:,./-]+\n\n\z') {
        $word = $Move.Substring(3, $Move.Length - 5)
    } elseif ($Move -cmatch "\Acd '(?:[^']|'\\'')+'\n\n\z") {
        # Inside the quotes a quote only appears as the four characters '\''.
        $word = $Move.Substring(4, $Move.Length - 7).Replace("'\''", "'")
    } else {
        return $null
    }
    # "./" keeps a relative target relative to the current location.
    if ($word.StartsWith('/')) {
        return $word
    }
    return './' + $word
}

function ravo {
    $ravoBin = '@RAVO_BIN@'
    if ($env:RAVO_BIN) {
        $ravoBin = $env:RAVO_BIN
    }
    # An inheritable pipe: on Linux its write end stays open across exec, so the binary finds it
    # under the number that the variable names.
    $ravoPipe = [System.IO.Pipes.AnonymousPipeServerStream]::new(
        [System.IO.Pipes.PipeDirection]::In, [System.IO.HandleInheritability]::Inheritable)
    $ravoReader = [System.IO.StreamReader]::new($ravoPipe, [System.Text.UTF8Encoding]::new($false), $false)
    try {
        # Read while the binary writes, so that a long move never fills the pipe and stalls it.
        $ravoReading = $ravoReader.ReadToEndAsync()
        # The variable reaches the binary alone: the shell's own value comes back afterwards.
        $savedCommandFile = $env:RAVO_COMMAND_FILE
        $env:RAVO_COMMAND_FILE = '/dev/fd/' + $ravoPipe.GetClientHandleAsString()
        try {
            & $ravoBin @args
        } finally {
            $env:RAVO_COMMAND_FILE = $savedCommandFile
            # With this copy of the write end closed and the binary gone, the reading ends.
            $ravoPipe.DisposeLocalCopyOfClientHandle()
        }
        $ravoStatus = $LASTEXITCODE
        # A process started meanwhile may hold a copy of the write end; the move is whole once
        # the binary has exited, so the wait is short, and a move that does not come is none.
        if ($ravoReading.Wait(2000)) {
            $ravoMove = $ravoReading.Result
        } else {
            Write-Error "ravo: not moving: the move from $ravoBin did not arrive"
            $ravoMove = ''
            if ($ravoStatus -eq 0) { $ravoStatus = 1 }
        }
    } finally {
        $ravoReader.Dispose()
    }
    if ($ravoMove) {
        $target = Get-RavoMoveTarget $ravoMove
        if ($null -eq $target) {
            Write-Error "ravo: not moving: $ravoBin handed over no move that ravo writes"
            if ($ravoStatus -eq 0) { $ravoStatus = 1 }
        } else {
            Set-Location -LiteralPath $target -ErrorAction Continue
            if (-not $? -and $ravoStatus -eq 0) { $ravoStatus = 1 }
        }
    }
    $global:LASTEXITCODE = $ravoStatus
}

# @RAVO_INSTALL_PART@
# What an install adds to the function: the completion that it put in place. The script that
# `ravo shell-complete` writes holds its own completion here instead.

$ravoCompletion = '@RAVO_DATADIR@/ravo/completions/_ravo.ps1'
if (Test-Path -LiteralPath $ravoCompletion -PathType Leaf) {
    . $ravoCompletion
}
Remove-Variable ravoCompletion
