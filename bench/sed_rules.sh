# The tool's four rules as sed expressions (sed -n), for the timing and the
# counting scripts: sed makes the same .FIX of a listing whose lines all end
# with CR LF, hold at most 132 bytes and no other LF or 0x1A.
# shellcheck disable=SC2034
sed_rules=(-e '/^\fMPASM/{n;n;n;}' -e '/^LOC  OBJECT CODE/n' -e '/^  VALUE/{n;n;}' -e '/^ \{24\}M/d' -e p)
