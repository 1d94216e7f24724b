#!/usr/bin/env bash
# The client's footprint under a virtual X server (Xvfb, with trayer as the tray host), each run on a fresh copy
# of a prepared home (tools/bench_client: the whole client without the sign-in gate, so the dashboard shows):
#   - time from the start to a mapped window, median of 10 starts (and the range), on homes that have run
#     before (the colour schemes of their theme cached) and on homes that start for the first time, and the
#     same for the whole client (quorvel beside the bench client, with the sign-in gate) on fresh homes;
#   - resident and private memory with the window shown (10 s after it mapped), 30 s after it was hidden to
#     the tray (closing the window hides it there) and 30 s after it was minimised (as a window manager does
#     it: iconic, unmapped): private dirty (the heap and what the client wrote), and private clean + dirty (the
#     clean part moves with what other processes map); the largest mappings of the hidden client, and its heap
#     by the client's functions that allocated it (under heaptrack, when installed);
#   - CPU over 60 s idle on the dashboard, connected (the system proxy set) and not, and hidden to the tray;
#   - the time from the window's close (the quit path of the tray's Exit) to the process's exit, median of 5,
#     with the desktop proxy checked to be restored when it exits, with the core started directly and, in a
#     network namespace of their own (the helper's port is fixed), through the helper service;
#   - the libraries of the web engine or of OpenGL drivers that the shown client has mapped (none expected);
#   - the captcha dialog: from its open request to the page program's first contentful paint of the page
#     (the time the engine gives for it) and to its load's end, median of 5 opens in one window.
#   scripts/bench_footprint.sh [--build DIR] [--client PROGRAM] [--starts 10] [--quits 5] [--captchas 5]
# --client runs another build of quorvel_bench_client (an older one, for a before-and-after) over the homes that
# DIR's quorvel_bench_client prepares; its QuorvelCore must stand beside it (and quorvel and the helper, for
# their rows).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
client="" starts=10 quits=5 captchas=5
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --client) client="$2"; shift 2 ;;
    --starts) starts="$2"; shift 2 ;;
    --quits) quits="$2"; shift 2 ;;
    --captchas) captchas="$2"; shift 2 ;;
    *) echo "bench_footprint: unknown option $1" >&2; exit 2 ;;
  esac
done
[ -x "$build/bin/quorvel_bench_client" ] && [ -x "$build/bin/QuorvelCore" ] && [ -x "$build/bin/QuorvelPage" ] || {
  echo "bench_footprint: build quorvel_bench_client, QuorvelCore and QuorvelPage in $build first" >&2; exit 2; }
[ -n "$client" ] || client="$build/bin/quorvel_bench_client"
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "bench_footprint: $tool is not installed" >&2; exit 2; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; }
}
trap cleanup EXIT

display=""
for n in $(seq $((500 + $$ % 200)) 999); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  display=":$n"
  break
done
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
export DISPLAY="$display" QT_QPA_PLATFORM=xcb
if command -v trayer >/dev/null; then
  trayer --edge top >"$work/trayer.log" 2>&1 &
  pids+=($!)
  sleep 0.5
else
  echo "bench_footprint: trayer is not installed: a closed window is minimised, not hidden" >&2
fi

port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# A home: the client's data under .local/share, the desktop proxy in a key file under .config.
prepare() { # prepare NAME [flags...]
  local name="$1"; shift
  local h="$work/homes/$name"
  mkdir -p "$h"
  env HOME="$h" XDG_DATA_HOME="$h/.local/share" XDG_CONFIG_HOME="$h/.config" XDG_CACHE_HOME="$h/.cache" \
    QT_QPA_PLATFORM=offscreen "$build/bin/quorvel_bench_client" --prepare "$(port)" "$@" || {
    echo "bench_footprint: could not prepare the home $name" >&2; exit 1; }
}
prepare shown
prepare idle --disconnected
prepare quit --quit-on-close

# The measuring helper: polls X for the client's window, sends it the window manager's close, reads /proc.
cat >"$work/probe.py" <<'EOF'
import ctypes, os, socket, subprocess, sys, time

def window_of(pid):
    # The main window: the tray icon is a small window of the same process.
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True)
    for w in r.stdout.split():
        g = subprocess.run(["xdotool", "getwindowgeometry", "--shell", w], capture_output=True, text=True).stdout
        size = dict(l.split("=", 1) for l in g.split() if "=" in l)
        if int(size.get("WIDTH", 0)) >= 200 and int(size.get("HEIGHT", 0)) >= 200:
            return int(w)
    return None

def wait_mapped(pid, start, limit=30.0):
    while time.monotonic() - start < limit:
        if window_of(pid):
            return (time.monotonic() - start) * 1000
        time.sleep(0.002)
    return None

