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
    pid = os.fork()
    if pid == 0:
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, 1)
        os.dup2(fd, 2)
        os.execvp(command[0], command)
    _, status, usage = os.wait4(pid, 0)
    times.append(time.perf_counter() - start)
    if status != 0:
        sys.exit('failed (%d): %s' % (status, ' '.join(command)))
    peak = max(peak, usage.ru_maxrss)
times.sort()
print('%.4f %d' % (times[len(times) // 2], peak))
