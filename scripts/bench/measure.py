#!/usr/bin/env python3
"""Runs filter commands interleaved and reports median times, ratios and peak memory.

Usage: measure.py PLAN RUNNER
Reads a plan from the file PLAN: lines of
  time <case> <role> <raster> <ppd or -> <program...>
  mem <case> <raster> <ppd or -> <program...>
Each command is started as CUPS starts a filter (job-id user title copies options file) with
PPD in the environment, through RUNNER (run_filter.cc), which forks it from a small process
and reports its wall time and its own peak RSS (ru_maxrss from wait4). Forked from this script
instead, every job's peak RSS would include the interpreter's.
"""
import os
import statistics
import subprocess
import sys

ROUNDS = int(os.environ.get("BENCH_ROUNDS", "7"))
RUNNER = sys.argv[2]


def run(program, raster, ppd):
    """Runs one filter job; returns (seconds, peak RSS in kB)."""
    env = dict(os.environ)
    env.pop("PPD", None)
    if ppd != "-":
        env["PPD"] = ppd
    argv = [RUNNER] + program + ["1", "bench", "bench", "1", "", raster]
    result = subprocess.run(argv, env=env, stdout=subprocess.PIPE, text=True, check=False)
    if result.returncode != 0:
        sys.exit(f"bench: {' '.join(argv[1:])} failed")
    seconds, peak = result.stdout.split()
    return float(seconds), int(peak)


def main():
    timed, mems = {}, []
    with open(sys.argv[1]) as plan:
        for line in plan:
            kind, *rest = line.split()
            if kind == "time":
                case, role, raster, ppd, *program = rest
                timed.setdefault(case, []).append((role, raster, ppd, program))
            elif kind == "mem":
                mems.append(rest)

    print(f"Time: median wall seconds of {ROUNDS} interleaved runs of each 20-page job")
    with_base = any(role == "base" for commands in timed.values() for role, *_ in commands)
    base_head = f"{'base':>9}{'x base':>8}" if with_base else ""
    print(f"{'job':<34}{'filter':>9}{'null':>9}{'x null':>8}{'peer':>9}{'x peer':>8}"
          f"{base_head}{'filter RSS kB':>15}{'null RSS kB':>13}")
    for case, commands in timed.items():
        times = {role: [] for role, *_ in commands}
        peaks = {role: 0 for role, *_ in commands}
        for _ in range(ROUNDS):
            for role, raster, ppd, program in commands:
                seconds, peak = run(program, raster, ppd)
                times[role].append(seconds)
                peaks[role] = max(peaks[role], peak)
        med = {role: statistics.median(values) for role, values in times.items()}
        filt, null = med["filter"], med["null"]
        peer = med.get("peer")
        peer_text = f"{peer:9.3f}{filt / peer:8.2f}" if peer else f"{'-':>9}{'-':>8}"
        base = med.get("base")
        base_text = f"{base:9.3f}{filt / base:8.2f}" if base else ""
        print(f"{case:<34}{filt:9.3f}{null:9.3f}{filt / null:8.2f}{peer_text}{base_text}"
              f"{peaks['filter']:15d}{peaks['null']:13d}")

    print()
    print("Memory: peak RSS (ru_maxrss) of the filter process")
    print(f"{'job':<44}{'peak kB':>10}")
    _, floor = run(["/bin/true"], "-", "-")
    print(f"{'/bin/true (the least the runner can show)':<44}{floor:10d}")
    for case, raster, ppd, *program in mems:
        _, peak = run(program, raster, ppd)
        print(f"{case:<44}{peak:10d}")


if __name__ == "__main__":
    main()
