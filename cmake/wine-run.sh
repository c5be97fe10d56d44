#!/bin/sh
# Runs one Windows executable under wine, quietly, and passes its exit status on.
WINEDEBUG=${WINEDEBUG:--all}
export WINEDEBUG
exec wine "$@"
