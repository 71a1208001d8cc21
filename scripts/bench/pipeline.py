#!/usr/bin/env python3
"""Times whole print jobs through cupsfilter: the PDF to the printer bytes, and its two shares.

Usage: pipeline.py PLAN RUNNER CUPS_FILES_CONF SERVERBIN
Reads a plan from the file PLAN: lines of
  <case> <role> <pdf> <ppd> [-o NAME=VALUE ...]
role is "ours" or "peer". For each line three commands are timed, interleaved with every other
line's over BENCH_ROUNDS rounds (default 5), through RUNNER (run_filter.cc):
  total   cupsfilter -e from the PDF to the printer bytes (-m printer/bench)
  render  cupsfilter -e from the PDF to CUPS raster (-m application/vnd.cups-raster)
  filter  the PPD's raster filter alone on that raster, started as CUPS starts it
and their median wall times are printed with the render and filter shares of the total.
CUPS_FILES_CONF points cupsfilter at SERVERBIN, where the PPDs' filters are found.
"""
import os
import shutil
import statistics
import subprocess
import sys

ROUNDS = int(os.environ.get("BENCH_ROUNDS", "5"))


def raster_filter(ppd, serverbin):
    """The program the PPD's cupsFilter line names for CUPS raster."""
    with open(ppd, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("*cupsFilter:") and "application/vnd.cups-raster" in line:
                return os.path.join(serverbin, "filter", line.split('"')[1].split()[-1])
    sys.exit(f"bench: {ppd} names no raster filter")


def timed(runner, argv, env=None):
    result = subprocess.run([runner] + argv, env=env, stdout=subprocess.PIPE, text=True,
                            check=False)
    if result.returncode != 0:
        sys.exit(f"bench: {' '.join(argv)} failed")
    return float(result.stdout.split()[0])


def main():
    plan, runner, conf, serverbin = sys.argv[1:5]
    cupsfilter = shutil.which("cupsfilter", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
    work = os.path.dirname(os.path.abspath(plan))
    jobs = []
    with open(plan) as f:
        for number, line in enumerate(f):
            case, role, pdf, ppd, *options = line.split()
            base = [cupsfilter, "-c", conf, "-p", ppd, "-e"] + options
            raster = os.path.join(work, f"pipeline-{number}.ras")
            # The raster the filter is handed and the printer bytes, made once (not timed).
            with open(raster, "wb") as out:
                subprocess.run(base + ["-m", "application/vnd.cups-raster", pdf], stdout=out,
                               stderr=subprocess.DEVNULL, check=True)
            printed = subprocess.run(base + ["-m", "printer/bench", pdf], capture_output=True,
                                     check=True).stdout
            if not printed:
                sys.exit(f"bench: cupsfilter printed nothing with {ppd}")
            env = dict(os.environ, PPD=ppd)
            commands = {
                "total": (base + ["-m", "printer/bench", pdf], None),
                "render": (base + ["-m", "application/vnd.cups-raster", pdf], None),
                "filter": ([raster_filter(ppd, serverbin), "1", "bench", "bench", "1", "",
                            raster], env),
            }
            driver = os.path.splitext(os.path.basename(ppd))[0]
            jobs.append((case, role, driver, len(printed), commands))

    times = [{kind: [] for kind in commands} for *_, commands in jobs]
    for _ in range(ROUNDS):
        for (*_, commands), measured in zip(jobs, times):
            for kind, (argv, env) in commands.items():
                measured[kind].append(timed(runner, argv, env))

    print(f"Pipeline: median wall seconds of {ROUNDS} interleaved runs of a 20-page PDF through "
          "cupsfilter to the printer bytes")
    print(f"{'job':<16}{'driver':<16}{'total':>9}{'render':>9}{'filter':>9}{'render %':>10}"
          f"{'filter %':>10}{'x peer':>8}{'kB out':>9}")
    peers = {}
    medians = []
    for (case, role, *_), measured in zip(jobs, times):
        med = {kind: statistics.median(values) for kind, values in measured.items()}
        medians.append(med)
        if role == "peer":
            peers[case] = med["total"]
    for (case, role, driver, size, _), med in zip(jobs, medians):
        peer = peers.get(case)
        ratio = f"{med['total'] / peer:8.2f}" if peer and role != "peer" else f"{'-':>8}"
        total = med["total"]
        print(f"{case:<16}{driver:<16}{total:9.3f}{med['render']:9.3f}{med['filter']:9.3f}"
              f"{100 * med['render'] / total:10.1f}{100 * med['filter'] / total:10.1f}{ratio}"
              f"{size / 1024:9.0f}")


if __name__ == "__main__":
    main()
