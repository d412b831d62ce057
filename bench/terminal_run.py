#!/usr/bin/env python3
"""The programs on a pseudo-terminal of their own (80 x 25, TERM=xterm-256color,
UTF-8), against the same work with keys from a file and output to a file.

Prints:
  - the weekly run of 32,767 records with its keys written to the terminal as
    fast as the program takes them, its time against the file-to-file run
    (target: at most 2 x) and the bytes sent to the terminal against the
    bytes of the transcript (target: at most 1.2 x), and the line feeds and
    cursor addressings among them (a scroll is one line feed);
  - the bytes a typed character costs at a line prompt (target: at most 4)
    and in an editor box (at most 24);
  - the wake-ups a second of a program waiting for a key at a line prompt
    and in an editor box (target: 0);
  - the typed run's bytes on the other common terminal kinds (tmux-256color,
    screen-256color, linux, vt100 with an ASCII locale).

    python3 bench/terminal_run.py            (programs from build/bin)
    BLV_BIN=/path/to/bin RUNS=n python3 bench/terminal_run.py

The weekly run is timed RUNS times (7 unless told) from a file and on the
terminal, the two taken in turn, each on the same data file: the medians.
"""
import fcntl
import re
import os
import pty
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
from bench_market import write_folder  # noqa: E402  (beside this script)

BIN = os.environ.get('BLV_BIN', os.path.join(HERE, '..', 'build', 'bin'))
RECORDS = 32767
TYPED_RECORDS = 2000
# Runs of the weekly run from a file and on the terminal, taken in turn.
RUNS = max(1, int(os.environ.get('RUNS', '7')))
# The terminal's kind of the main figures (BENCH_TERM=tmux-256color: one without
# background erase); the typed run is repeated on the others.
TERM = os.environ.get('BENCH_TERM', 'xterm-256color')
OTHER_TERMS = [(t, locale) for t, locale in
               [('xterm-256color', 'C.UTF-8'), ('tmux-256color', 'C.UTF-8'),
                ('screen-256color', 'C.UTF-8'), ('linux', 'C.UTF-8'), ('vt100', 'C')]
               if t != TERM]


def make_folder(folder, count):
    """MARKET.DAT with `count` records (bench_market.py, as bench/weekly_run.sh
    runs it) and the programs' links; returns the keys of a whole weekly run
    after the two questions."""
    os.makedirs(folder)
    keys = write_folder(folder, count)
    for program in ('BLVANALY', 'BLVCHANG'):
        os.symlink(os.path.join(BIN, program), os.path.join(folder, program))
    return keys


class Terminal:
    """A program on a pseudo-terminal; the parent holds the master side."""

    def __init__(self, folder, program, term=TERM, locale='C.UTF-8'):
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack('HHHH', 25, 80, 0, 0))
        env = dict(os.environ, TERM=term, LC_ALL=locale)
        self.process = subprocess.Popen(['./' + program], cwd=folder, stdin=slave, stdout=slave,
                                        stderr=slave, env=env, start_new_session=True)
        os.close(slave)
        self.output = bytearray()

    def read(self, seconds):
        """Reads what comes within `seconds`; False once the program is gone."""
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return True
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    return False
                if not data:
                    return False
                self.output += data

    def wait_for(self, text, seconds=10):
        end = time.monotonic() + seconds
        while text.encode() not in self.output:
            if time.monotonic() > end or not self.read(0.05):
                sys.exit('no "%s" on the terminal' % text)

    def settle(self):
        """Reads until the program has been quiet for 0.3 s."""
        while True:
            before = len(self.output)
            self.read(0.3)
            if len(self.output) == before:
                return

    def run(self, keys):
        """Writes all keys as fast as the program takes them, reads all output
        until the program ends; returns the seconds taken."""
        start = time.monotonic()
        sent = 0
        while True:
            wanted = [self.master] if sent < len(keys) else []
            ready, writable, _ = select.select([self.master], wanted, [], 5)
            if writable:
                sent += os.write(self.master, keys[sent:sent + 4096])
            if ready:
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    break
                if not data:
                    break
                self.output += data
        self.process.wait()
        return time.monotonic() - start

    def paced(self, answers):
        """Writes each answer once the program waits for it (sleeping, its
        output read, quiet for 1 ms), as a quick typist would; returns the
        seconds taken."""
        start = time.monotonic()
        for answer in answers:
            while True:
                quiet = not self.read(0.001) or not self.readable()
                if quiet and self.sleeping():
                    break
            os.write(self.master, answer)
        while self.read(1):
            pass
        self.process.wait()
        return time.monotonic() - start

    def readable(self):
        return bool(select.select([self.master], [], [], 0)[0])

    def sleeping(self):
        try:
            with open('/proc/%d/stat' % self.process.pid) as stat:
                return stat.read().rsplit(')', 1)[1].split()[0] == 'S'
        except OSError:
            return True

    def wakeups(self, seconds=2.0):
        """Context switches a second of the waiting program."""
        def switches():
            total = 0
            with open('/proc/%d/status' % self.process.pid) as status:
                for line in status:
                    if 'ctxt_switches' in line:
                        total += int(line.split()[1])
            return total
        before = switches()
        time.sleep(seconds)
        return (switches() - before) / seconds

    def stop(self):
        self.process.kill()
        self.process.wait()
        os.close(self.master)


