#!/bin/sh
# copy_interpreter.sh: a stand-in command interpreter for the ksmaint bench. It makes the news
# copies and, for the sort, copies "ST1.tmp" to "STz.TMP" unsorted, so that a timed run measures
# ksmaint's own work and not the sort's.
#   /c COPY FROM TO >nul      /c sort /r < st1.tmp >STz.TMP
on_disk() { ls | grep -ix -- "$1" | head -n 1; }
case "$2" in
  [Ss][Oo][Rr][Tt]) exec cp -- "$(on_disk st1.tmp)" STz.TMP ;;
  [Cc][Oo][Pp][Yy]) exec cp -- "$(on_disk "$3")" "$4" ;;
esac
echo "copy_interpreter: unknown command: $*" >&2
exit 1
