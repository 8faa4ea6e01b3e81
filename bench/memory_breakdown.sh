#!/usr/bin/env bash
# Where a running process's resident memory lies, to find what to shrink: its resident kilobytes grouped by mapping
# (each library and file, the heap, the anonymous mappings, the X server's shared pictures), largest first, from
# /proc/<pid>/smaps; and, given the heaptrack file of a run (heaptrack -o <file> <program>), the allocation sites that
# hold the most memory at its peak.
#   usage: bench/memory_breakdown.sh <pid> [heaptrack file]
set -euo pipefail

pid=$1
[ -r "/proc/$pid/smaps" ] || { echo "no process $pid to read" >&2; exit 1; }

echo "== resident KiB by mapping (anonymous and file pages), process $pid"
awk '
    /^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6) ? $6 : "[anonymous]"; next }
    /^Rss:/ { rss[name] += $2; total += $2 }
    /^Anonymous:/ { anon[name] += $2; anon_total += $2 }
    END {
        for (name in rss) if (rss[name] > 0) printf "%8d %8d  %s\n", rss[name], anon[name], name
        printf "%8d %8d  (total: resident, of which anonymous)\n", total, anon_total
    }' "/proc/$pid/smaps" | sort -rn | head -40

if [ $# -ge 2 ]; then
    echo "== heaptrack: the allocation sites that hold the most at the peak"
    heaptrack_print --print-peaks 1 --print-allocators 0 --print-temporary 0 --print-leaks 0 \
        --peak-limit 15 --sub-peak-limit 3 "$2" 2>/dev/null | sed -n '/^PEAK MEMORY CONSUMERS/,$p' | head -200
fi
