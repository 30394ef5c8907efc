#!/usr/bin/env bash
# Installs the build into a temporary folder (DESTDIR, prefix /usr) and checks the tree: every
# file in its place, the desktop entry and the metainfo valid for desktop-file-validate and
# appstreamcli, the icons of the right sizes, the man pages readable and naming every option
# that the programs' --help lists, and the installed programs answering --version.
# Usage: check-install-tree.sh BUILD_DIR APP_ID VERSION
set -uo pipefail
build=$1 id=$2 version=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if ! DESTDIR="$root" cmake --install "$build" --prefix /usr >"$root.log" 2>&1; then
  cat "$root.log" >&2
  rm -f "$root.log"
  echo "FAIL: cmake --install" >&2
  exit 1
fi
rm -f "$root.log"
usr=$root/usr

for program in varnel varnel-estimate; do
  [ -f "$usr/bin/$program" ] && [ -x "$usr/bin/$program" ] || fail "bin/$program missing or not executable"
done
desktop=$usr/share/applications/$id.desktop
metainfo=$usr/share/metainfo/$id.metainfo.xml
for file in "$desktop" "$metainfo" \
  "$usr/share/icons/hicolor/scalable/apps/$id.svg" \
  "$usr/share/man/man1/varnel.1.gz" "$usr/share/man/man1/varnel-estimate.1.gz" \
  "$usr/share/doc/varnel/copyright" "$usr/share/doc/varnel/changelog.gz"; do
  [ -s "$file" ] || fail "${file#"$root"} missing or empty"
done

# The licence, in Debian's machine-readable form.
copyright=$usr/share/doc/varnel/copyright
if [ -f "$copyright" ]; then
  head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not machine-readable"
  grep -qx 'License: GPL-3.0+' "$copyright" || fail "copyright does not license the program GPL-3.0+"
fi

# Icons: PNG signature, then width and height from the IHDR chunk.
for size in 16 22 24 32 48 64 128 256; do
  png=$usr/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -s "$png" ] || { fail "${png#"$root"} missing or empty"; continue; }
  signature=$(od -An -tx1 -N8 "$png" | tr -d ' \n')
  [ "$signature" = 89504e470d0a1a0a ] || fail "$size px icon is not a PNG"
  dimensions=$(od -An -tu1 -j16 -N8 "$png" |
    awk '{ print $1*16777216 + $2*65536 + $3*256 + $4 "x" $5*16777216 + $6*65536 + $7*256 + $8 }')
  [ "$dimensions" = "${size}x${size}" ] || fail "$size px icon is $dimensions"
done
grep -q '<svg' "$usr/share/icons/hicolor/scalable/apps/$id.svg" 2>/dev/null || fail "scalable icon is not SVG"

# Desktop entry.
if [ -f "$desktop" ]; then
  output=$(desktop-file-validate "$desktop" 2>&1)
  status=$?
  [ -n "$output" ] && echo "desktop-file-validate: $output"
  [ $status -eq 0 ] || fail "desktop-file-validate exit status $status"
  echo "$output" | grep -qE 'error:|warning:' && fail "desktop-file-validate reports errors or warnings"
  for line in 'Type=Application' 'Name=Varnel' 'Exec=varnel %f' "Icon=$id" \
    'Categories=Science;Biology;Education;'; do
    grep -qxF "$line" "$desktop" || fail "desktop entry lacks the line $line"
  done
  grep -qE '^Comment=.+' "$desktop" || fail "desktop entry lacks an English Comment"
  grep -qE '^Comment\[pt\]=.+' "$desktop" || fail "desktop entry lacks a Portuguese Comment"
  mime=$(grep '^MimeType=' "$desktop" | cut -d= -f2)
  for type in application/vnd.ms-excel application/vnd.openxmlformats-officedocument.spreadsheetml.sheet \
    application/vnd.oasis.opendocument.spreadsheet text/csv; do
    case ";$mime" in *";$type;"*) ;; *) fail "MimeType lacks $type" ;; esac
  done
fi

# AppStream metainfo, and the tree as a whole (metainfo, desktop entry and icon together).
if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate"
  appstreamcli validate-tree --no-net --pedantic "$root" || fail "appstreamcli validate-tree"
  grep -q '<description>' "$metainfo" || fail "metainfo has no description"
  grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || fail "metainfo names no project licence"
  grep -q '<screenshot' "$metainfo" || fail "metainfo has no screenshot"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo does not list release $version"
fi

# Man pages: they render without warnings, have the usual sections, and name every long
# option that --help lists (roff writes "-" as "\-").
for program in varnel varnel-estimate; do
  page=$usr/share/man/man1/$program.1.gz
  [ -f "$page" ] || continue
  gzip -t "$page" || fail "$program.1.gz is not valid gzip"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$program.1: $warnings"
  source=$(zcat "$page" | sed 's/\\-/-/g')
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FORMATS "EXIT STATUS" FILES; do
    grep -qE "^\.SH \"?$section\"?$" <<<"$source" || fail "$program.1 lacks the section $section"
  done
  help=$("$usr/bin/$program" --help) || fail "$program --help exit status $?"
  for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
    grep -qF -- "$option" <<<"$source" || fail "$program.1 does not describe $option"
  done
  reported=$("$usr/bin/$program" --version) || fail "$program --version exit status $?"
  [ "$reported" = "$program $version" ] || fail "$program --version printed '$reported'"
done

if [ $failures -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "install tree under $root: all checks passed"
