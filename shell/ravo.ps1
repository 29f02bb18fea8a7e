# ravo for PowerShell: the `ravo` command runs the ravo binary, then moves this shell to the
# directory that the binary travelled to. Load it from $PROFILE:
#
#   . /usr/local/share/ravo/init.ps1
#
# The binary writes each move into ~/.ravocmd as one line, `cd WORD`, where WORD is either a bare
# path or a path in POSIX single quotes with each quote written as '\''. PowerShell quotes
# differently (it doubles quotes, and takes curly quotes for quotes), so the file is never run:
# its quoting is undone here and the directory handed to Set-Location as a literal path.
# RAVO_BIN, when set, names the binary to run instead of the installed one.

# The directory named by the content of a command file, or $null when it is not a command that
# ravo writes.
function Get-RavoCommandFileTarget([string] $Content) {
    $word = $null
    if ($Content -cmatch '\Acd [A-Za-z0-9_@%+=:,./-]+\n\n\z') {
        $word = $Content.Substring(3, $Content.Length - 5)
    } elseif ($Content -cmatch "\Acd '(?:[^']|'\\'')*'\n\n\z") {
        # Inside the quotes a quote only appears as the four characters '\''.
        $word = $Content.Substring(4, $Content.Length - 7).Replace("'\''", "'")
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
    $ravoHome = if ($env:HOME) { $env:HOME } else { $HOME }
    $ravoCmdFile = Join-Path $ravoHome '.ravocmd'
    # A file left by an earlier run is not this run's move: help, version and usage errors end
    # before the binary itself would remove it.
    if (Test-Path -LiteralPath $ravoCmdFile -PathType Leaf) {
        Remove-Item -LiteralPath $ravoCmdFile -Force
    }
    & $ravoBin @args
    $ravoStatus = $LASTEXITCODE
    if (Test-Path -LiteralPath $ravoCmdFile -PathType Leaf) {
        $content = [System.IO.File]::ReadAllText($ravoCmdFile, [System.Text.Encoding]::UTF8)
        Remove-Item -LiteralPath $ravoCmdFile -Force
        $target = Get-RavoCommandFileTarget $content
        if ($null -eq $target) {
            Write-Error "ravo: ignoring an unexpected $ravoCmdFile"
            if ($ravoStatus -eq 0) { $ravoStatus = 1 }
        } else {
            Set-Location -LiteralPath $target -ErrorAction Continue
            if (-not $? -and $ravoStatus -eq 0) { $ravoStatus = 1 }
        }
    }
    $global:LASTEXITCODE = $ravoStatus
}

# Completion for ravo, generated next to this file at install time.
$ravoCompletion = '@RAVO_DATADIR@/ravo/completions/_ravo.ps1'
if (Test-Path -LiteralPath $ravoCompletion -PathType Leaf) {
    . $ravoCompletion
}
Remove-Variable ravoCompletion
