#!/usr/bin/python3
"""The plan and user-map forms of a real lotvel, driven from outside through
the accessibility interface: both create a map with their defaults (names
without a folder), the map opens, and pressing again never overwrites it.

    app/tests/with_display.sh /usr/bin/python3 forms_e2e.py --lotvel PATH --home DIR \\
        --expect-folder DIR [--lotvel-map PATH]

--expect-folder is where the default names must land: the home folder for
an installed program, the program's folder for one in its build tree.
"""
import argparse
import os
import subprocess
import sys
import time

import survey_e2e as e


def form_named(program, title):
    for window in e.windows(program.app):
        if window.name == title and e.showing(window):
            return window
    return None


def create(program, menu_item, title, button, path, map_tool):
    program.menu(menu_item)
    form = e.wait_for("the form " + title, lambda: form_named(program, title))
    shown = e.find(form, "text", "Будет записан").queryText().getText(0, -1)
    e.check(shown == path, "%s shows %s, expected %s" % (title, shown, path))
    e.press(e.find(form, "push button", button))
    e.wait_for("the new map " + path, lambda: os.path.exists(path), 10)
    e.wait_for(title + " to close", lambda: not form_named(program, title), 10)
    e.check(not program.boxes(), "a message came with the creation: %s" % program.boxes())
    info = subprocess.run([map_tool, "info", path], capture_output=True, text=True, check=True).stdout
    before = open(path, "rb").read()

    # Again with the same name: refused, the form stays, the file stays.
    program.menu(menu_item)
    form = e.wait_for("the form " + title, lambda: form_named(program, title))
    e.press(e.find(form, "push button", button))
    said = program.dismiss_box()
    e.check("уже существует" in said, "no refusal for an existing file: " + said)
    e.check(form_named(program, title) is not None, title + " closed after the refusal")
    e.check(open(path, "rb").read() == before, path + " was overwritten")
    return info


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lotvel", required=True)
    parser.add_argument("--lotvel-map")
    parser.add_argument("--home", required=True)
    parser.add_argument("--expect-folder", required=True)
    args = parser.parse_args()
    map_tool = args.lotvel_map or os.path.join(os.path.dirname(args.lotvel), "lotvel-map")
    env = dict(os.environ, HOME=args.home, XDG_CONFIG_HOME=os.path.join(args.home, ".config"),
               QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    plan = os.path.join(args.expect_folder, "new.map")
    site = os.path.join(args.expect_folder, "new1.sit")
    for leftover in (plan, site):
        e.check(not any(os.path.exists(leftover + end) for end in ("", "-wal", "-shm")),
                leftover + " exists before the test")
    lotvel = subprocess.Popen([args.lotvel], env=env)
    try:
        app = e.wait_for("lotvel on the accessibility bus", lambda: e.application("lotvel"), 30)
        program = e.Program(app)
        plan_info = create(program, "Создать план...", "Размеры плана", "Создать", plan, map_tool)
        e.check("extent\t0.000\t0.000\t1000.000\t1000.000" in plan_info, "plan extent: " + plan_info)
        e.check("name\tЗалив петра Великого" in plan_info, "plan title: " + plan_info)
        site_info = create(program, "Cоздать карту...", "Карта", "Построить", site, map_tool)
        e.check("extent\t1000.000\t0.000\t2000.000\t1000.000" in site_info, "user map border: " + site_info)
        classifier = [l.split("\t", 1)[1] for l in plan_info.splitlines() if l.startswith("classifier\t")][0]
        e.check(os.path.isfile(classifier), "the classifier the plan names is not there: " + classifier)
    finally:
        lotvel.terminate()
        lotvel.wait()
        for created in (plan, site):  # also after a failure: the next run starts clean
            for end in ("", "-wal", "-shm"):
                if os.path.exists(created + end):
                    os.remove(created + end)
    print("forms: plan and user map created, opened, never overwritten; classifier %s" % classifier)
    print("1 passed, 0 failed")


if __name__ == "__main__":
    try:
        main()
    except e.Failure as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        print("0 passed, 1 failed")
        sys.exit(1)
