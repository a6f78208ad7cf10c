"""Runs the campaigns' cases side by side and counts their outcomes. Started by the script `run`.

A case is a function and its arguments. It gets a folder of its own, and returns one or more lines to be counted, or
raises a Finding. The folder of a finding is kept."""

import argparse
import collections
import concurrent.futures
import os
import pathlib
import shutil
import sys
import tempfile

from budget import budget_cases
from damage import damage_cases
from harness import PROGRAMS, Finding
from interruptions import full_disk_cases, kill_cases

CAMPAIGNS = {"kill": kill_cases, "full": full_disk_cases, "damage": damage_cases, "budget": budget_cases}


def parse_options():
    parser = argparse.ArgumentParser(prog="tests/campaign/run")
    parser.add_argument("--program", required=True, help=argparse.SUPPRESS)
    parser.add_argument("--sanitized", required=True, help=argparse.SUPPRESS)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--kills", type=int, default=100, help="by the clock, besides those at system calls")
    parser.add_argument("--copies", type=int, default=1000, help="of damaged archives")
    parser.add_argument("campaigns", nargs="*", help=f"any of {', '.join(CAMPAIGNS)}; by default all")
    options = parser.parse_args()
    if not set(options.campaigns) <= set(CAMPAIGNS):
        parser.error("no such campaign")
    return options


def use_programs(programs):
    PROGRAMS.update(programs)


def in_new_folder(case):
    function, *arguments = case
    folder = pathlib.Path(tempfile.mkdtemp(prefix="kelvarium-campaign-")).resolve()
    try:
        result = function(folder, *arguments)
    except Finding as finding:
        raise Finding(f"{function.__name__}({', '.join(map(str, arguments))}) in {folder}: {finding}") from None
    shutil.rmtree(folder)
    return result


def try_case(case):
    try:
        result = in_new_folder(case)
    except Finding as finding:
        print(f"FINDING {finding}", flush=True)
        result = "FINDING"
    return [(case[0].__name__, line) for line in ([result] if isinstance(result, str) else result)]


def main():
    options = parse_options()
    programs = {"plain": options.program, "sanitized": options.sanitized}
    findings = 0
    with concurrent.futures.ProcessPoolExecutor(options.jobs, initializer=use_programs, initargs=[programs]) as pool:
        for name in options.campaigns or CAMPAIGNS:
            cases = list(CAMPAIGNS[name](options, lambda steps: pool.map(in_new_folder, steps)))
            print(f"{name}: {len(cases)} cases, seed {options.seed}", flush=True)
            counts = collections.Counter(line for lines in pool.map(try_case, cases) for line in lines)
            for (function, line), count in sorted(counts.items()):
                print(f"{count:8}  {function}: {line}", flush=True)
                findings += count * (line == "FINDING")
    print(f"{findings} findings")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
