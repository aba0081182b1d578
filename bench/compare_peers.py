#!/usr/bin/python3
"""Capture and fan-out cost of the engine beside the programs broadcasters would otherwise use.

Each system records 8 MP3 files at 128 kbit/s CBR (LAME quality 3) from the same private,
real-time PulseAudio sine device (a null sink's monitor, paced like a microphone), one system
at a time, each run of the four side by side:

  Quillmere   bench's engine_run: the engine with 8 FFmpeg encoders, device "pulse_sine" (ALSA)
  DarkIce     one process, the same ALSA device
  Liquidsoap  one process, the same ALSA device
  FFmpeg      one process, PulseAudio input, 8 outputs

Measured from outside, in ms of CPU per second of audio: the system's process tree from 6 s
into the run to its end ("steady") and over the whole run (start-up included); the PulseAudio
server's CPU in the steady window less its own idle rate, measured just before (its "extra");
the tree's PSS at the end. "own process" is the system's first process alone (for the engine:
the capture, the writer and the reader threads; for the one-process peers the same as the tree). Printed as median [min-max] over the runs, with the load average,
the engine's start-up split (from engine_run) and its lost blocks.

Usage: bench/compare_peers.py [--build DIR] [--runs 3] [--seconds 30] [--install-peers]
                              [--only quillmere,darkice,...]
--install-peers installs darkice and liquidsoap from Debian first (apt-get, as root or with
sudo); without it a missing peer is left out of the table.
"""
import argparse
import hashlib
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TICKS = os.sysconf("SC_CLK_TCK")
STEADY_FROM = 6.0
OUTPUTS = 8


def proc_stat(pid):
    try:
        text = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[1]), (int(fields[11]) + int(fields[12])) / TICKS  # ppid, cpu seconds


def tree(root_pid):
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = proc_stat(entry)
            if stat:
                parents[int(entry)] = stat[0]
    members = {root_pid}
    grew = True
    while grew:
        grew = False
        for pid, ppid in parents.items():
            if ppid in members and pid not in members:
                members.add(pid)
                grew = True
    return members


def tree_cpu(root_pid):
    return sum((proc_stat(pid) or (0, 0.0))[1] for pid in tree(root_pid))


def tree_pss_mib(root_pid):
    total = 0
    for pid in tree(root_pid):
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


def cpu_of(pid):
    stat = proc_stat(pid)
    return stat[1] if stat else 0.0


