#!/usr/bin/env python3
"""Start-up cost and memory of tessaro.exe under Wine, against a trivial program started the same way.

Times process start to the first line of output (tessaro.exe: the TESSARO_URL line), and reads the
resident memory of the running window-mode process from /proc."""
import os
import statistics
import subprocess
import sys
import time

ROUNDS = 10


def first_line_ms(cmd, env):
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    line = proc.stdout.readline()
    elapsed = (time.perf_counter() - start) * 1000
    rss_kb = None
    if b"TESSARO_URL=" in line:
        time.sleep(0.5)
        rss_kb = resident_kb("tessaro.exe")
    proc.stdin.close()
    proc.wait(timeout=30)
    return elapsed, rss_kb


def resident_kb(name):
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if name.encode() not in f.read():
                    continue
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
        except OSError:
            continue
    return None


def main():
    build = sys.argv[1]
    env = dict(os.environ, TESSARO_WEBVIEW="none", TESSARO_TEST_NOW="2025-03-07 09:05")
    trivial = ["wine", f"{build}/fixtures/powershell_standin.exe", "-NoProfile", "-Command",
               "Get-Date -Format 'yyyy-MM-dd HH:mm'"]
    program = ["wine", f"{build}/tessaro.exe"]
    first_line_ms(program, env)  # warm the prefix
    base = [first_line_ms(trivial, env)[0] for _ in range(ROUNDS)]
    runs = [first_line_ms(program, env) for _ in range(ROUNDS)]
    ours = [r[0] for r in runs]
    rss = [r[1] for r in runs if r[1]]
    print(f"{'trivial program, start to first line':40} median {statistics.median(base):8.1f} ms")
    print(f"{'tessaro.exe, start to TESSARO_URL':40} median {statistics.median(ours):8.1f} ms")
    print(f"{'start-up cost over the trivial program':40} median {statistics.median(ours) - statistics.median(base):8.1f} ms")
    if rss:
        print(f"{'resident memory, window mode (Wine)':40} median {statistics.median(rss) / 1024:8.1f} MB")


if __name__ == "__main__":
    main()
