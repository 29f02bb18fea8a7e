# A check of check.tcsh after a ravo call: its status (`got`; `want` may be "nonzero"), the
# shell's working directory (`want_dir`), and no command file in the home directory.
set problems = ""
if ( "$want" == nonzero ) then
    if ( $got == 0 ) set problems = "$problems status $got, want nonzero;"
else if ( $got != $want ) then
    set problems = "$problems status $got, want $want;"
endif
if ( $cwd:q != $want_dir:q ) set problems = "$problems in another directory;"
/usr/bin/test . -ef $want_dir:q
if ( $status != 0 ) set problems = "$problems in another directory by the file system;"
if ( -e "$home/.ravocmd" ) set problems = "$problems a command file in the home directory;"
set ok = 0
if ( "$problems" != "" ) set ok = 1
set desc = "${desc}${problems}"
source "$report_file"