def close(window):
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    d = x.XOpenDisplay(None)
    e = Event()
    e.xclient.type = 33  # ClientMessage
    e.xclient.window = window
    e.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    e.xclient.format = 32
    e.xclient.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(d, window, 0, 0, ctypes.byref(e))
    x.XFlush(d)

def x_display():
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                  ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x.XMapWindow.argtypes = x.XUnmapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x, x.XOpenDisplay(None)

# What a window manager does to minimise a window (there is none here, only the tray): WM_STATE iconic, then
# the window unmapped; and to restore it, WM_STATE normal and mapped again.
def set_minimised(window, minimised):
    x, d = x_display()
    state = x.XInternAtom(d, b"WM_STATE", 0)
    data = (ctypes.c_long * 2)(3 if minimised else 1, 0)
    x.XChangeProperty(d, window, state, state, 32, 0, ctypes.cast(data, ctypes.c_void_p), 2)
    (x.XUnmapWindow if minimised else x.XMapWindow)(d, window)
    x.XFlush(d)
    x.XCloseDisplay(d)

# The mappings that hold the most resident memory, by file (or kind, for the anonymous ones), in MB.
def largest_mappings(pid, n=12):
    sums, group = {}, None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split(None, 5)
            if "-" in head[0] and not head[0].endswith(":"):
                path = head[5].strip() if len(head) > 5 else "[anonymous]"
                group = sums.setdefault(os.path.basename(path) if path.startswith("/") else path, [0, 0])
            elif head[0] == "Rss:":
                group[0] += int(head[1])
            elif head[0] == "Private_Dirty:":
                group[1] += int(head[1])
    top = sorted(sums.items(), key=lambda kv: -kv[1][0])[:n]
    return ", ".join(f"{name} {rss / 1024:.1f}/{dirty / 1024:.1f}" for name, (rss, dirty) in top)

def memory_text(pid):
    # Pages of files written lately (a fresh build) count as dirty until they reach the disk.
    os.sync()
    rss = private = dirty = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            k, v = line.split(":", 1)
            if k == "Rss": rss = int(v.split()[0])
            if k in ("Private_Clean", "Private_Dirty"): private += int(v.split()[0])
            if k == "Private_Dirty": dirty = int(v.split()[0])
    return (f"resident {rss / 1024:.1f} MB, private dirty {dirty / 1024:.1f} MB, "
            f"private clean + dirty {private / 1024:.1f} MB")

