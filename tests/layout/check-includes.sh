#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source includes a header against the one-way flow of the libraries:
# forms, cli -> report, fieldbook; fieldbook -> sheet, stats; report, sheet, stats -> core; and inside sheet/, a reader's room never
# includes another reader's room (the formula engine is theirs to share).
# Usage: check-includes.sh SRC_DIR
set -euo pipefail
src=${1:?source folder}
status=0

# allowed ROOM REGEX...: every project include of ROOM's files must match one REGEX whole.
allowed() {
    local room=$1; shift
    local file line target ok pattern
    while IFS= read -r file; do
        while IFS= read -r line; do
            target=${line#*\"}; target=${target%%\"*}
            [[ $target == */* ]] || continue # a header beside the source, or a system one
            ok=0
            for pattern in "$@"; do
                [[ $target =~ ^$pattern$ ]] && { ok=1; break; }
            done
            if [ $ok -eq 0 ]; then
                echo "${file#"$src"/}: includes \"$target\", outside what $room may use" >&2
                status=1
            fi
        done < <(grep -h '^#include "' "$file" || true)
    done < <(find "$src/$room" -maxdepth "${depth:-1}" -name '*.cpp' -o -maxdepth "${depth:-1}" -name '*.h')
}

allowed core 'core/.*'
allowed stats 'core/.*' 'stats/.*'
allowed report 'core/.*' 'stats/.*' 'report/.*'
allowed mail 'core/.*' 'mail/.*'
allowed sheet 'core/.*' 'sheet/.*'
# The field book reads the import's block (the model and the stand-in, not a reader) and fits
# with the statistics.
allowed fieldbook 'core/.*' 'sheet/[^/]+' 'stats/.*' 'fieldbook/.*'
# The readers' rooms: the model at the top of sheet/, the formula engine, and their own room.
for room in xls package csv; do
    allowed "sheet/$room" 'core/.*' 'sheet/[^/]+' 'sheet/formula/.*' "sheet/$room/.*"
done
allowed sheet/formula 'core/.*' 'sheet/[^/]+' 'sheet/formula/.*'

exit $status
