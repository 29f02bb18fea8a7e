# ravo for PowerShell: the `ravo` command runs the ravo binary, then moves this shell to the
# directory that the binary travelled to. Load it from $PROFILE:
#
#   . /usr/local/share/ravo/init.ps1
#
# The binary writes each move into a command file as one line, `cd WORD`, where WORD is either a
# bare path or a path in POSIX single quotes with each quote written as '\''. PowerShell quotes
# differently (it doubles quotes, and takes curly quotes for quotes), so the file is never run:
# its quoting is undone here and the directory handed to Set-Location as a literal path.
# RAVO_BIN, when set, names the binary to run instead of the installed one.
#
# Each shell has a command file of its own, so that shells running ravo at the same moment never
# take each other's move: it lies in a private directory that loading this file makes (in
# $XDG_RUNTIME_DIR, or else in the temporary directory) and that the shell's exit removes, and
# the binary learns its path from RAVO_COMMAND_FILE. The binary replaces the file on every run,
# so a directory, not the file alone, keeps it out of other users' reach.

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

# Makes this shell's directory for its command file, in $XDG_RUNTIME_DIR when that is set and
# usable, else in the temporary directory: mode 0700, under a random name, and never one that
# already exists. Returns $false, saying why, when it cannot.
function New-RavoCommandDirectory {
    $bases = @()
    if ($env:XDG_RUNTIME_DIR) { $bases += $env:XDG_RUNTIME_DIR }
    $bases += [System.IO.Path]::GetTempPath()
    $global:RavoCommandDir = $null
    foreach ($base in $bases) {
        $dir = Join-Path $base ('ravo.' + [System.IO.Path]::GetRandomFileName())
        if (Test-Path -LiteralPath $dir) { continue }
        try {
            $made = [System.IO.Directory]::CreateDirectory($dir,
                [System.IO.UnixFileMode]'UserRead, UserWrite, UserExecute')
            $global:RavoCommandDir = $made.FullName
            return $true
        } catch {
            continue
        }
    }
    Write-Error "ravo: cannot make a directory for the command file in $($bases -join ' or '): this shell will not move"
    return $false
}

# Whether this shell's directory is still there: a cleaner of temporary files may have removed
# it.
function Test-RavoCommandDirectory {
    if (-not $global:RavoCommandDir) { return $false }
    $item = Get-Item -LiteralPath $global:RavoCommandDir -Force -ErrorAction SilentlyContinue
    return ($null -ne $item -and $item.PSIsContainer -and -not $item.LinkType)
}

function ravo {
    $ravoBin = '@RAVO_BIN@'
    if ($env:RAVO_BIN) {
        $ravoBin = $env:RAVO_BIN
    }
    if (-not (Test-RavoCommandDirectory) -and -not (New-RavoCommandDirectory)) {
        & $ravoBin @args
        return
    }
    $ravoCmdFile = Join-Path $global:RavoCommandDir 'command'
    # A move that an interrupted call left is not this call's: help, version and usage errors
    # end before the binary itself would remove it.
    if (Test-Path -LiteralPath $ravoCmdFile -PathType Leaf) {
        Remove-Item -LiteralPath $ravoCmdFile -Force
    }
    # The variable reaches the binary alone: the shell's own value comes back afterwards.
    $savedCommandFile = $env:RAVO_COMMAND_FILE
    $env:RAVO_COMMAND_FILE = $ravoCmdFile
    try {
        & $ravoBin @args
    } finally {
        $env:RAVO_COMMAND_FILE = $savedCommandFile
    }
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

# Loaded again (a re-read $PROFILE), the shell keeps the directory that it has; the directory
# goes when the shell exits.
if (-not (Test-RavoCommandDirectory)) {
    $null = New-RavoCommandDirectory
}
if (-not $global:RavoExitHandler) {
    $global:RavoExitHandler = Register-EngineEvent -SourceIdentifier PowerShell.Exiting -Action {
        if ($global:RavoCommandDir) {
            Remove-Item -LiteralPath $global:RavoCommandDir -Recurse -Force -ErrorAction SilentlyContinue
        }
    }
}

# Completion for ravo, generated next to this file at install time.
$ravoCompletion = '@RAVO_DATADIR@/ravo/completions/_ravo.ps1'
if (Test-Path -LiteralPath $ravoCompletion -PathType Leaf) {
    . $ravoCompletion
}
Remove-Variable ravoCompletion