def cpu(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

def heavy(pid):
    import re
    pattern = re.compile(r"libQt6WebEngine|libQt6Quick|libQt6Qml|libLLVM|_dri\.so|libgallium|libGLX_mesa|libEGL_mesa|libglapi")
    found = set()
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            path = line.split()[-1] if "/" in line else ""
            if pattern.search(path): found.add(os.path.basename(path))
    return sorted(found)

# The process of session whose program is exe (a program that a wrapper started in the session), or none.
def session_process(session, exe):
    for d in os.listdir("/proc"):
        try:
            if d.isdigit() and os.getsid(int(d)) == session and os.readlink(f"/proc/{d}/exe") == exe:
                return int(d)
        except OSError:
            pass
    return None

# Where the heap of the hidden client goes: the client under heaptrack, hidden to the tray for 30 s, then
# killed, so that what it had not freed is what it held hidden; summed by the first function of the client's
# own (qv::) on each allocation's stack, in MB.
def heap_users(client, n=10):
    import glob, shutil
    if not shutil.which("heaptrack") or not shutil.which("heaptrack_print"):
        return "not measured (heaptrack is not installed)"
    out = f"{work}/heap"
    h = subprocess.Popen(["heaptrack", "-o", out, client], env=home_env(fresh("shown")),
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    start, pid = time.monotonic(), None
    while pid is None and time.monotonic() - start < 30:
        pid = session_process(h.pid, os.path.realpath(client))
        time.sleep(0.05)
    if pid is None or wait_mapped(pid, start, 90) is None:
        stop(h)
        return "not measured (the client under heaptrack did not map its window)"
    time.sleep(10)
    close(window_of(pid))
    time.sleep(30)
    os.kill(pid, 9)
    try:
        h.wait(timeout=300)
    except subprocess.TimeoutExpired:
        stop(h)
    files = glob.glob(out + "*")
    if not files:
        return "not measured (heaptrack wrote nothing)"
    stacks = f"{work}/heap.stacks"
    subprocess.run(["heaptrack_print", "-f", files[0], "--print-peaks", "0", "--print-allocators", "0",
                    "--print-temporary", "0", "--flamegraph-cost-type", "leaked", "-F", stacks],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sums, total = {}, 0
    with open(stacks, errors="replace") as f:
        for line in f:
            frames, _, size = line.rstrip("\n").rpartition(" ")
            if not size.isdigit():
                continue
            total += int(size)
            # Outermost first: the innermost frame of the client's own code names the user.
            own = [fr for fr in frames.split(";") if fr.startswith("qv::")]
            name = own[-1].split("(")[0] if own else "outside the client's code"
            sums[name] = sums.get(name, 0) + int(size)
    top = sorted(sums.items(), key=lambda kv: -kv[1])[:n]
    return f"{total / 2**20:.1f} MB held: " + ", ".join(f"{k} {v / 2**20:.2f}" for k, v in top)

# One runtime directory for every run, as a desktop session has: the client's and the core's ends of the pipe
# meet there also when the helper, started for another copy of the home, starts the core.
def home_env(home):
    runtime = f"{work}/runtime"
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    return dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/.local/share", XDG_CONFIG_HOME=home + "/.config",
                XDG_CACHE_HOME=home + "/.cache", XDG_STATE_HOME=home + "/.local/state",
                XDG_RUNTIME_DIR=runtime, GSETTINGS_BACKEND="keyfile")

def run(home, client, *args):
    start = time.monotonic()
    # A session of its own, so that ending it ends the core it started too.
    p = subprocess.Popen([client, *args], env=home_env(home), stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    return p, start

runs = 0
def fresh(name, first=False):
    global runs
    runs += 1
    dst = f"{work}/run-{runs}"
    subprocess.run(["cp", "-a", f"{work}/homes/{name}", dst], check=True)
    if first:  # what a first run leaves behind is not there yet
        for top, _, files in os.walk(dst):
            if "color_schemes.json" in files:
                os.remove(os.path.join(top, "color_schemes.json"))
    return dst

def stop(p):
    try:
        os.killpg(p.pid, 9)
    except ProcessLookupError:
        pass
    p.wait()

def median(xs):
    xs = sorted(xs)
    n = len(xs)
    return xs[n // 2] if n % 2 else (xs[n // 2 - 1] + xs[n // 2]) / 2

# The children of every thread of a process (the helper starts a core from the thread that serves the request).
def children(pid):
    out = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                out += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return out

def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False

# Closes the window of a client on a fresh copy of the home, quits times; the helper's cores are counted.
def quit_times(home_name, client, quits, *args, helper=None):
    exits, restored, cores, left = [], 0, 0, 0
    for i in range(quits):
        home = fresh(home_name)
        p, t0 = run(home, client, *args)
        wait_mapped(p.pid, t0)
        time.sleep(5)
        core = children(helper) if helper else []
        cores += bool(core)
        w = window_of(p.pid)
        t1 = time.monotonic()
        close(w)
        try:
            p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            stop(p)
            sys.exit("the client did not exit within 30 s of its close")
        exits.append((time.monotonic() - t1) * 1000)
        stop(p)  # a core left behind, if any
        left += any(alive(c) for c in core)
        keyfile = os.path.join(home, ".config/glib-2.0/settings/keyfile")
        text = open(keyfile).read() if os.path.exists(keyfile) else ""
        restored += "mode='manual'" not in text
    return exits, restored, cores, left

work, client, starts, quits = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])

if len(sys.argv) > 5 and sys.argv[5] == "helper":
    # In a network namespace of its own: the loopback up, then the helper installed and started for the home.
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    runs = 1000  # beside the copies of the first pass
    home = f"{work}/homes/helper"
    os.makedirs(home, exist_ok=True)
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = str(s.getsockname()[1])
    prepared = subprocess.run([sys.argv[6], "--prepare", port, "--quit-on-close", "--helper"],
                              env=dict(home_env(home), QT_QPA_PLATFORM="offscreen"), capture_output=True)
    pidfile = f"{home}/.local/state/ZentorraHelperService/ZentorraHelperService.pid"
    if prepared.returncode != 0 or not os.path.exists(pidfile):
        print("close to exit, core started by the helper: not measured (the helper did not start)")
        sys.exit(0)
    helper = int(open(pidfile).read().strip())
    try:
        time.sleep(0.5)
        exits, restored, cores, left = quit_times("helper", client, quits, "--helper", helper=helper)
        print(f"close to exit, core started by the helper: median {median(exits):.0f} ms over {quits} "
              f"({min(exits):.0f}-{max(exits):.0f}); started by the helper in {cores} of {quits}, "
              f"left running in {left}; desktop proxy restored at exit in {restored} of {quits}")
    finally:
        os.kill(helper, 9)
    sys.exit(0)

print(f"client: {client}")

for first in (False, True):
    times = []
    for i in range(starts):
        p, t0 = run(fresh("shown", first), client)
        ms = wait_mapped(p.pid, t0)
        stop(p)
        if ms is None: sys.exit("the window never mapped")
        times.append(ms)
    print(f"start to a mapped window{', first start of a home' if first else ''}: median {median(times):.0f} ms "
          f"over {starts} ({min(times):.0f}-{max(times):.0f})")

whole = os.path.join(os.path.dirname(client), "quorvel")
if os.access(whole, os.X_OK):
    times = []
    for i in range(starts):
        runs += 1
        home = f"{work}/run-{runs}"
        os.makedirs(home)
        p, t0 = run(home, whole)
        ms = wait_mapped(p.pid, t0)
        stop(p)
        if ms is None: sys.exit("the whole client's window never mapped")
        times.append(ms)
    print(f"start to a mapped window, the whole client (sign-in gate), fresh home: median {median(times):.0f} ms "
          f"over {starts} ({min(times):.0f}-{max(times):.0f})")
else:
    print("start of the whole client: not measured (no quorvel beside the client)")

p, t0 = run(fresh("shown"), client)
wait_mapped(p.pid, t0)
time.sleep(10)
print(f"memory, window shown: {memory_text(p.pid)}")
libs = heavy(p.pid)
print("web engine / GL driver libraries mapped: " + (", ".join(libs) if libs else "none"))
c0 = cpu(p.pid); time.sleep(60); c1 = cpu(p.pid)
print(f"CPU, dashboard idle, connected: {(c1 - c0) / 60 * 100:.2f} % of a core over 60 s")
close(window_of(p.pid))
time.sleep(30)
hidden = window_of(p.pid) is None
print(f"memory, 30 s after hiding{'' if hidden else ' (window still shown: no tray)'}: {memory_text(p.pid)}")
print(f"largest mappings, hidden (resident/private dirty MB): {largest_mappings(p.pid)}")
c0 = cpu(p.pid); time.sleep(60); c1 = cpu(p.pid)
print(f"CPU, hidden to the tray{'' if hidden else ' (window still shown: no tray)'}, connected: "
      f"{(c1 - c0) / 60 * 100:.2f} % of a core over 60 s")
stop(p)

p, t0 = run(fresh("shown"), client)
wait_mapped(p.pid, t0)
time.sleep(10)
w = window_of(p.pid)
set_minimised(w, True)
time.sleep(30)
print(f"memory, 30 s after minimising: {memory_text(p.pid)}"
      f"{'' if window_of(p.pid) is None else ' (window still mapped)'}")
t1 = time.monotonic()
set_minimised(w, False)
back = wait_mapped(p.pid, t1, 10)
print(f"restored from minimised: {'mapped again in %.0f ms' % back if back is not None else 'not mapped again'}")
stop(p)

p, t0 = run(fresh("idle"), client)
wait_mapped(p.pid, t0)
time.sleep(10)
c0 = cpu(p.pid); time.sleep(60); c1 = cpu(p.pid)
print(f"CPU, dashboard idle, not connected: {(c1 - c0) / 60 * 100:.2f} % of a core over 60 s")
stop(p)

print(f"heap users, hidden (MB not freed 30 s after hiding, by the client's innermost function): "
      f"{heap_users(client)}")

exits, restored, _, _ = quit_times("quit", client, quits)
print(f"close to exit, core started directly: median {median(exits):.0f} ms over {quits} "
      f"({min(exits):.0f}-{max(exits):.0f}); desktop proxy restored at exit in {restored} of {quits}")
EOF
python3 "$work/probe.py" "$work" "$client" "$starts" "$quits"
# The helper listens on a fixed port: it and the client run in a network namespace of their own, which reaches
# the X server through its socket file.
if [ -x "$(dirname "$client")/ZentorraHelperService" ] && command -v ip >/dev/null && unshare -rn true 2>/dev/null
then
  unshare -rn python3 "$work/probe.py" "$work" "$client" 0 "$quits" helper "$build/bin/quorvel_bench_client"
else
  echo "close to exit, core started by the helper: not measured (no helper beside the client, or no namespace)"
fi
h="$work/homes/captcha"
mkdir -p "$h"
env HOME="$h" XDG_DATA_HOME="$h/.local/share" XDG_CONFIG_HOME="$h/.config" XDG_CACHE_HOME="$h/.cache" \
  "$client" --captcha "$captchas" 2>"$work/captcha.log" || {
  echo "captcha: not measured ($(tail -1 "$work/captcha.log"))"; }
