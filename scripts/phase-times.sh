# Sourced by ./test.sh: `phase <name>` announces a phase ("== name") and ends the one before it;
# `phase_times` ends the last and prints every phase's time. The times live in the file
# $OV_PHASE_TIMES, so phases before and after an exec add up in one table.
if [ -z "${OV_PHASE_TIMES:-}" ]; then
  OV_PHASE_TIMES="$(mktemp "${TMPDIR:-/tmp}/ov-phases.XXXXXX")"
  export OV_PHASE_TIMES
fi
phase() {
  _phase_end
  echo "== $1"
  printf '%s\t%s\n' "$(date +%s.%N)" "$1" >>"$OV_PHASE_TIMES"
}
_phase_end() {
  [ -s "$OV_PHASE_TIMES" ] || return 0
  local last
  last="$(tail -n 1 "$OV_PHASE_TIMES")"
  case "$last" in end*) return 0 ;; esac
  printf 'end\t%s\n' "$(date +%s.%N)" >>"$OV_PHASE_TIMES"
}
phase_times() {
  _phase_end
  echo "== phase times"
  awk -F '\t' '
    $1 != "end" { start = $1; name = $2; next }
    { t = int($2 - start + 0.5); total += t; printf "  %-55s %4d min %02d s\n", name, t / 60, t % 60 }
    END { printf "  %-55s %4d min %02d s\n", "all", total / 60, total % 60 }' "$OV_PHASE_TIMES"
}
