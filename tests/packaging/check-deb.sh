#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the .deb with CPack into a temporary folder, reads its control fields and contents
# back with dpkg-deb and runs lintian on it. The package is never installed.
# Usage: check-deb.sh BUILD_DIR VERSION
set -uo pipefail
build=$1 version=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
debs=("$out"/varnel_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  ls -l "$out" >&2
  echo "FAIL: expected one varnel_*.deb" >&2
  exit 1
fi
deb=${debs[0]}
echo "built ${deb##*/}"
dpkg-deb -f "$deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = varnel ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', expected $version"
[ "$(field Section)" = science ] || fail "Section is '$(field Section)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
grep -qE '^.+ <[^@ ]+@[^> ]+>$' <<<"$(field Maintainer)" || fail "Maintainer '$(field Maintainer)' is no name and address"

# Depends: what dpkg-shlibdeps found in the binaries, plus the fonts (a proportional
# sans-serif among them) and Qt's translations.
depends=$(field Depends)
depended=$(tr ',|' '\n\n' <<<"$depends" | sed -E 's/^ *//; s/[ (].*//')
for package in fonts-liberation2 fonts-dejavu-core qt6-translations-l10n libc6 libstdc++6 libqt6core6 libqt6widgets6 \
  libqt6network6 libqt6charts6 libisal2; do
  grep -qxF "$package" <<<"$depended" || fail "Depends lacks $package: $depends"
done

# Description: the short line, then an indented long description of several lines.
description=$(field Description)
summary=$(head -n1 <<<"$description")
[ -n "$summary" ] && [ ${#summary} -le 80 ] || fail "short description '$summary'"
[ "$(sed -n 2p <<<"$description" | sed 's/^ //')" != "$summary" ] || fail "long description repeats the summary"
long_lines=$(tail -n +2 <<<"$description" | grep -c .)
[ "$long_lines" -ge 3 ] || fail "long description has $long_lines lines"
grep -q 'inbreeding depression' <<<"$description" || fail "long description does not say what it does"

contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/varnel ./usr/bin/varnel-estimate ./usr/share/applications/ ./usr/share/metainfo/ \
  ./usr/share/man/man1/varnel.1.gz ./usr/share/man/man1/varnel-estimate.1.gz \
  ./usr/share/doc/varnel/copyright ./usr/share/doc/varnel/changelog.gz; do
  grep -qF " $path" <<<"$contents" || fail "package lacks $path"
done
grep -qE ' \./usr/local/' <<<"$contents" && fail "package installs under /usr/local"

# The programs are built with Debian's hardening flags (dpkg-buildflags): fortified libc
# calls, the stack protector, a read-only relocation table resolved at start (relro, now),
# position-independent executables.
root=$out/root
dpkg-deb -x "$deb" "$root"
for program in varnel varnel-estimate; do
  binary=$root/usr/bin/$program
  [ -f "$binary" ] || continue
  headers=$(readelf -hW "$binary")
  segments=$(readelf -lW "$binary")
  dynamic=$(readelf -dW "$binary")
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -qE 'Type: +DYN' <<<"$headers" || fail "$program is not position-independent"
  grep -q 'GNU_RELRO' <<<"$segments" || fail "$program has no read-only relocations (relro)"
  grep -qE 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fail "$program does not bind at start (now)"
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program is built without the stack protector"
  grep -qE '__[a-z0-9_]+_chk(@|$| )' <<<"$(grep -v __stack_chk_fail <<<"$symbols")" ||
    fail "$program calls no fortified functions (_FORTIFY_SOURCE)"
done

# lintian: no errors and no warnings. The informational notes kept are listed in the README.
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning --tag-display-limit 0 "$deb"
  status=$?
  [ $status -eq 0 ] || fail "lintian reports errors or warnings (exit status $status)"
else
  fail "lintian is not installed (scripts/install-deps.sh --test installs it)"
fi

if [ $failures -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "package checks passed"
