#!/bin/sh
# The sandbox of the generated systemd units, as systemd-analyze rates it:
# each unit's overall exposure must stay below its limit.
# usage: unit_exposure.sh UNIT_FILE LIMIT [UNIT_FILE LIMIT ...]
if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "skipped: no systemd-analyze here"
    exit 77
fi
if ! systemd-analyze security --help 2>/dev/null | grep -q -- '--offline'; then
    echo "skipped: this systemd-analyze cannot rate a unit file offline (--offline, systemd 252 and later)"
    exit 77
fi
status=0
while [ $# -ge 2 ]; do
    unit=$1
    limit=$2
    shift 2
    report=$(systemd-analyze security --offline=true --no-pager "$unit" 2>&1)
    exposure=$(printf '%s\n' "$report" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
    if [ -z "$exposure" ]; then
        printf '%s\n' "$report"
        echo "$unit: no exposure level in the report"
        status=1
    elif awk -v value="$exposure" -v limit="$limit" 'BEGIN { exit !(value < limit) }'; then
        echo "$unit: exposure $exposure, below $limit"
    else
        printf '%s\n' "$report"
        echo "$unit: exposure $exposure, not below $limit"
        status=1
    fi
done
exit $status