class SineServer:
    """A private PulseAudio server with a 1 kHz sine played into a null sink; its monitor is the
    ALSA device "pulse_sine" and the PulseAudio source "nullsink.monitor"."""

    def __init__(self, folder):
        self.folder = folder
        for sub in ("home", "run", "state"):
            (folder / sub).mkdir(parents=True, exist_ok=True)
        socket = folder / "native"
        (folder / "test.pa").write_text(
            f"load-module module-native-protocol-unix auth-anonymous=1 socket={socket}\n"
            "load-module module-null-sink sink_name=nullsink rate=48000 channels=2\n"
            "load-module module-sine sink=nullsink frequency=1000\n"
            "set-default-source nullsink.monitor\nset-default-sink nullsink\n")
        (folder / "asound.conf").write_text(
            f'pcm.pulse_sine {{ type pulse  server "unix:{socket}"  device "nullsink.monitor" }}\n')
        self.env = dict(os.environ,
                        HOME=str(folder / "home"), XDG_RUNTIME_DIR=str(folder / "run"),
                        PULSE_RUNTIME_PATH=str(folder / "run"), PULSE_STATE_PATH=str(folder / "state"),
                        PULSE_SERVER=f"unix:{socket}", DBUS_SESSION_BUS_ADDRESS=f"unix:path={folder}/no-bus",
                        ALSA_CONFIG_PATH=f"/usr/share/alsa/alsa.conf:{folder}/asound.conf",
                        APPDATA=str(folder / "appdata"))
        tool = folder / "appdata" / "Quillmere" / "bin"
        tool.mkdir(parents=True, exist_ok=True)
        (tool / "ffmpeg").symlink_to(shutil.which("ffmpeg"))
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "-F", str(folder / "test.pa"), "--daemonize=no", "--exit-idle-time=-1",
             "--use-pid-file=no", f"--log-target=file:{folder}/pulse.log"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if subprocess.run(["pactl", "info"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return
            time.sleep(0.1)
        raise RuntimeError("pulseaudio did not come up")

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def commands(system, build, out, folder):
    files = [out / f"enc{n}.mp3" for n in range(OUTPUTS)]
    if system == "quillmere":
        return [str(build / "bench" / "engine_run"), "--out", str(out), "--encoders", str(OUTPUTS)], files
    if system == "darkice":
        config = folder / "darkice.cfg"
        sections = ["[general]\nduration = 0\nbufferSecs = 1\n",
                    "[input]\ndevice = pulse_sine\nsampleRate = 48000\nbitsPerSample = 16\nchannel = 2\n"]
        for n, path in enumerate(files):
            # DarkIce hands LAME the quality (1 - q) * 10: 0.7 is LAME's 3.
            sections.append(f"[file-{n}]\nformat = mp3\nbitrateMode = cbr\nbitrate = 128\nquality = 0.7\n"
                            f"fileName = {path}\n")
        config.write_text("\n".join(sections))
        return ["darkice", "-v", "0", "-c", str(config)], files
    if system == "liquidsoap":
        script = folder / "peer.liq"
        # Refuses to run as root unless told to (this machine's tests run as root).
        lines = ["settings.init.allow_root.set(true)", "settings.frame.audio.samplerate.set(48000)",
                 "settings.log.stdout.set(false)",
                 "settings.log.file.set(false)", 's = input.alsa(device="pulse_sine")']
        for path in files:
            lines.append(f'output.file(%mp3(bitrate=128, samplerate=48000, stereo=true, internal_quality=3), '
                         f'"{path}", s)')
        script.write_text("\n".join(lines) + "\n")
        return ["liquidsoap", str(script)], files
    if system == "ffmpeg":
        command = ["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "pulse", "-sample_rate", "48000",
                   "-channels", "2", "-i", "nullsink.monitor"]
        for path in files:
            command += ["-map", "0:a", "-c:a", "libmp3lame", "-b:a", "128k", "-compression_level", "3",
                        "-f", "mp3", "-y", str(path)]
        return command, files
    raise ValueError(system)


def available(system, build):
    if system == "quillmere":
        return (build / "bench" / "engine_run").exists()
    return shutil.which(system) is not None


def run_one(system, server, build, seconds, folder):
    out = folder / f"out-{system}"
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    command, files = commands(system, build, out, folder)

    idle_from, idle_cpu = time.monotonic(), cpu_of(server.process.pid)
    time.sleep(3.0)
    server_idle = (cpu_of(server.process.pid) - idle_cpu) / (time.monotonic() - idle_from)

    log = open(folder / f"{system}.log", "w")
    started = time.monotonic()
    process = subprocess.Popen(command, env=server.env, stdout=subprocess.PIPE, stderr=log, text=True)
    time.sleep(STEADY_FROM)
    steady_from, tree_at_steady, own_at_steady = time.monotonic(), tree_cpu(process.pid), cpu_of(process.pid)
    server_at_steady = cpu_of(server.process.pid)
    time.sleep(max(0.0, seconds - STEADY_FROM))
    ended = time.monotonic()
    tree_at_end, server_at_end, own_at_end = tree_cpu(process.pid), cpu_of(server.process.pid), cpu_of(process.pid)
    pss = tree_pss_mib(process.pid)
    process.send_signal(signal.SIGINT if system == "liquidsoap" else signal.SIGTERM)
    try:
        output, _ = process.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        output, _ = process.communicate()
    log.close()

    steady = ended - steady_from
    result = {
        "own_steady": 1000 * (own_at_end - own_at_steady) / steady,
        "tree_steady": 1000 * (tree_at_end - tree_at_steady) / steady,
        "server_extra": 1000 * ((server_at_end - server_at_steady) / steady - server_idle),
        "tree_whole": 1000 * tree_at_end / (ended - started),
        "pss": pss,
    }
    result["files"] = describe_files(files)
    for line in (output or "").splitlines():
        kind, _, payload = line.partition(" ")
        if kind in ("startup", "feed"):
            result[kind] = json.loads(payload)
    return result


def describe_files(files):
    """How many files there are, how many distinct ones, and how far they all agree (they may
    differ only where each encoder was stopped)."""
    contents = [f.read_bytes() for f in files if f.exists()]
    if not contents:
        return "no files"
    distinct = len({hashlib.sha256(c).hexdigest() for c in contents})
    text = f"{len(contents)} files, {distinct} distinct, {min(map(len, contents)) // 1024}-" \
           f"{max(map(len, contents)) // 1024} KiB"
    if distinct > 1:
        first = contents[0]
        common = min(next((i for i, (a, b) in enumerate(zip(first, c)) if a != b), min(len(first), len(c)))
                     for c in contents[1:])
        text += f", all equal in their first {common // 1024} KiB"
    return text


def spread(values, digits=0):
    values = sorted(values)
    fmt = f"{{:.{digits}f}}"
    if len(values) == 1:
        return fmt.format(values[0])
    return f"{fmt.format(statistics.median(values))} [{fmt.format(values[0])}–{fmt.format(values[-1])}]"


NAMES = {"quillmere": "Quillmere (engine with 8 FFmpeg)", "darkice": "DarkIce (one process)",
         "liquidsoap": "Liquidsoap (one process)", "ffmpeg": "one FFmpeg, PulseAudio input, 8 outputs"}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("QUILLMERE_BUILD_DIR", str(ROOT / "build")))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--only", default="quillmere,darkice,liquidsoap,ffmpeg")
    parser.add_argument("--install-peers", action="store_true")
    args = parser.parse_args()
    build = Path(args.build)

    if args.install_peers:
        as_root = [] if os.geteuid() == 0 else ["sudo"]
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(as_root + ["apt-get", "install", "-y", "-q", "--no-install-recommends", "darkice",
                                  "liquidsoap"], check=True, env=env)
    systems = [s for s in args.only.split(",") if s]
    for system in systems:
        if not available(system, build):
            print(f"{system}: not found, left out (--install-peers installs the peers)", file=sys.stderr)
    systems = [s for s in systems if available(s, build)]

    results = {s: [] for s in systems}
    loads = []
    with tempfile.TemporaryDirectory(prefix="quillmere-peers-") as temp:
        folder = Path(temp)
        server = SineServer(folder)
        try:
            for run in range(args.runs):
                for system in systems:
                    loads.append(os.getloadavg()[0])
                    try:
                        result = run_one(system, server, build, args.seconds, folder)
                    except OSError as error:  # a peer that vanished mid-way costs only its run
                        print(f"run {run + 1} {system}: {error}", file=sys.stderr)
                        continue
                    results[system].append(result)
                    print(f"run {run + 1} {system}: " + json.dumps(result), file=sys.stderr)
        finally:
            server.stop()

    print(f"8 MP3 outputs at 128 kbit/s from one paced PulseAudio sine, {args.runs} run(s) of "
          f"{args.seconds:.0f} s each; ms of CPU per second of audio, median [min–max]; steady from "
          f"{STEADY_FROM:.0f} s to the end. 1-minute load average during the runs: "
          f"{min(loads):.1f}–{max(loads):.1f}.\n")
    print("| system | own process, steady | tree, steady | PulseAudio server extra, steady | tree + server extra, "
          "steady | tree, whole run | tree PSS (MiB) | files |")
    print("|---|---|---|---|---|---|---|---|")
    for system in systems:
        rs = results[system]
        if not rs:
            continue
        print(f"| {NAMES[system]} | {spread([r['own_steady'] for r in rs])} | {spread([r['tree_steady'] for r in rs])} | "
              f"{spread([r['server_extra'] for r in rs])} | "
              f"{spread([r['tree_steady'] + r['server_extra'] for r in rs])} | {spread([r['tree_whole'] for r in rs])} | "
              f"{spread([r['pss'] for r in rs])} | {rs[-1]['files']} |")
    quill = results.get("quillmere", [])
    starts = [r["startup"] for r in quill if "startup" in r]
    if starts:
        print("\nQuillmere start-up, from `start` (median [min–max]):")
        print(f"- wall to the first captured block: {spread([s['first_block_s'] for s in starts], 2)} s; "
              f"to the first block written to every encoder: {spread([s['all_encoders_fed_s'] for s in starts], 2)} s")
        print(f"- CPU of our process (capture start, encoder launches, this program's polling) to the first "
              f"block: {spread([1000 * s['capture_cpu_to_first_block_s'] for s in starts])} ms; to every "
              f"encoder fed: {spread([1000 * s['capture_cpu_to_all_fed_s'] for s in starts])} ms")
        print(f"- CPU of the 8 encoders' starts to every encoder fed: "
              f"{spread([1000 * s['encoders_cpu_to_all_fed_s'] for s in starts])} ms")
    feeds = [r["feed"] for r in quill if "feed" in r]
    if feeds:
        print(f"- blocks captured per run: {', '.join(str(f['captured_blocks']) for f in feeds)}; lost by any "
              f"encoder: {', '.join(str(f['lost_blocks']) for f in feeds)}")


if __name__ == "__main__":
    main()
