#!/usr/bin/python3
"""The plan and user-map forms of a real lotvel, driven from outside through
the accessibility interface (lotvel_a11y): both create a map with their
defaults (names without a folder), the map opens, and pressing again never
overwrites it.

    /usr/bin/python3 forms_e2e.py --bin DIR --home DIR --expect-folder DIR

--expect-folder is where the default names must land: the home folder for
an installed program, the program's folder for one in its build tree.
"""
import argparse
import os
import subprocess
import time

import lotvel_a11y as a11y
from lotvel_a11y import check, wait_for


def remove(path):
    for end in ("", "-wal", "-shm"):
        if os.path.exists(path + end):
            os.remove(path + end)


def create(lotvel, menu, title, button, path, map_tool):
    lotvel.menu(*menu)
    form = lotvel.window(title)
    shown = a11y.text(lotvel.find(form, "text", "Будет записан"))
    check(shown == path, "%s shows %s, expected %s" % (title, shown, path))
    lotvel.press(form, button)
    wait_for("the new map " + path, lambda: os.path.exists(path), 10)
    lotvel.gone(form)
    check(not any(w.get_role_name() in ("dialog", "alert") for w in lotvel.windows()),
          "a message came with the creation")
    info = subprocess.run([map_tool, "info", path], capture_output=True, text=True, check=True).stdout
    # The open map's log is copied back into its file within a second of its
    # last commit: compare with the file once it has settled.
    before = open(path, "rb").read()
    for _ in range(20):
        time.sleep(1)
        now = open(path, "rb").read()
        if now == before:
            break
        before = now

    # Again with the same name: refused, the form stays, the file stays.
    lotvel.menu(*menu)
    form = lotvel.window(title)
    lotvel.press(form, button)
    said = lotvel.answer("OK")
    check("уже существует" in said, "no refusal for an existing file: " + said)
    check(a11y.showing(lotvel.window(title)), title + " closed after the refusal")
    check(open(path, "rb").read() == before, path + " was overwritten")
    return info


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--expect-folder", required=True)
    args = parser.parse_args()
    map_tool = os.path.join(args.bin, "lotvel-map")
    plan = os.path.join(args.expect_folder, "new.map")
    site = os.path.join(args.expect_folder, "new1.sit")

    def test():
        for leftover in (plan, site):
            check(not any(os.path.exists(leftover + end) for end in ("", "-wal", "-shm")),
                  leftover + " exists before the test")
        env = {"HOME": args.home, "XDG_CONFIG_HOME": os.path.join(args.home, ".config")}
        try:
            with a11y.Lotvel(args.bin, env=env) as lotvel:
                plan_info = create(lotvel, ("Файл", "Создать план..."), "Размеры плана", "Создать", plan, map_tool)
                check("extent\t0.000\t0.000\t1000.000\t1000.000" in plan_info, "plan extent: " + plan_info)
                check("name\tЗалив петра Великого" in plan_info, "plan title: " + plan_info)
                site_info = create(lotvel, ("Файл", "Cоздать карту..."), "Карта", "Построить", site, map_tool)
                check("extent\t1000.000\t0.000\t2000.000\t1000.000" in site_info, "user map border: " + site_info)
        finally:
            remove(plan)  # also after a failure: the next run starts clean
            remove(site)
        classifier = [l.split("\t", 1)[1] for l in plan_info.splitlines() if l.startswith("classifier\t")][0]
        check(os.path.isfile(classifier), "the classifier the plan names is not there: " + classifier)
        return "forms: plan and user map created, opened, never overwritten; classifier %s" % classifier

    a11y.run(test, seconds=120)


if __name__ == "__main__":
    main()
