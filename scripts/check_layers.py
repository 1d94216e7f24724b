#!/usr/bin/env python3
"""Checks that the client's folders say their layer and that no file includes a layer above its own.

A file's layer is the library its folder's CMakeLists.txt adds it to (`target_sources(quorvel_<layer> ...)`,
`add_library(quorvel_<layer> ...)`, or the program, `add_executable(quorvel ...)`). Findings:

  - a source or header under app/ that no list names (it would be built into nothing);
  - a folder that holds a file below the GUI and files of more than one layer;
  - a file that includes a header of a layer it does not link (a higher one, or the controller and the GUI's
    foundation, which stand side by side; the linker misses a header used only inline);
  - a folder with sources whose CMakeLists.txt nothing reaches;
  - a screen file (views/<folder>/) that includes a header of a service feature (zentorra/<feature>/) its
    folder may not include (SCREEN_SERVICE_FEATURES);
  - a screen file that includes a header of the stores or of the run's wiring (run/, storage/, database/) but
    the watched storage notifiers (SCREEN_STORE_HEADERS): a screen reaches them through a port;
  - a screen file that includes the actions' services (SCREEN_BARRED_HEADERS) or names a client's own port
    (`Client<Name>Port`): a screen reaches the controller through the ports it is given;
  - a screen file that names a retired way of opening a screen (SCREEN_RETIRED_OPENS) or builds a registered
    screen itself with the registry's build() or page() (HAND_BUILD): every screen opens through the screen
    registry's open();
  - a folder that its library's folder order (FOLDER_ORDER) does not rank, and a file that includes a header of
    its own library from a folder ranked above its own;
  - a step of the connection (CONNECTION_STEPS) that includes the header of the start's owner or of the actions'
    set (START_OWNER_HEADERS): the owner runs the steps top-down, and a step asks it for a restart through
    the restart requests instead of calling up.

  check_layers.py [APP_DIR]     APP_DIR defaults to the app/ folder beside this script's folder

Exits 1 when there is a finding (one line each), 0 otherwise.
"""

import os
import re
import sys

