#!/usr/bin/env python3
"""Checks an installed Pavaro tree: the files it holds, the programs run from it, the window
opened from it under a server of its own, and the desktop's validators on its files.

  check_installed.py --stage BUILD_DIR   installs BUILD_DIR into a staging folder (DESTDIR) first;
                                         there it also proves a translation, and moves the tree
                                         to check it from its new place, down to the path of a
                                         missing extension
  check_installed.py --prefix /usr       checks what is installed there (the package)
"""
import argparse
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

IDENTIFIER = "app.pavaro.desktop"
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256, 512]
MULTIARCH = subprocess.run(["gcc", "-print-multiarch"], capture_output=True, text=True,
                           check=False).stdout.strip() or "x86_64-linux-gnu"
EXTENSION = f"lib/{MULTIARCH}/pavaro/pavaro-page-extension.so"
EDS_MODULE = f"lib/{MULTIARCH}/pavaro/pavaro-eds-store.so"

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def run(command, env=None, timeout=60):
    return subprocess.run(command, capture_output=True, text=True, env=env, timeout=timeout,
                          check=False)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def scratch_env(scratch, extra=None):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8"}
    for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                 "XDG_RUNTIME_DIR"):
        folder = os.path.join(scratch, name.lower())
        os.makedirs(folder, mode=0o700, exist_ok=True)
        env[name] = folder
    env.update(extra or {})
    return env


def check_tree(prefix):
    for program in ("bin/pavaro", "bin/pavaro-cli"):
        path = os.path.join(prefix, program)
        check(os.path.isfile(path) and os.access(path, os.X_OK), f"{program} is a program")
    check(os.path.isfile(os.path.join(prefix, EXTENSION)), f"{EXTENSION} is there")
    check(os.path.isfile(os.path.join(prefix, EDS_MODULE)), f"{EDS_MODULE} is there")
    for size in ICON_SIZES:
        path = os.path.join(prefix, f"share/icons/hicolor/{size}x{size}/apps/{IDENTIFIER}.png")
        check(os.path.isfile(path) and png_size(path) == (size, size),
              f"the {size}x{size} icon is a {size}-pixel PNG")
    svg = os.path.join(prefix, f"share/icons/hicolor/scalable/apps/{IDENTIFIER}.svg")
    check(os.path.isfile(svg) and b"<svg" in open(svg, "rb").read(), "the scalable icon")
    pages = ["pavaro.1", "pavaro-cli.1"]
    if os.path.isfile(os.path.join(prefix, "bin/pavaro-dev")):
        pages.append("pavaro-dev.1")
    for page in pages:
        found = [os.path.join(prefix, "share/man/man1", page + end) for end in ("", ".gz")]
        check(any(os.path.isfile(p) for p in found), f"manual page {page}")
    completion = os.path.join(prefix, "share/bash-completion/completions/pavaro-cli")
    if check(os.path.isfile(completion), "bash completion"):
        # What bash offers after "pavaro-cli access g" and "pavaro-cli st".
        script = (f'source "{completion}"; for line in "access g" "st"; do '
                  'read -ra COMP_WORDS <<< "pavaro-cli $line"; COMP_CWORD=${#COMP_WORDS[@]}; '
                  '((COMP_CWORD--)); _pavaro_cli; echo "${COMPREPLY[*]}"; done')
        offered = run(["bash", "-c", script]).stdout.split("\n")
        check(offered[:2] == ["grant", "store"], f"bash completes commands: {offered[:2]}")


def check_validators(prefix):
    entry = os.path.join(prefix, f"share/applications/{IDENTIFIER}.desktop")
    metainfo = os.path.join(prefix, f"share/metainfo/{IDENTIFIER}.metainfo.xml")
    result = run(["desktop-file-validate", entry])
    check(result.returncode == 0 and not result.stdout.strip(),
          "desktop-file-validate accepts the desktop entry " + result.stdout.strip())
    result = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
    check(result.returncode == 0, "appstreamcli validates the metainfo " + result.stdout.strip())
    text = open(metainfo, encoding="utf-8").read()
    check("<binary>pavaro</binary>" in text and "<binary>pavaro-cli</binary>" in text,
          "the metainfo provides both programs")
    check("<screenshot" in text, "the metainfo has screenshots")


