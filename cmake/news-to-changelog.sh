#!/bin/sh
# NEWS.md as a changelog in Debian's format, newest first as NEWS.md is:
# each "## VERSION (YYYY-MM-DD HH:MM UTC)" an entry, each "- " item a "  * "
# item, each signed by the contact given as the second argument.
set -eu
awk -v contact="$2" '
  function close_entry() { if (date != "") printf "\n -- %s  %s\n", contact, date }
  /^## / {
    if (entries++) { close_entry(); print "" }
    when = $0; sub(/^[^(]*\(/, "", when); sub(/\).*/, "", when)
    command = "date -u -R -d \"" when "\""; command | getline date; close(command)
    printf "sornel (%s) unstable; urgency=medium\n\n", $2
    next
  }
  /^- / { sub(/^- /, "  * "); print; next }
  /^  / && entries { print "  " $0; next }
  END { close_entry() }
' "$1"
