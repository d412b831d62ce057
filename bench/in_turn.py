#!/usr/bin/env python3
"""Commands timed in turn, for the benchmarks that compare one with another.

    python3 bench/in_turn.py RUNS 'RESET 1' 'COMMAND 1' 'RESET 2' 'COMMAND 2' ...
runs, RUNS times over after a warm-up round, each RESET (a bash command,
untimed; '' for none) and then its COMMAND, one after the other, so that
every command meets the load of the same moments. A COMMAND is a plain
argument list (shell quoting), optionally opened by `cd DIR &&` and with
`< FILE` and `> FILE` (standard output goes to /dev/null unless told); it
is spawned directly, no shell starting inside the timed span. Prints a line
per command: the median, lowest and highest seconds, the median of its
time over that of the first command of the same round, and its peak memory
in KiB from /usr/bin/time -f %M over one more run (a dash without
/usr/bin/time). A failing command ends the benchmark: a figure of a failed
run means nothing.
"""
import os
import shlex
import subprocess
import sys
import tempfile
import time


def parse(command):
    words = shlex.split(command)
    cwd, stdin, stdout = None, os.devnull, os.devnull
    if len(words) >= 3 and words[0] == 'cd' and words[2] == '&&':
        cwd, words = words[1], words[3:]
    argv = []
    i = 0
    while i < len(words):
        if words[i] in ('<', '>'):
            if words[i] == '<':
                stdin = words[i + 1]
            else:
                stdout = words[i + 1]
            i += 2
        else:
            argv.append(words[i])
            i += 1
    return cwd, stdin, stdout, argv


def run(reset, command, prefix=()):
    if reset:
        subprocess.run(['bash', '-c', reset], check=True)
    cwd, stdin, stdout, argv = command
    argv = list(prefix) + argv
    here = os.getcwd()
    if cwd:
        os.chdir(cwd)
    try:
        actions = [(os.POSIX_SPAWN_OPEN, 0, stdin, os.O_RDONLY, 0),
                   (os.POSIX_SPAWN_OPEN, 1, stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
                   (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
        start = time.perf_counter()
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
        _, status = os.waitpid(pid, 0)
        seconds = time.perf_counter() - start
    finally:
        os.chdir(here)
    if status != 0:
        sys.exit('failed (%d): %s' % (status, ' '.join(argv)))
    return seconds


def median(values):
    values = sorted(values)
    n = len(values)
    return values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2


runs = int(sys.argv[1])
pairs = [(sys.argv[i], parse(sys.argv[i + 1])) for i in range(2, len(sys.argv), 2)]
for reset, command in pairs:
    run(reset, command)
times = [[] for _ in pairs]
ratios = [[] for _ in pairs]
for _ in range(runs):
    round_times = [run(reset, command) for reset, command in pairs]
    for k, seconds in enumerate(round_times):
        times[k].append(seconds)
        ratios[k].append(seconds / round_times[0])
with tempfile.NamedTemporaryFile() as peak_file:
    for k, (reset, command) in enumerate(pairs):
        peak = '-'
        if os.access('/usr/bin/time', os.X_OK):
            run(reset, command, ['/usr/bin/time', '-f', '%M', '-o', peak_file.name])
            peak = open(peak_file.name).read().split()[-1]
        print('%.4f %.4f %.4f %.2f %s' % (median(times[k]), min(times[k]), max(times[k]),
                                          median(ratios[k]), peak))
