#!/usr/bin/env python3
"""Median wall-clock time of a command, for the benchmark scripts.

    python3 bench/median_time.py RUNS 'RESET' COMMAND...
runs the shell command RESET (untimed; '' for none), then COMMAND with its
output thrown away, RUNS times, and prints the median seconds and the
largest peak memory of COMMAND's runs in KiB. A failing COMMAND ends the
benchmark: a figure of a failed run means nothing.
"""
import os
import resource
import subprocess
import sys
import time

runs, reset, command = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
times = []
peak = 0
for _ in range(runs):
    if reset:
        subprocess.run(['bash', '-c', reset], check=True)
    start = time.perf_counter()
    # posix_spawn (a vfork): the cost of copying this interpreter's pages
    # stays out of short runs such as --version.
    pid = os.posix_spawnp(command[0], command, os.environ,
                          file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                                        (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    times.append(time.perf_counter() - start)
    if status != 0:
        sys.exit('failed (%d): %s' % (status, ' '.join(command)))
    peak = max(peak, usage.ru_maxrss)
times.sort()
print('%.4f %d' % (times[len(times) // 2], peak))
