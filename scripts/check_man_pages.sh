#!/usr/bin/env bash
# check_man_pages.sh DIR: renders every manual page in DIR with man (80 columns) and with
# groff -ww; fails, naming the page and showing the messages, when either says anything.
set -u
dir=${1:-man}
failed=0
pages=$(ls "$dir"/*.[1-8] 2>/dev/null)
if [ -z "$pages" ]; then
  echo "check_man_pages: no manual pages in $dir" >&2
  exit 1
fi
for page in $pages; do
  man_messages=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
  groff_messages=$(groff -ww -z -man -Tutf8 "$page" 2>&1)
  if [ -n "$man_messages$groff_messages" ]; then
    echo "$page:"; echo "$man_messages"; echo "$groff_messages"
    failed=1
  fi
done
exit $failed
