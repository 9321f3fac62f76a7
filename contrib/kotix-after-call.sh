#!/bin/sh
# Enters the last call into Frontdoor's records and keeps a dated transcript of
# the run: call it from the board's logoff script, or from cron every minute.
#
# Set the tree's paths below or in the environment:
#   KOTIX_HOME     the folder that holds kotix.dat
#   KOTIX_DRIVE_C  the host folder that DOSBox or dosemu2 mounts as C:
#   TELEGARD, FD   the board's DOS names (they seed a new kotix.dat)
#   KOTIX          the program: kotix, or kotix-os2 for the OS/2 build
#   KOTIX_LOG      the transcript, by default kotix.log beside kotix.dat
#   KOTIX_WATCH    the host name of laston.dat; when set, a run is skipped
#                  unless the file changed since the last good run (for cron)
# The exit code is kotix's own, so the caller can tell a call not entered.
set -u

KOTIX_HOME=${KOTIX_HOME:-/srv/bbs}
KOTIX_DRIVE_C=${KOTIX_DRIVE_C:-$KOTIX_HOME/c}
if [ -z "${TELEGARD:-}" ]; then TELEGARD='C:\TG'; fi
if [ -z "${FD:-}" ]; then FD='C:\FD'; fi
KOTIX=${KOTIX:-kotix}
KOTIX_LOG=${KOTIX_LOG:-$KOTIX_HOME/kotix.log}
KOTIX_WATCH=${KOTIX_WATCH:-}
export TELEGARD FD KOTIX_DRIVE_C

cd "$KOTIX_HOME" || exit 1

# The stamp carries the time of the laston.dat that the last good run read.
stamp=$KOTIX_HOME/.kotix-last-run
if [ -n "$KOTIX_WATCH" ]; then
  if [ -e "$stamp" ] && [ -z "$(find "$KOTIX_WATCH" -prune -newer "$stamp" 2>/dev/null)" ]; then
    exit 0
  fi
  touch -r "$KOTIX_WATCH" "$stamp.new" 2>/dev/null || rm -f "$stamp.new"
fi

# No keys come from /dev/null: should kotix.dat be missing, the settings
# editor creates it with its defaults and ends instead of waiting.
echo "=== $(date '+%Y-%m-%d %H:%M:%S') $KOTIX" >>"$KOTIX_LOG"
status=0
"$KOTIX" </dev/null >>"$KOTIX_LOG" 2>&1 || status=$?
echo "=== exit code $status" >>"$KOTIX_LOG"

if [ "$status" -eq 0 ]; then
  if [ -e "$stamp.new" ]; then mv -f "$stamp.new" "$stamp"; fi
else
  echo "kotix-after-call: the call was not entered (exit code $status), see $KOTIX_LOG" >&2
fi
exit "$status"
