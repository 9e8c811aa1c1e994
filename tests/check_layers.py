#!/usr/bin/env python3
"""Checks the layer rules on the #include lines of the tracked sources.

The layers, lowest first, and what each may include of ours:

  platform/   nothing of ours outside platform/
  core/       only platform/
  ai/         only core/ and platform/
  screen/, files/, search/, live/ (the features)
              anything below, never app/; search/ may use files/, but files/
              never includes search/
  app/        anything (the top of the program)

Besides, nothing compiled into ostrel_platform or ostrel_core includes a Qt
Widgets header, directly or through a header of ours. Which files those are
is read from the target_sources() calls of the CMake fragments.

tests/, bench/ and tools/ are not bound by the rules. docs/hacking.md repeats
them for people; this docstring is where they are kept.

Usage: check_layers.py [SOURCE_ROOT] [--qt-widgets-dir DIR]

SOURCE_ROOT defaults to the checkout holding this script. The files are those
git tracks there, or every file when the root is not a git checkout. With
--qt-widgets-dir (the QtWidgets include folder) the Widgets header names come
from the installed Qt; otherwise from a list of the common ones. Prints
"file:line: message" for every broken rule and exits 1 if there is one.
"""

import argparse
import os
import re
import subprocess
import sys

SOURCE_EXTS = (".h", ".hpp", ".cpp", ".cc", ".c")
OURS = ("platform", "core", "ai", "screen", "files", "search", "live", "app")
UNBOUND = ("tests", "bench", "tools")
FEATURES = ("screen", "files", "search", "live")

# For each folder, the folders of ours it may include besides its own. A
# folder missing here may include anything of ours.
ALLOWED = {
    "platform": set(),
    "core": {"platform"},
    "ai": {"core", "platform"},
    "screen": set(OURS) - {"app"},
    "files": set(OURS) - {"app", "search"},
    "search": set(OURS) - {"app"},
    "live": set(OURS) - {"app"},
}

WHY = {
    "platform": "platform/ includes nothing of ours outside platform/",
    "core": "core/ includes only platform/",
    "ai": "ai/ includes only core/ and platform/",
}

NO_WIDGETS_TARGETS = ("ostrel_platform", "ostrel_core")

# Used when the installed Qt is not named: the Widgets headers code of this
# kind would reach for first.
COMMON_WIDGETS = {
    "QAbstractButton", "QAbstractItemView", "QAbstractScrollArea", "QAction", "QApplication",
    "QBoxLayout", "QButtonGroup", "QCheckBox", "QComboBox", "QDialog", "QDialogButtonBox",
    "QFileDialog", "QFormLayout", "QFrame", "QGridLayout", "QGroupBox", "QHBoxLayout",
    "QHeaderView", "QInputDialog", "QLabel", "QLayout", "QLineEdit", "QListView", "QListWidget",
    "QMainWindow", "QMenu", "QMenuBar", "QMessageBox", "QPlainTextEdit", "QProgressBar",
    "QPushButton", "QRadioButton", "QRubberBand", "QScrollArea", "QScrollBar", "QShortcut",
    "QSizePolicy", "QSlider", "QSpinBox", "QSplitter", "QStackedWidget", "QStatusBar", "QStyle",
    "QSystemTrayIcon", "QTabWidget", "QTableView", "QTableWidget", "QTextBrowser", "QTextEdit",
    "QToolBar", "QToolButton", "QTreeView", "QTreeWidget", "QVBoxLayout", "QWidget", "QtWidgets",
}

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
TARGET_SOURCES_RE = re.compile(r"target_sources\s*\(\s*(\w+)([^)]*)\)", re.S)


