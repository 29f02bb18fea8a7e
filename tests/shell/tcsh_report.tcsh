# One check of check.tcsh, passed when `ok` is 0: prints its line and counts it.
@ checks++
if ( $ok == 0 ) then
    echo "ok $checks - $desc"
else
    echo "not ok $checks - $desc"
    @ failures++
endif