def check_cli(prefix, scratch):
    cli = os.path.join(prefix, "bin/pavaro-cli")
    env = scratch_env(scratch)
    about = run([cli, "about"], env)
    check(about.returncode == 0 and "name: Pavaro\n" in about.stdout
          and "identifier: app.pavaro.desktop\n" in about.stdout, "pavaro-cli about answers")
    helped = run([cli, "--help"], env)
    check(helped.returncode == 0 and helped.stdout.startswith("Usage: pavaro-cli")
          and not helped.stderr, "pavaro-cli --help on standard output")
    version = run([cli, "--version"], env)
    check(version.returncode == 0 and version.stdout.startswith("pavaro-cli "), "--version")
    # The EDS back-end's module comes from the tree the program is in, and only for that store
    # (the loader names each file it loads). There is no session bus here, so EDS itself fails.
    module = os.path.realpath(os.path.join(prefix, EDS_MODULE))
    loading = dict(env, LD_DEBUG="files")
    on_vdir = run([cli, "store"], loading)
    check(on_vdir.returncode == 0 and "pavaro-eds-store" not in on_vdir.stderr
          and "libecal" not in on_vdir.stderr, "on the vdir store the EDS module is not loaded")
    check("libgio" not in on_vdir.stderr, "without a session bus to ask, GIO is not loaded")
    # With a bus to ask, GIO is loaded to ask it; this one cannot be reached.
    asking = run([cli, "store"], dict(loading, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent"))
    check("libgio" in asking.stderr and "why: Evolution Data Server does not answer: the session "
          "bus cannot be reached: " in asking.stdout, "the bus is asked through GIO, loaded then")
    run([cli, "store", "use", "eds"], env)
    on_eds = run([cli, "store"], loading)
    check(f"file={module} " in on_eds.stderr and "Evolution Data Server" in on_eds.stderr,
          "on the EDS store the module is loaded from " + module)
    run([cli, "store", "use", "automatic"], env)


def check_translation(prefix, scratch):
    """A small catalogue in the installed locale folder is what the installed program reads."""
    folder = os.path.join(prefix, "share/locale/xx/LC_MESSAGES")
    os.makedirs(folder, exist_ok=True)
    po = os.path.join(scratch, "xx.po")
    with open(po, "w", encoding="utf-8") as out:
        out.write('msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n\n'
                  'msgid "Commands:\\n"\nmsgstr "Kommandoj:\\n"\n')
    made = run(["msgfmt", "-o", os.path.join(folder, "pavaro.mo"), po])
    check(made.returncode == 0, "msgfmt writes the test catalogue")
    env = scratch_env(scratch, {"LANGUAGE": "xx"})
    helped = run([os.path.join(prefix, "bin/pavaro-cli"), "--help"], env)
    check("\nKommandoj:\n" in helped.stdout, "the installed catalogue translates the help")
    # Texts scripts and pages rely on stay as they are.
    refused = run([os.path.join(prefix, "bin/pavaro-cli"), "acl", "apple", "https://other.test/"],
                  env)
    check(refused.stdout == "Command apple not allowed by ACL\n", "refusals are never translated")
    shutil.rmtree(os.path.join(prefix, "share/locale/xx"))


def start_display():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                               "-screen", "0", "1600x1000x24"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as ready:
        number = ready.readline().strip()
    return server, ":" + number


def web_processes_loading(pid, path):
    """The descendants of `pid` that have `path` mapped."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/maps", encoding="utf-8", errors="replace") as maps:
                if path not in maps.read():
                    continue
            ancestor = int(entry)
            while ancestor > 1 and ancestor != pid:
                with open(f"/proc/{ancestor}/stat", encoding="utf-8") as stat:
                    ancestor = int(stat.read().rsplit(")", 1)[1].split()[1])
            if ancestor == pid:
                found.append(int(entry))
        except (OSError, ValueError, IndexError):
            continue
    return found


def open_window(prefix, scratch, display):
    """Starts the installed window program, returns (process, window id or None)."""
    env = scratch_env(scratch, {"DISPLAY": display})
    log = open(os.path.join(scratch, "pavaro.log"), "w+", encoding="utf-8")
    process = subprocess.Popen(["dbus-run-session", "--", os.path.join(prefix, "bin/pavaro")],
                               env=env, stdout=log, stderr=subprocess.STDOUT,
                               start_new_session=True)
    window = None
    deadline = time.monotonic() + 90
    while time.monotonic() < deadline and process.poll() is None:
        found = run(["xdotool", "search", "--onlyvisible", "--class", IDENTIFIER],
                    {"DISPLAY": display, "PATH": env["PATH"]})
        if found.returncode == 0 and found.stdout.split():
            window = found.stdout.split()[0]
            break
        time.sleep(0.5)
    return process, window, log


def stop(process):
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def check_window(prefix, scratch):
    server, display = start_display()
    try:
        process, window, log = open_window(prefix, scratch, display)
        try:
            if check(window is not None, "the window opens from " + prefix):
                x = {"DISPLAY": display, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
                icon = run(["xprop", "-id", window, "-notype", "_NET_WM_ICON"], x).stdout
                # xprop writes each size as "Icon (W x H):".
                check("Icon (32 x 32)" in icon, "the window has its 32-pixel icon")
                extension = os.path.realpath(os.path.join(prefix, EXTENSION))
                loaded = []
                deadline = time.monotonic() + 30
                while not loaded and time.monotonic() < deadline:
                    loaded = web_processes_loading(process.pid, extension)
                    time.sleep(0.5)
                check(bool(loaded), "a web process of the window loaded " + extension)
        finally:
            stop(process)
        log.seek(0)
        output = log.read()
        check("error while running Pavaro" not in output, "no start-up failure")
        cache = os.path.join(scratch, "xdg_cache_home")
        written = [os.path.join(root, name) for root, _, names in os.walk(cache)
                   for name in names if name.endswith((".png", ".svg"))]
        check(not written, "no icon written at start-up " + " ".join(written))
        if failures:
            print(output[-3000:])
    finally:
        server.terminate()
        server.wait()


def check_missing_extension(prefix, scratch):
    """Without its extension the window program stops at once and names the file it needs."""
    extension = os.path.join(prefix, EXTENSION)
    aside = extension + ".aside"
    os.rename(extension, aside)
    try:
        # The extension is checked once the display is open, so the program gets one.
        server, display = start_display()
        try:
            result = run([os.path.join(prefix, "bin/pavaro")],
                         scratch_env(scratch, {"DISPLAY": display}))
        finally:
            server.terminate()
            server.wait()
        check(result.returncode != 0 and
              "the web process extension is missing: " + os.path.realpath(extension)
              in result.stderr,
              "a missing extension stops the program, naming it: " + result.stderr.strip())
    finally:
        os.rename(aside, extension)


def main():
    parser = argparse.ArgumentParser()
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--stage", metavar="BUILD_DIR")
    group.add_argument("--prefix")
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="pavaro-installed.")
    try:
        if args.stage:
            stage = os.path.join(scratch, "stage")
            installed = run(["cmake", "--install", args.stage, "--prefix", "/usr"],
                            dict(os.environ, DESTDIR=stage), timeout=300)
            if not check(installed.returncode == 0, "cmake --install into a staging folder"):
                print(installed.stdout, installed.stderr)
                return 1
            prefix = os.path.join(stage, "usr")
        else:
            prefix = args.prefix
        check_tree(prefix)
        check_validators(prefix)
        check_cli(prefix, scratch)
        if args.stage:
            check_translation(prefix, scratch)
        check_window(prefix, scratch)
        if args.stage:
            # The whole tree moved elsewhere still finds its files from its new place.
            moved = os.path.join(scratch, "moved", "elsewhere")
            os.makedirs(os.path.dirname(moved))
            shutil.move(prefix, moved)
            print("-- moved to " + moved)
            check_cli(moved, scratch)
            check_missing_extension(moved, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