def main():
    for program in ('BLVANALY', 'BLVCHANG'):
        if not os.access(os.path.join(BIN, program), os.X_OK):
            sys.exit('no %s in %s (build first)' % (program, BIN))
    work = tempfile.mkdtemp()
    try:
        # The file-to-file run: backup N; no graph question (no display).
        files = os.path.join(work, 'files')
        keys = make_folder(files, RECORDS)
        with open(os.path.join(files, 'keys'), 'wb') as f:
            f.write(b'N' + b''.join(keys))
        # The same run on the terminal: backup N, graphs N.
        live = os.path.join(work, 'terminal')
        make_folder(live, RECORDS)
        with open(os.path.join(files, 'MARKET.DAT'), 'rb') as f:
            pristine = f.read()

        def restore(folder):
            with open(os.path.join(folder, 'MARKET.DAT'), 'wb') as f:
                f.write(pristine)

        # The two runs taken in turn, RUNS times, each on the data file as it
        # was: medians, so that the load of the moment weighs on both alike.
        file_times, pty_times = [], []
        for _ in range(RUNS):
            restore(files)
            start = time.monotonic()
            with open(os.path.join(files, 'keys'), 'rb') as i, \
                    open(os.path.join(files, 'out'), 'wb') as o:
                subprocess.run(['./BLVANALY'], cwd=files, stdin=i, stdout=o, check=True)
            file_times.append(time.monotonic() - start)
            transcript = os.path.getsize(os.path.join(files, 'out'))
            restore(live)
            terminal = Terminal(live, 'BLVANALY')
            pty_times.append(terminal.run(b'NN' + b''.join(keys)))
            shown = bytes(terminal.output)
            os.close(terminal.master)
            # The same run: the same MARKET.DAT at the end.
            with open(os.path.join(files, 'MARKET.DAT'), 'rb') as a, \
                    open(os.path.join(live, 'MARKET.DAT'), 'rb') as b:
                if b'...End of Job...' not in shown or a.read() != b.read():
                    sys.exit('the run on the terminal did not end as the run from a file did')
        file_seconds = statistics.median(file_times)
        pty_seconds = statistics.median(pty_times)

        # A typed run: each answer written once the program waits for it.
        typed = os.path.join(work, 'typed')
        typed_keys = make_folder(typed, TYPED_RECORDS)
        with open(os.path.join(typed, 'keys'), 'wb') as f:
            f.write(b'N' + b''.join(typed_keys))
        typed_copy = os.path.join(work, 'typed-file')
        make_folder(typed_copy, TYPED_RECORDS)
        with open(os.path.join(typed, 'keys'), 'rb') as i, \
                open(os.path.join(typed_copy, 'out'), 'wb') as o:
            subprocess.run(['./BLVANALY'], cwd=typed_copy, stdin=i, stdout=o, check=True)
        typed_transcript = os.path.getsize(os.path.join(typed_copy, 'out'))
        terminal = Terminal(typed, 'BLVANALY')
        typed_seconds = terminal.paced([b'N', b'N'] + typed_keys)
        typed_shown = bytes(terminal.output)
        os.close(terminal.master)
        if b'...End of Job...' not in typed_shown:
            sys.exit('the typed run did not end')
        others = []
        for term, locale in OTHER_TERMS:
            other = os.path.join(work, 'typed-' + term)
            make_folder(other, TYPED_RECORDS)
            terminal = Terminal(other, 'BLVANALY', term, locale)
            terminal.paced([b'N', b'N'] + typed_keys)
            if b'...End of Job...' not in terminal.output:
                sys.exit('the typed run on %s did not end' % term)
            others.append((term, locale, len(terminal.output), terminal.output.count(b'\n')))
            os.close(terminal.master)

        # A typed character at a line prompt and the wait there.
        small = os.path.join(work, 'small')
        make_folder(small, 100)
        terminal = Terminal(small, 'BLVANALY')
        terminal.wait_for('<Y/N>')
        os.write(terminal.master, b'N')
        terminal.wait_for('graph for each stock')
        os.write(terminal.master, b'N')
        terminal.wait_for('ADVANCING')
        terminal.settle()
        prompt_idle = terminal.wakeups()
        before = len(terminal.output)
        os.write(terminal.master, b'5')
        terminal.settle()
        prompt_bytes = bytes(terminal.output[before:])
        terminal.stop()

        # A typed character in an editor box and the wait there.
        terminal = Terminal(small, 'BLVCHANG')
        terminal.wait_for('Edit Menu')
        terminal.settle()
        os.write(terminal.master, b'a')
        terminal.wait_for('will be')
        terminal.settle()
        box_idle = terminal.wakeups()
        before = len(terminal.output)
        os.write(terminal.master, b'I')
        terminal.settle()
        box_bytes = bytes(terminal.output[before:])
        terminal.stop()
    finally:
        shutil.rmtree(work)

    print('weekly run, %d records, keys from a file, transcript to a file: %.3f s, %d bytes'
          % (RECORDS, file_seconds, transcript))
    print('the same run on a pseudo-terminal (80 x 25), keys as fast as taken: %.3f s (%.2f x)'
          % (pty_seconds, pty_seconds / file_seconds))
    print('  (medians of %d runs of each, taken in turn; from a file %.3f to %.3f s, '
          'on the terminal %.3f to %.3f s)'
          % (RUNS, min(file_times), max(file_times), min(pty_times), max(pty_times)))
    print('bytes sent to the terminal: %d (%.2f x the transcript); %d line feeds, %d cursor addressings'
          % (len(shown), len(shown) / transcript, shown.count(b'\n'), len(re.findall(rb'\x1b\[\d+;\d+H', shown))))
    print('a typed run of %d records (each answer once the program waits): %.2f s, '
          '%d bytes to the terminal (%.2f x its transcript of %d bytes), %d line feeds'
          % (TYPED_RECORDS, typed_seconds, len(typed_shown), len(typed_shown) / typed_transcript,
             typed_transcript, typed_shown.count(b'\n')))
    for term, locale, sent, feeds in others:
        print('  the same typed run with TERM=%s, LC_ALL=%s: %d bytes (%.2f x), %d line feeds'
              % (term, locale, sent, sent / typed_transcript, feeds))
    print('a typed character at a line prompt: %d bytes %r' % (len(prompt_bytes), prompt_bytes))
    print('a typed character in an editor box: %d bytes %r' % (len(box_bytes), box_bytes))
    print('wake-ups a second while waiting: %.1f at a line prompt, %.1f in an editor box'
          % (prompt_idle, box_idle))


if __name__ == '__main__':
    main()