def tracked_files(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "-z"], check=True,
                             capture_output=True).stdout
        return [p for p in out.decode("utf-8").split("\0") if p]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for folder, dirs, names in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith(".") and not d.startswith("build")]
            for name in names:
                found.append(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
        return found


def widgets_names(qt_widgets_dir):
    if not qt_widgets_dir:
        return COMMON_WIDGETS
    names = {"QtWidgets"}
    for name in os.listdir(qt_widgets_dir):
        if name.startswith("Q") and "." not in name:
            names.add(name)
    return names


def is_widgets_header(path, names):
    if path.startswith("QtWidgets/"):
        return True
    return "/" not in path and path in names


def includes_of(root, path):
    """(line number, bracket, included path) of each #include line."""
    found = []
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE_RE.match(line)
            if m:
                found.append((number, m.group(1), m.group(2).strip()))
    return found


def resolve_ours(root, including, included, known):
    """The repository path an include names, if it is one of our files."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), included)).replace(os.sep, "/")
    if beside in known:
        return beside
    if included in known or included.split("/", 1)[0] in OURS:
        return included
    return None


def library_files(root, files, targets):
    """Source files the CMake fragments put into the given libraries."""
    listed = set()
    known = set(files)
    for fragment in files:
        base = os.path.basename(fragment)
        if not (base == "CMakeLists.txt" or base.endswith(".cmake")):
            continue
        if fragment.split("/", 1)[0] in UNBOUND:
            continue
        with open(os.path.join(root, fragment), encoding="utf-8") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        list_dir = os.path.dirname(fragment)
        # Relative names count from the folder of the CMakeLists.txt that
        # includes a fragment: the nearest one above it.
        source_dir = list_dir
        while source_dir and os.path.join(source_dir, "CMakeLists.txt") not in known:
            source_dir = os.path.dirname(source_dir)
        # Absolute in CMake; here a leading "/" stands for the root.
        text = text.replace("${CMAKE_CURRENT_LIST_DIR}", "/" + list_dir)
        text = text.replace("${CMAKE_CURRENT_SOURCE_DIR}", "/" + source_dir)
        for m in TARGET_SOURCES_RE.finditer(text):
            if m.group(1) not in targets:
                continue
            for word in m.group(2).split():
                if word in ("PRIVATE", "PUBLIC", "INTERFACE") or "$" in word:
                    continue
                path = word[1:] if word.startswith("/") else os.path.join(source_dir, word)
                listed.add(os.path.normpath(path).replace(os.sep, "/"))
    return listed


def check(root, qt_widgets_dir=None):
    files = tracked_files(root)
    known = set(files)
    sources = [p for p in files if p.endswith(SOURCE_EXTS) and os.path.isfile(os.path.join(root, p))]
    includes = {p: includes_of(root, p) for p in sources}
    problems = []

    for path in sources:
        folder = path.split("/", 1)[0]
        if folder not in ALLOWED:
            continue
        for number, _, included in includes[path]:
            target = resolve_ours(root, path, included, known)
            if target is None:
                continue
            other = target.split("/", 1)[0]
            if other == folder or other in ALLOWED[folder]:
                continue
            if folder in WHY:
                why = WHY[folder]
            elif other == "app":
                why = "the features (screen/, files/, search/, live/) never include app/"
            elif folder == "files" and other == "search":
                why = "files/ never includes search/ (search/ may use files/)"
            else:
                why = f"{folder}/ may not include {other}/"
            problems.append((path, number, f'includes "{included}": {why}'))

    names = widgets_names(qt_widgets_dir)
    start = sorted(p for p in library_files(root, files, NO_WIDGETS_TARGETS) if p in includes)
    if not start:
        problems.append(("CMakeLists.txt", 1, "found no sources of "
                         f"{' or '.join(NO_WIDGETS_TARGETS)} in the CMake fragments"))
    # Walk from each library file through the headers of ours it includes,
    # so a Widgets header reached through one is reported where it is written.
    via = {p: None for p in start}
    queue = list(start)
    while queue:
        path = queue.pop(0)
        for number, _, included in includes.get(path, []):
            target = resolve_ours(root, path, included, known)
            if target is not None:
                if target in includes and target not in via:
                    via[target] = path
                    queue.append(target)
                continue
            if is_widgets_header(included, names):
                chain = []
                step = path
                while via.get(step):
                    step = via[step]
                    chain.append(step)
                reached = f" (reached from {' <- '.join(chain)})" if chain else ""
                problems.append((path, number,
                                 f"includes Qt Widgets header <{included}>: nothing in "
                                 f"{' or '.join(NO_WIDGETS_TARGETS)} may use Qt Widgets{reached}"))

    for path, number, message in sorted(set(problems)):
        print(f"{path}:{number}: {message}")
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("root", nargs="?",
                        default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--qt-widgets-dir")
    args = parser.parse_args()
    status = check(os.path.abspath(args.root), args.qt_widgets_dir)
    if status == 0:
        print("layer rules hold")
    return status


if __name__ == "__main__":
    sys.exit(main())
