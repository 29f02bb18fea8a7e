# ravo for xonsh: the `ravo` command runs the ravo binary, then moves this shell to the directory
# that the binary travelled to. Load it from ~/.xonshrc:
#
#   @RAVO_LOAD_LINE@
#
# The binary hands each move over as one line, `cd WORD`, and an empty line, where WORD is either
# a bare path or a path in POSIX single quotes with each quote written as '\''. The move is never
# run: its quoting is undone here and the directory handed to xonsh's cd as one argument. It
# comes through a pipe, never a file: RAVO_COMMAND_FILE=/dev/fd/N, for the binary alone, has it
# written to the pipe's descriptor N, which only the binary inherits, while the binary's own
# output goes where the command's does. With nothing on disk, no other user can replace, plant
# or read anything on the way, shells never take each other's move, nothing is left behind
# however the shell ends, and loading this file starts no process. RAVO_BIN, when set, names the
# binary to run instead of the installed one.


def __ravo_define():
    import os
    import re
    import subprocess
    import sys

    from xonsh.built_ins import XSH
    from xonsh.dirstack import cd

    # The installed binary; the install step fills in its path.
    installed = '@RAVO_BIN@'
    bare = re.compile(r"cd ([A-Za-z0-9_@%+=:,./-]+)\n\n")
    # Inside the quotes a quote can only appear as the four characters '\''; no NUL ever does.
    quoted = re.compile(r"cd '((?:[^'\x00]|'\\'')+)'\n\n")

    def target_of(move):
        """The directory that `move` names, or None when it is not a move that ravo writes."""
        try:
            text = move.decode("utf-8")
        except UnicodeDecodeError:
            return None
        found = bare.fullmatch(text)
        if found:
            target = found.group(1)
        else:
            found = quoted.fullmatch(text)
            if not found:
                return None
            target = found.group(1).replace("'\\''", "'")
        # "./" keeps a relative target relative to the working directory: cd would try CDPATH,
        # "~" and "-" first.
        if not target.startswith("/"):
            target = "./" + target
        return target

    def refuse(binary):
        print(f"ravo: not moving: {binary} handed over no move that ravo writes", file=sys.stderr)

    # A callable alias that xonsh runs in a thread of its own, as it does for pipelines and
    # captures; cd changes the directory of the whole process and the shell's PWD.
    def ravo(args, stdin=None, stdout=None, stderr=None):
        binary = XSH.env.get("RAVO_BIN") or installed
        environment = XSH.env.detype()
        read_end, write_end = os.pipe()
        environment["RAVO_COMMAND_FILE"] = f"/dev/fd/{write_end}"
        # Output that xonsh captures or pipes on goes through this thread's streams, which xonsh
        # reads until the alias returns; otherwise the binary writes to the terminal itself.
        copied = [
            stream if stream is not None and stream not in (sys.__stdout__, sys.__stderr__) else None
            for stream in (stdout, stderr)
        ]
        try:
            with os.fdopen(read_end, "rb") as pipe:
                try:
                    process = subprocess.Popen(
                        [binary, *args],
                        env=environment,
                        pass_fds=(write_end,),
                        stdin=stdin,
                        stdout=subprocess.PIPE if copied[0] else None,
                        stderr=subprocess.PIPE if copied[1] else None,
                    )
                finally:
                    os.close(write_end)
                if copied[0] or copied[1]:
                    out, err = process.communicate()
                    for stream, data in zip(copied, (out, err)):
                        if stream is not None and data:
                            stream.buffer.write(data) if hasattr(stream, "buffer") else stream.write(
                                data.decode("utf-8", "replace")
                            )
                            stream.flush()
                # The move comes whole once the binary, its only writer, has exited.
                move = pipe.read()
        except OSError as error:
            print(f"ravo: cannot run {binary}: {error.strerror}", file=sys.stderr)
            return 127
        status = process.wait()
        if not move:
            return status
        target = target_of(move)
        if target is None:
            refuse(binary)
            # The binary's own failure says more than the refused move.
            return status or 1
        result = cd([target])
        cd_status = 0
        if result is not None and result[2]:
            cd_status = result[2]
            print(f"ravo: {(result[1] or 'cd failed').rstrip()}", file=sys.stderr)
        return status or cd_status

    XSH.aliases["ravo"] = ravo


__ravo_define()
del __ravo_define

# @RAVO_INSTALL_PART@
# What an install adds to the function: the completion, written for the installed binary, and
# the manual page that it put in place.

# @RAVO_COMPLETION@

# man looks for pages beside the directories of PATH, which need not hold this install's bin: the
# manual page's directory goes first in MANPATH, whose empty last entry keeps man's own search
# path after it.
def __ravo_manpath():
    import os

    from xonsh.built_ins import XSH

    mandir = '@RAVO_MANDIR@'
    if not os.path.isdir(mandir):
        return
    current = XSH.env.get("MANPATH", "")
    entries = str(current).split(os.pathsep) if current else []
    if mandir not in entries:
        XSH.env["MANPATH"] = os.pathsep.join([mandir, *entries]) if entries else mandir + os.pathsep


__ravo_manpath()
del __ravo_manpath
