#!/usr/bin/env bash
# Installs the build into a scratch prefix (cmake --install), checks the layout, then starts the
# installed launcher twice with a scratch home, as the desktop menu would:
# - the first start makes the working directory with the table, the guide and the finder's link,
#   and the finder runs there (opening the table there makes its lock file Irsz.qrnl);
# - the second start keeps the user's changed table.
# Usage: install_test.sh <build folder>
set -euo pipefail
build="$1"
scratch="$(mktemp -d)"
finder_pid=""
cleanup() {
  if [ -n "$finder_pid" ]; then kill "$finder_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/kodvar bin/qrn libexec/kodvar/Kodvar libexec/kodvar/Update \
         share/kodvar/Irsz.qrnt 'share/kodvar/Irsz!TELEP.qrni' 'share/kodvar/Irsz!IRSZ.qrni' \
         'share/kodvar/Leírás.pdf' share/applications/kodvar.desktop \
         share/icons/hicolor/scalable/apps/kodvar.svg; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
[ -x "$prefix/bin/kodvar" ] || fail "the launcher is not executable"
grep -qx 'Exec=kodvar' "$prefix/share/applications/kodvar.desktop" || fail "desktop entry: Exec"
grep -qx 'Icon=kodvar' "$prefix/share/applications/kodvar.desktop" || fail "desktop entry: Icon"

home="$scratch/home"
work="$home/.local/share/Kodvar"
mkdir -p "$home"

# Starts the launcher and waits until the finder has opened the table in the working directory.
start_finder() {
  rm -f "$work/Irsz.qrnl"
  env -u XDG_DATA_HOME HOME="$home" QT_QPA_PLATFORM=offscreen "$prefix/bin/kodvar" \
    >"$scratch/finder.log" 2>&1 &
  finder_pid=$!
  for _ in $(seq 1 200); do
    [ -e "$work/Irsz.qrnl" ] && break
    kill -0 "$finder_pid" 2>/dev/null || { cat "$scratch/finder.log" >&2; fail "the finder ended"; }
    sleep 0.1
  done
  [ -e "$work/Irsz.qrnl" ] || { cat "$scratch/finder.log" >&2; fail "the finder did not open the table in $work"; }
  kill "$finder_pid"
  wait "$finder_pid" 2>/dev/null || true
  finder_pid=""
}

records() { "$prefix/bin/qrn" info "$work/Irsz.qrnt" | sed -n 's/.*"record_count": *\([0-9]*\).*/\1/p'; }

start_finder
for f in Irsz.qrnt 'Irsz!TELEP.qrni' 'Irsz!IRSZ.qrni'; do
  [ -f "$work/$f" ] && [ ! -L "$work/$f" ] || fail "the table file $f is not copied"
done
cmp -s "$work/Leírás.pdf" "$prefix/share/kodvar/Leírás.pdf" || fail "the guide is not there"
[ "$(readlink -f "$work/Kodvar")" = "$(readlink -f "$prefix/libexec/kodvar/Kodvar")" ] ||
  fail "the finder's link for the updater is not there"

installed="$(records)"
printf 'IRSZ;TELEP;TELK\n9999;Próbafalva;99\n' >"$scratch/row.csv"
"$prefix/bin/qrn" import "$work/Irsz.qrnt" "$scratch/row.csv" --separator ';' >/dev/null
[ "$(records)" = "$((installed + 1))" ] || fail "the test row was not added"

start_finder
[ "$(records)" = "$((installed + 1))" ] || fail "the second start replaced the user's table"
echo "install_test: passed"