LAYERS = ("l10n", "base", "storage", "core_link", "controller", "widgets", "gui", "program")
RANK = {name: i for i, name in enumerate(LAYERS)}
# The layers each layer links, and so may include: the ones ranked below it, but that the GUI's foundation
# (widgets) stands on the core link beside the controller, which includes no widget, as it includes no controller.
LINKS = {name: set(LAYERS[:i]) for i, name in enumerate(LAYERS)}
LINKS["widgets"] -= {"controller"}
SOURCE = (".cpp", ".h", ".hpp", ".cc")
# A call whose first argument is a layer library or the program, up to its closing parenthesis.
CALL = re.compile(r"\b(target_sources|add_library|add_executable)\s*\(([^()]*)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
ADD_FOLDERS = re.compile(r"\bquorvel_add_folders\s*\(([^()]*)\)", re.S)
ADD_SUBDIR = re.compile(r"\badd_subdirectory\s*\(\s*([^)\s]+)")

# The folders of each library, lowest first: a file includes headers of its own library only from its own folder
# or a folder ranked below it. An entry ranks its subfolders with it (those may include each other); "." is the
# app/ folder itself.
FOLDER_ORDER = {
    "l10n": ("l10n",),
    "base": ("enum", "base", "models"),
    "storage": ("storage", "database", "color"),
    "core_link": ("packages", "corelink", "core"),
    # The configuration helpers; the features, on the state they all read and under the ports that call several of
    # them; the service's features, on its client; then the wiring of a run over all of them.
    "controller": ("controller", "providers/state", "providers/shell", "providers/config", "providers/backup",
                   "providers/profiles", "providers/setup", "providers/proxies", "providers/ports", "zentorra/client",
                   "zentorra/session", "zentorra/diagnostics", "zentorra/support", "zentorra/account",
                   "zentorra/shop", "zentorra/updates", "zentorra/hints", "zentorra/custom_nodes",
                   "zentorra/quick_settings", "run"),
    # The GUI's foundation.
    "widgets": ("widgets",),
    # The window-level managers, the screens (what others stand on first), the home shell, the window and the run.
    "gui": ("manager", "views/service", "views/editor", "views/hints", "views/updates", "views/connection",
            "views/shop", "views/account", "views/session", "views/support", "views/overrides", "views/config",
            "views/backup_and_restore", "views/custom_nodes", "views/diagnostics", "views/logs", "views/proxies",
            "views/resources", "views/quick_settings", "views/profiles", "views/dashboard", "views/tools", "pages",
            "."),
    "program": (".",),
}

# The service's features (folders of app/zentorra/) that each screen folder of app/views/ may include: a
# feature's screens include their own feature. Every other screen folder (the dashboard, profiles, tools, ...)
# includes none: what it shows of the service comes from a service screen folder (a widget, a function, an
# opener of the screen registry).
SCREEN_SERVICE_FEATURES = {
    "account": ("account", "session"),  # the account shown is the session's user
    "custom_nodes": ("custom_nodes",),
    "diagnostics": ("diagnostics",),
    "hints": ("hints",),
    "quick_settings": ("quick_settings",),
    "service": (),  # what the service's screens share
    "session": ("session", "client"),  # the sign-in stands on the client: its origins and configuration
    "shop": ("shop",),
    "support": ("support",),
    "updates": ("updates",),
}
# What every service screen folder may include besides: the records the ports speak in, and the watched
# session (who is signed in).
SERVICE_COMMON = ("zentorra/client/zentorra_records.h", "zentorra/session/session_port.h")

# The folders no screen file includes from (the stores and the run's wiring, which the ports stand on), and the one
# header of them a screen may include: the notifiers it watches.
STORE_FOLDERS = ("run", "storage", "database")
SCREEN_STORE_HEADERS = ("database/storage_notifiers.h",)
# The headers of the controller's floor that no screen file includes: what the actions reach the shell and each
# other through, which a screen reaches only through its ports.
SCREEN_BARRED_HEADERS = ("providers/state/action_services.h",)
# The client's implementation of a port, which the run builds once and hands the screens as the port.
CLIENT_PORT = re.compile(r"\bClient[A-Z]\w*Port\b")
LINE_COMMENT = re.compile(r"//[^\n]*")
# The connection's steps (file names without their suffix), which the start's owner runs top-down, and the headers
# they do not include: the owner's and the actions' set, which would let a step call back up into the start.
CONNECTION_STEPS = tuple("providers/setup/" + name for name in (
    "config_apply_action", "core_action", "restart_requests", "start_requests", "supervision_action",
    "transport_action"))
START_OWNER_HEADERS = ("providers/setup/setup_action.h", "providers/setup/setup_actions.h")
# Ways of opening a screen that the screen registry's open() replaced.
SCREEN_RETIRED_OPENS = ("openOverridePage",)
RETIRED_OPEN = re.compile(r"\b(" + "|".join(SCREEN_RETIRED_OPENS) + r")\b")
# A registered screen built to be pushed by hand: the client's registry's (or one named screens or registry)
# build() or page(). Its panels are the shell's and their own opener's.
HAND_BUILD = re.compile(r"\b(?:appScreens\(\)|screens_?|registry)\s*(?:\.|->)\s*(build|page)\s*\(")


def strip_comments(text):
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def layer_of_target(name):
    if name == "quorvel":
        return "program"
    if name.startswith("quorvel_") and name[len("quorvel_"):] in RANK:
        return name[len("quorvel_"):]
    return None


def read_lists(app):
    """Maps each listed file (path relative to app/) to its layer; also returns the folders with a list."""
    layer_of = {}
    findings = []
    listed_dirs = set()
    for folder, _, files in os.walk(app):
        if "CMakeLists.txt" not in files:
            continue
        rel_dir = os.path.relpath(folder, app)
        rel_dir = "" if rel_dir == "." else rel_dir
        listed_dirs.add(rel_dir)
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
            text = strip_comments(f.read())
        for call in CALL.finditer(text):
            words = call.group(2).split()
            if not words:
                continue
            layer = layer_of_target(words[0])
            if layer is None:
                continue
            for word in words[1:]:
                if not word.endswith(SOURCE) or "$" in word:
                    continue
                rel = os.path.normpath(os.path.join(rel_dir, word))
                if rel in layer_of and layer_of[rel] != layer:
                    findings.append(f"{rel}: listed in two layers ({layer_of[rel]}, {layer})")
                layer_of[rel] = layer
    return layer_of, listed_dirs, findings


def reached_dirs(app, listed_dirs):
    """The folders whose CMakeLists.txt the build reads: by quorvel_add_folders, add_subdirectory, or a glob."""
    reached = {""}
    changed = True
    while changed:
        changed = False
        for rel_dir in sorted(listed_dirs):
            if rel_dir not in reached:
                continue
            with open(os.path.join(app, rel_dir, "CMakeLists.txt"), encoding="utf-8") as f:
                text = strip_comments(f.read())
            children = []
            for call in ADD_FOLDERS.finditer(text):
                children += call.group(1).split()
            for call in ADD_SUBDIR.finditer(text):
                if "$" in call.group(1):
                    # A glob over the subfolders: every one with a list is read.
                    children += [os.path.relpath(d, rel_dir or ".") for d in listed_dirs
                                 if os.path.dirname(d) == rel_dir and d]
                else:
                    children.append(call.group(1))
            for child in children:
                full = os.path.normpath(os.path.join(rel_dir, child))
                if full not in reached:
                    reached.add(full)
                    changed = True
    return reached


def resolve(app, including, name):
    """The app-relative path of a quoted include, or None when it is not a file of app/."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), name))
    if os.path.isfile(os.path.join(app, beside)):
        return beside
    if os.path.isfile(os.path.join(app, name)):
        return os.path.normpath(name)
    return None


def folder_rank(order, layer, folder):
    """The index of folder's entry in layer's folder order (the longest entry that is it or holds it), or None."""
    best, best_len = None, -1
    for i, entry in enumerate(order.get(layer, ())):
        if entry == ".":
            if folder == "" and best_len < 0:
                best, best_len = i, 0
        elif (folder == entry or folder.startswith(entry + "/")) and len(entry) > best_len:
            best, best_len = i, len(entry)
    return best


def check(app, folder_order=None):
    order = FOLDER_ORDER if folder_order is None else folder_order
    layer_of, listed_dirs, findings = read_lists(app)
    sources = []
    for folder, _, files in os.walk(app):
        for name in files:
            if name.endswith(SOURCE):
                sources.append(os.path.relpath(os.path.join(folder, name), app))
    sources.sort()
    if not sources:
        return [f"{app}: no sources found"]

    for rel in sources:
        if rel not in layer_of:
            findings.append(f"{rel}: in no layer's list (add it to its folder's CMakeLists.txt)")

    by_folder = {}
    for rel in sources:
        if rel in layer_of:
            by_folder.setdefault(os.path.dirname(rel), {}).setdefault(layer_of[rel], []).append(rel)
    for folder, layers in sorted(by_folder.items()):
        if len(layers) > 1 and min(RANK[l] for l in layers) < RANK["gui"]:
            parts = ", ".join(f"{l} ({len(layers[l])})" for l in sorted(layers, key=RANK.get))
            findings.append(f"{folder or '.'}/: one folder, several layers: {parts}")

    for folder, layers in sorted(by_folder.items()):
        for layer in sorted(layers, key=RANK.get):
            if folder_rank(order, layer, folder) is None:
                findings.append(f"{folder or '.'}/: not in the {layer} library's folder order (FOLDER_ORDER)")

    reached = reached_dirs(app, listed_dirs)
    for folder in sorted(by_folder):
        if folder not in reached:
            findings.append(f"{folder}/: its CMakeLists.txt is read by nothing (quorvel_add_folders?)")

    for rel in sources:
        layer = layer_of.get(rel)
        if layer is None:
            continue
        with open(os.path.join(app, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for finding in (client_port_finding(rel, text), hand_open_finding(rel, text)):
            if finding:
                findings.append(finding)
        for name in INCLUDE.findall(text):
            target = resolve(app, rel, name)
            if target is None or target not in layer_of:
                continue
            if layer_of[target] != layer and layer_of[target] not in LINKS[layer]:
                findings.append(f"{rel} ({layer}) includes {target} ({layer_of[target]})")
            elif layer_of[target] == layer:
                finding = folder_order_finding(order, layer, rel, target)
                if finding:
                    findings.append(finding)
            for finding in (service_include_finding(rel, target), store_include_finding(rel, target),
                            barred_include_finding(rel, target), step_include_finding(rel, target)):
                if finding:
                    findings.append(finding)
    return findings


def folder_order_finding(order, layer, rel, target):
    """A finding when rel includes a header of its own library from a folder ranked above its own, else None."""
    here, there = os.path.dirname(rel), os.path.dirname(target)
    mine, theirs = folder_rank(order, layer, here), folder_rank(order, layer, there)
    if mine is None or theirs is None or theirs <= mine:
        return None
    return f"{rel} includes {target}: {there or '.'}/ ranks above {here or '.'}/ in the {layer} library's folder order"


def service_include_finding(rel, target):
    """A finding when a screen file includes a service header its folder may not include, else None."""
    parts, target_parts = rel.split(os.sep), target.split(os.sep)
    if len(parts) < 3 or parts[0] != "views" or len(target_parts) < 3 or target_parts[0] != "zentorra":
        return None
    folder, feature = parts[1], target_parts[1]
    allowed = SCREEN_SERVICE_FEATURES.get(folder)
    if allowed is not None and (feature in allowed or target in SERVICE_COMMON):
        return None
    if allowed is None:
        return f"{rel} includes {target}: views/{folder}/ includes no service header (use a service screen folder)"
    may = "".join(f"zentorra/{name}/, " for name in allowed)
    return f"{rel} includes {target}: views/{folder}/ may include {may}the records and the session"


def store_include_finding(rel, target):
    """A finding when a screen file includes a header of the stores or the run's wiring, else None."""
    parts, target_parts = rel.split(os.sep), target.split(os.sep)
    if len(parts) < 3 or parts[0] != "views" or target_parts[0] not in STORE_FOLDERS:
        return None
    if target.replace(os.sep, "/") in SCREEN_STORE_HEADERS:
        return None
    return f"{rel} includes {target}: a screen reaches {target_parts[0]}/ through a port (ctx.ports())"


def barred_include_finding(rel, target):
    """A finding when a screen file includes a header of the controller's floor that screens do not, else None."""
    parts = rel.split(os.sep)
    if len(parts) < 3 or parts[0] != "views" or target.replace(os.sep, "/") not in SCREEN_BARRED_HEADERS:
        return None
    return f"{rel} includes {target}: a screen reaches the actions through a port (ctx.ports())"


def step_include_finding(rel, target):
    """A finding when a step of the connection includes the start's owner or the actions' set, else None."""
    step = os.path.splitext(rel.replace(os.sep, "/"))[0]
    if step not in CONNECTION_STEPS or target.replace(os.sep, "/") not in START_OWNER_HEADERS:
        return None
    return (f"{rel} includes {target}: a step of the connection calls nothing of the start's owner "
            "(ask for a restart through RestartRequests)")


def client_port_finding(rel, text):
    """A finding when a screen file names a client's own port (outside comments), else None."""
    parts = rel.split(os.sep)
    if len(parts) < 3 or parts[0] != "views":
        return None
    named = sorted(set(CLIENT_PORT.findall(LINE_COMMENT.sub("", text))))
    if not named:
        return None
    return f"{rel} names {', '.join(named)}: a screen takes its ports from ctx.ports(), never builds the client's"


def hand_open_finding(rel, text):
    """A finding when a screen file opens a screen otherwise than by the registry's open() (outside comments),
    else None."""
    parts = rel.split(os.sep)
    if len(parts) < 3 or parts[0] != "views":
        return None
    code = LINE_COMMENT.sub("", text)
    named = sorted(set(RETIRED_OPEN.findall(code)))
    built = sorted(set(HAND_BUILD.findall(code)))
    if not named and not built:
        return None
    ways = [f"names {name}" for name in named] + [f"builds a registered screen with {call}()" for call in built]
    return f"{rel} {', '.join(ways)}: a screen opens through appScreens().open(route, ctx, from, how)"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    app = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "app")
    findings = check(app)
    for line in findings:
        print(line)
    if findings:
        print(f"check_layers: {len(findings)} finding(s)")
        return 1
    print("check_layers: every folder holds one layer below the GUI, no include climbs a layer or a library's "
          "folder order, no screen folder includes another service feature, no screen includes a store or the "
          "actions' services or names a client's port, every screen opens through the screen registry, and no "
          "step of the connection includes the start's owner")
    return 0


if __name__ == "__main__":
    sys.exit(main())
