#!/usr/bin/env python3
"""Runs filter commands interleaved and reports median times, ratios and peak memory.

Reads a plan from the file named on the command line: lines of
  time <case> <role> <raster> <ppd or -> <program...>
  mem <case> <raster> <ppd or -> <program...>
Each command is started as CUPS starts a filter (job-id user title copies options file) with
PPD in the environment. The time of a run is its wall time; the peak memory is ru_maxrss of
the filter process itself (from wait4), not of this script.
"""
import os
import statistics
import sys
import time

ROUNDS = int(os.environ.get("BENCH_ROUNDS", "7"))


def run(program, raster, ppd):
    """Runs one filter job; returns (seconds, peak RSS in kB)."""
    env = dict(os.environ)
    env.pop("PPD", None)
    if ppd != "-":
        env["PPD"] = ppd
    argv = program + ["1", "bench", "bench", "1", "", raster]
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.dup2(devnull, 2)
        try:
            os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"bench: {' '.join(argv)} failed with status {status}")
    return seconds, usage.ru_maxrss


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
    print(f"{'job':<34}{'filter':>9}{'null':>9}{'x null':>8}{'peer':>9}{'x peer':>8}"
          f"{'filter RSS kB':>15}")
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
        print(f"{case:<34}{filt:9.3f}{null:9.3f}{filt / null:8.2f}{peer_text}"
              f"{peaks['filter']:15d}")

    print()
    print("Memory: peak RSS (ru_maxrss) of the filter process")
    print(f"{'job':<44}{'peak kB':>10}")
    for case, raster, ppd, *program in mems:
        _, peak = run(program, raster, ppd)
        print(f"{case:<44}{peak:10d}")


if __name__ == "__main__":
    main()
