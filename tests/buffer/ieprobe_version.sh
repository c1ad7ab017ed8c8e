#!/usr/bin/env bash
# ieprobe answers, and refuses unknown commands with a non-zero exit.
. "${FOLIO_SUPPORT:?}/oracle.bash"
"$IEPROBE" version | grep >/dev/null '^Folioscale 3.84'
if "$IEPROBE" no-such-command 2>/dev/null; then echo "unknown command accepted"; exit 1; fi
