#!/usr/bin/python3
"""Runs Debian's screen reader Orca for a test, so that what it speaks can be read as it speaks.

  run_orca.py FOLDER

Orca runs on this process's display, session bus and accessibility bus, with FOLDER as its
home (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME; its preferences in FOLDER/prefs,
so no user's settings leak in) and its debug output in FOLDER/orca-debug.txt. Every utterance
is a line of that file holding "SPEECH OUTPUT: '...'".

What differs from a user's Orca, and why:
- each debug line is flushed as it is written (Orca buffers its debug file, so a test would
  otherwise see the speech only after Orca has ended);
- no speech synthesizer and no braille display: the utterances are logged, not voiced, and no
  speech-dispatcher daemon is left running after the test;
- key echo and sound are off, so every utterance is the program's own presentation;
- it ends within a moment of SIGTERM, also when nothing is happening on the desktop;
- it runs beside other Orcas of the same user (another test, a developer's own Orca): it
  neither names itself "orca" nor refuses to start when one is found, and never ends one.
Everything else (verbosity, progress bar updates, where am I on keypad Enter) is Orca's default.

Run with Debian's /usr/bin/python3, which has Orca's modules.
"""

import os
import runpy
import sys

ORCA = "/usr/bin/orca"


def use_own_home(folder):
    home = os.path.join(folder, "home")
    for name, path in (("HOME", home), ("XDG_CONFIG_HOME", os.path.join(home, ".config")),
                       ("XDG_DATA_HOME", os.path.join(home, ".local", "share")),
                       ("XDG_CACHE_HOME", os.path.join(home, ".cache"))):
        os.makedirs(path, exist_ok=True)
        os.environ[name] = path


def flush_each_debug_line():
    from orca import debug

    write_line = debug.println

    def println(*args, **kwargs):
        write_line(*args, **kwargs)
        if debug.debugFile is not None:
            debug.debugFile.flush()

    debug.println = println


def log_speech_without_voicing_it():
    # Orca's defaults are read from these when its settings are first made.
    from orca import settings

    settings.speechServerFactory = ""
    settings.speechFactoryModules = []
    settings.enableBraille = False
    settings.enableKeyEcho = False
    settings.enableSound = False


def wake_for_signals():
    # Orca waits for events in GLib's main loop, where Python runs no signal handler until
    # something wakes the loop: with no program left to speak about, SIGTERM would wait
    # forever. Woken now and then, Orca ends on SIGTERM the way it means to.
    from gi.repository import GLib

    GLib.timeout_add(200, lambda: True)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder = os.path.abspath(sys.argv[1])
    prefs = os.path.join(folder, "prefs")
    os.makedirs(prefs, exist_ok=True)
    use_own_home(folder)
    flush_each_debug_line()
    log_speech_without_voicing_it()

    wake_for_signals()

    launcher = runpy.run_path(ORCA, run_name="orca_launcher")
    orca_main = launcher["main"]
    orca_main.__globals__["otherOrcas"] = lambda: []
    orca_main.__globals__["setProcessName"] = lambda name: False
    sys.argv = [ORCA, "--debug-file", os.path.join(folder, "orca-debug.txt"), "--user-prefs", prefs]
    return orca_main()


if __name__ == "__main__":
    sys.exit(main())
