#!/usr/bin/env python3
"""The layer check on small trees: a tidy tree passes, and each fault it is there for is reported."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import check_layers  # noqa: E402

# A tidy tree: base below controller below gui, the GUI's foundation beside the controller, a screen folder read by
# its parent's glob, the program at the root, and a service feature whose screens include it and the records.
TIDY = {
    "CMakeLists.txt": "quorvel_add_folders(base database ctl providers/state widgets views zentorra/client zentorra/shop "
                      "zentorra/hints)\n"
                      "target_sources(quorvel_gui PRIVATE window.cpp window.h)\n"
                      "add_executable(quorvel main.cpp)\n",
    "window.h": "#pragma once\n#include \"ctl/c.h\"\n",
    "window.cpp": "#include \"window.h\"\n",
    "main.cpp": "#include \"window.h\"\n",
    "base/CMakeLists.txt": "# Foundations.\ntarget_sources(quorvel_base PRIVATE\n  a.cpp a.h)\n",
    "base/a.h": "#pragma once\n#include <QString>\n",
    "base/a.cpp": "#include \"base/a.h\"\n#include \"missing/elsewhere.h\"\n",
    "database/CMakeLists.txt": "target_sources(quorvel_storage PRIVATE storage_notifiers.h rows.h)\n",
    "database/storage_notifiers.h": "#pragma once\n",
    "database/rows.h": "#pragma once\n",
    "ctl/CMakeLists.txt": "target_sources(quorvel_controller PRIVATE c.h c.cpp)\n",
    "ctl/c.h": "#pragma once\n#include \"base/a.h\"\n",
    "ctl/c.cpp": "#include \"c.h\"\n",
    "views/CMakeLists.txt": "file(GLOB areas LIST_DIRECTORIES true RELATIVE \"${CMAKE_CURRENT_SOURCE_DIR}\" \"*\")\n"
                            "foreach(area IN LISTS areas)\n  add_subdirectory(${area})\nendforeach()\n",
    "views/home/CMakeLists.txt": "target_sources(quorvel_gui PRIVATE home.cpp)\n",
    "views/home/home.cpp": "#include \"ctl/c.h\"\n#include \"window.h\"\n#include \"database/storage_notifiers.h\"\n"
                           "#include \"widgets/w.h\"\n// Built once by the run as ClientHomePort.\n"
                           "// Opened by appScreens().open(routes::kHome, ctx, from), as openOverridePage was.\n",
    "providers/state/CMakeLists.txt": "target_sources(quorvel_controller PRIVATE action_services.h)\n",
    "providers/state/action_services.h": "#pragma once\n",
    "widgets/CMakeLists.txt": "target_sources(quorvel_widgets PRIVATE w.cpp w.h)\n",
    "widgets/w.h": "#pragma once\n#include \"base/a.h\"\n",
    "widgets/w.cpp": "#include \"w.h\"\n",
    "zentorra/client/CMakeLists.txt": "target_sources(quorvel_controller PRIVATE zentorra_records.h)\n",
    "zentorra/client/zentorra_records.h": "#pragma once\n",
    "zentorra/shop/CMakeLists.txt": "target_sources(quorvel_controller PRIVATE shop_port.h)\n",
    "zentorra/shop/shop_port.h": "#pragma once\n#include \"zentorra/client/zentorra_records.h\"\n",
    "zentorra/hints/CMakeLists.txt": "target_sources(quorvel_controller PRIVATE hints_port.h)\n",
    "zentorra/hints/hints_port.h": "#pragma once\n",
    "views/shop/CMakeLists.txt": "target_sources(quorvel_gui PRIVATE shop.cpp)\n",
    "views/shop/shop.cpp": "#include \"zentorra/shop/shop_port.h\"\n#include \"zentorra/client/zentorra_records.h\"\n",
}
# The tidy tree's folders, lowest first in each library: the service's features are ranked one by one, the shop
# above the client it includes; the window stands below the screens, which include it.
ORDER = {
    "base": ("base",),
    "storage": ("database",),
    "controller": ("ctl", "providers/state", "zentorra/client", "zentorra/shop", "zentorra/hints"),
    "widgets": ("widgets",),
    "gui": (".", "views/shop", "views/home"),
    "program": (".",),
}

# (what is wrong, the files changed, a text every finding line of it holds)
FAULTS = [
    ("a folder of two layers below the GUI",
     {"ctl/CMakeLists.txt": "target_sources(quorvel_controller PRIVATE c.h c.cpp)\n"
                            "target_sources(quorvel_storage PRIVATE d.h)\n", "ctl/d.h": "#pragma once\n"},
     "ctl/: one folder, several layers: storage (1), controller (2)"),
    ("a header that includes a higher layer",
     {"base/a.h": "#pragma once\n#include \"ctl/c.h\"\n"},
     "base/a.h (base) includes ctl/c.h (controller)"),
    ("a source that includes a sibling of a higher layer by its bare name",
     {"ctl/CMakeLists.txt": "target_sources(quorvel_controller PRIVATE c.h c.cpp)\n"
                            "target_sources(quorvel_base PRIVATE low.cpp)\n",
      "ctl/low.cpp": "#include \"c.h\"\n"},
     "ctl/low.cpp (base) includes ctl/c.h (controller)"),
    ("a controller file that includes a screen",
     {"ctl/c.cpp": "#include \"c.h\"\n#include \"views/home/home.h\"\n", "views/home/home.h": "#pragma once\n",
      "views/home/CMakeLists.txt": "target_sources(quorvel_gui PRIVATE home.cpp home.h)\n"},
     "ctl/c.cpp (controller) includes views/home/home.h (gui)"),
    ("a widget that includes the controller, which stands beside the GUI's foundation",
     {"widgets/w.cpp": "#include \"w.h\"\n#include \"ctl/c.h\"\n"},
     "widgets/w.cpp (widgets) includes ctl/c.h (controller)"),
    ("a controller file that includes a widget",
     {"ctl/c.cpp": "#include \"c.h\"\n#include \"widgets/w.h\"\n"},
     "ctl/c.cpp (controller) includes widgets/w.h (widgets)"),
    ("a source in no list",
     {"base/b.cpp": "#include \"base/a.h\"\n"},
     "base/b.cpp: in no layer's list"),
    ("a source named only in a commented-out list",
     {"base/CMakeLists.txt": "target_sources(quorvel_base PRIVATE a.cpp a.h)\n"
                             "# target_sources(quorvel_base PRIVATE b.cpp)\n", "base/b.cpp": ""},
     "base/b.cpp: in no layer's list"),
    ("a folder whose list nothing reads",
     {"CMakeLists.txt": "quorvel_add_folders(base views)\n"
                        "target_sources(quorvel_gui PRIVATE window.cpp window.h)\n"
                        "add_executable(quorvel main.cpp)\n"},
     "ctl/: its CMakeLists.txt is read by nothing"),
    ("a file listed in two layers",
     {"base/CMakeLists.txt": "target_sources(quorvel_base PRIVATE a.cpp a.h)\n",
      "ctl/CMakeLists.txt": "target_sources(quorvel_controller PRIVATE c.h c.cpp ../base/a.h)\n"},
     "base/a.h: listed in two layers"),
    ("a feature's screen that includes another feature's port",
     {"views/shop/shop.cpp": "#include \"zentorra/shop/shop_port.h\"\n#include \"zentorra/hints/hints_port.h\"\n"},
     "views/shop/shop.cpp includes zentorra/hints/hints_port.h: views/shop/ may include zentorra/shop/"),
    ("a screen outside the service's folders that includes a service header",
     {"views/home/home.cpp": "#include \"ctl/c.h\"\n#include \"zentorra/client/zentorra_records.h\"\n"},
     "views/home/home.cpp includes zentorra/client/zentorra_records.h: views/home/ includes no service header"),
    ("a screen that includes a store's header besides the storage notifiers",
     {"views/home/home.cpp": "#include \"ctl/c.h\"\n#include \"database/rows.h\"\n"},
     "views/home/home.cpp includes database/rows.h: a screen reaches database/ through a port"),
    ("a screen that includes the actions' services",
     {"views/home/home.cpp": "#include \"ctl/c.h\"\n#include \"providers/state/action_services.h\"\n"},
     "views/home/home.cpp includes providers/state/action_services.h: a screen reaches the actions through a port"),
    ("a screen that names a client's own port",
     {"views/shop/shop.cpp": "#include \"zentorra/shop/shop_port.h\"\nClientShopPort port(access, nullptr);\n"},
     "views/shop/shop.cpp names ClientShopPort: a screen takes its ports from ctx.ports()"),
    ("a screen that opens the override page by its retired function",
     {"views/home/home.cpp": "#include \"ctl/c.h\"\nvoid f() { openOverridePage(ctx, this, profile); }\n"},
     "views/home/home.cpp names openOverridePage: a screen opens through appScreens().open("),
    ("a screen that builds a registered screen to push it itself",
     {"views/home/home.cpp": "#include \"ctl/c.h\"\n"
                             "void f() { pushPage(ctx, this, appScreens().build(routes::kScripts, ctx, nullptr)); }\n"},
     "views/home/home.cpp builds a registered screen with build(): a screen opens through appScreens().open("),
    ("an include that runs up a library's folder order",
     {"views/shop/shop.cpp": "#include \"zentorra/shop/shop_port.h\"\n#include \"views/home/home.h\"\n",
      "views/home/home.h": "#pragma once\n",
      "views/home/CMakeLists.txt": "target_sources(quorvel_gui PRIVATE home.cpp home.h)\n"},
     "views/shop/shop.cpp includes views/home/home.h: views/home/ ranks above views/shop/ in the gui library's "
     "folder order"),
    ("an include that runs back up between the subfolders of one folder",
     {"zentorra/client/zentorra_records.h": "#pragma once\n#include \"zentorra/shop/shop_port.h\"\n"},
     "zentorra/client/zentorra_records.h includes zentorra/shop/shop_port.h: zentorra/shop/ ranks above "
     "zentorra/client/ in the controller library's folder order"),
    ("a step of the connection that includes the start's owner to call back up into it",
     {"providers/setup/CMakeLists.txt": "target_sources(quorvel_controller PRIVATE setup_action.h "
                                        "transport_action.cpp)\n",
      "providers/setup/setup_action.h": "#pragma once\n",
      "providers/setup/transport_action.cpp": "#include \"providers/setup/setup_action.h\"\n"},
     "providers/setup/transport_action.cpp includes providers/setup/setup_action.h: a step of the connection "
     "calls nothing of the start's owner"),
    ("a folder that its library's folder order does not rank",
     {"views/extra/CMakeLists.txt": "target_sources(quorvel_gui PRIVATE extra.cpp)\n",
      "views/extra/extra.cpp": "#include \"window.h\"\n"},
     "views/extra/: not in the gui library's folder order"),
]


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


class CheckLayersTest(unittest.TestCase):
    def findings(self, files):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, files)
            return check_layers.check(root, ORDER)

    def test_tidy_tree_passes(self):
        # The GUI's root may hold the program beside the window: both stand at or above the GUI.
        self.assertEqual(self.findings(TIDY), [])

    def test_each_fault_is_reported(self):
        for what, changes, expected in FAULTS:
            with self.subTest(what):
                found = self.findings({**TIDY, **changes})
                self.assertTrue(any(expected in line for line in found), f"{what}: {found}")

    def test_an_empty_tree_is_a_finding(self):
        # A check that read nothing must not pass.
        self.assertTrue(self.findings({"CMakeLists.txt": ""}))


if __name__ == "__main__":
    unittest.main()
