#!/usr/bin/python3
"""The running program's windows, checked from outside through the
accessibility interface (lotvel_a11y): `lotvel MAP` shows the map with the
map's name in the caption; the status bar follows the pointer with plane
coordinates (X north, Y east) and the scale; in zoom mode a left click halves
the scale and a right click doubles it, the pointer kept over the clicked
ground point; F1 opens the help; the open dialog opens a map named in its
file name box and a file that is no map is refused with a message naming it;
every control of the five windows, the open dialog, the layers dialog, the
object information window, the kind choice and the form of sending to the
database has an accessible name;
closing the main window ends the program with status 0, also while a message
box is open.

    /usr/bin/python3 windows_a11y.py --bin BUILD/bin
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

import lotvel_a11y as a11y
from lotvel_a11y import check, wait_for

# The plan: 1 km square, south, west, north, east in metres (zone 22).
FRAME = (4771000, 22415000, 4772000, 22416000)
SCALE = 2000
MENUS = [("Файл", "Создать план..."), ("Файл", "Открыть файл..."), ("Файл", "Cоздать карту..."),
         ("Файл", "Печать..."), ("Файл", "Сохранить изображение..."), ("Файл", "Отправлять в базу..."),
         ("Режимы", "Масштабирование"), ("Режимы", "Слои..."), ("Режимы", "Инфо объекта..."),
         ("Лотвел", "Начало..."), ("Справка", "О программе")]
FORMS = [(("Файл", "Создать план..."), "Размеры плана"), (("Файл", "Cоздать карту..."), "Карта")]


def make_plan(bin_dir, path):
    """The plan: water over all of it (so a click anywhere finds an object),
    a line across it and a fix point in its middle."""
    tool = os.path.join(bin_dir, "lotvel-map")
    subprocess.run([tool, "create-plan", path, os.path.join(bin_dir, "plan501.rsc"), "--scale", str(SCALE),
                    "--frame", ",".join(map(str, FRAME))], check=True, stdout=subprocess.DEVNULL)
    s, w, n, e = FRAME
    water = [s + 10, w + 10, n - 10, w + 10, n - 10, e - 10, s + 10, e - 10, s + 10, w + 10]
    for code, local, points in [("31120000", "1", water),
                                ("13210000", "0", [s + 100, w + 100, n - 100, e - 100]),
                                ("11200000", "2", [s + 500, w + 500])]:
        subprocess.run([tool, "add", path, "--code", code, "--local", local] + list(map(str, points)),
                       check=True, stdout=subprocess.DEVNULL)


def position(lotvel):
    """The plane X and Y the status bar shows, once it shows them."""
    found = wait_for("the coordinates in the status bar",
                     lambda: re.fullmatch(r"X : (-?\d+) Y : (-?\d+)", lotvel.status("Координаты")))
    return int(found.group(1)), int(found.group(2))


def scale(lotvel, expected=None):
    def read():
        found = re.fullmatch(r"Масштаб: (\d+)", lotvel.status("Масштаб"))
        return found and (expected is None or int(found.group(1)) == expected) and int(found.group(1))
    return wait_for("the scale %s in the status bar" % (expected or ""), read)


def at(lotvel, view, fx, fy, before=None):
    """The plane position shown with the pointer at (fx, fy) of the view."""
    lotvel.move(view, fx, fy)
    if before is not None:
        wait_for("the position to follow the pointer", lambda: position(lotvel) != before)
    return position(lotvel)


def near(a, b, metres):
    return abs(a[0] - b[0]) <= metres and abs(a[1] - b[1]) <= metres


def zoom_click(lotvel, view, fx, fy, button, expected_scale):
    """A click in zoom mode: the new scale, and the pointer still over the
    clicked ground point (within a pixel at the new scale and the metre the
    status bar truncates to)."""
    ground = at(lotvel, view, fx, fy, position(lotvel))
    lotvel.click(view, fx, fy, button)
    scale(lotvel, expected_scale)
    lotvel.nudge()  # the status bar reads the ground under the pointer where it is now
    pixel = expected_scale * 0.0254 / 96
    try:
        wait_for("the pointer over the clicked point", lambda: near(position(lotvel), ground, 2 * pixel + 1), 5)
    except a11y.Failure:
        raise a11y.Failure("after a zoom click at %s the pointer is over %s" % (ground, position(lotvel)))


def open_map(lotvel, path):
    """Opens `path` through "Файл" → "Открыть файл..."; the names missing in
    the open dialog."""
    lotvel.menu("Файл", "Открыть файл...")
    dialog = lotvel.window("Открыть файл карты")
    missing = a11y.unnamed(dialog)
    lotvel.type(dialog, "Имя файла", path)
    lotvel.press(dialog, "Открыть")
    lotvel.gone(dialog)
    return missing


def dialog_names(lotvel, title, button):
    """The names missing in the dialog `title`, closed with `button`."""
    dialog = lotvel.window(title)
    missing = ["%s: %s" % (title, u) for u in a11y.unnamed(dialog)]
    lotvel.press(dialog, button)
    lotvel.gone(dialog)
    return missing


def test(args):
    problems = []
    with tempfile.TemporaryDirectory() as work:
        plan = os.path.join(work, "plan.map")
        make_plan(args.bin, plan)
        env = {"HOME": work, "XDG_CONFIG_HOME": os.path.join(work, "config")}
        with a11y.Lotvel(args.bin, plan, env=env) as lotvel:
            main = lotvel.window("Лотвел " + plan)
            for path in MENUS:
                lotvel.menu_item(*path)
            problems += ["%s: %s" % (main.get_name(), u) for u in a11y.unnamed(main)]

            # The status bar follows the pointer: X grows northwards (up), Y eastwards.
            view = lotvel.find(main, "filler", "Карта")
            centre = at(lotvel, view, 0.5, 0.5)
            check(FRAME[0] <= centre[0] <= FRAME[2] and FRAME[1] <= centre[1] <= FRAME[3],
                  "the view's centre at %s, outside the plan %s" % (centre, FRAME))
            check(scale(lotvel) == SCALE, "the map shown at %s, not at its scale" % lotvel.status("Масштаб"))
            right = at(lotvel, view, 0.7, 0.5, centre)
            up = at(lotvel, view, 0.5, 0.3, right)
            check(right[1] > centre[1] and abs(right[0] - centre[0]) <= 1, "right of the centre: %s" % (right,))
            check(up[0] > centre[0] and abs(up[1] - centre[1]) <= 1, "above the centre: %s" % (up,))

            # Zoom mode: a left click halves the scale, a right click doubles it.
            lotvel.menu("Режимы", "Масштабирование")
            wait_for("zoom mode checked", lambda: a11y.checked(lotvel.menu_item("Режимы", "Масштабирование")))
            zoom_click(lotvel, view, 0.3, 0.4, 1, SCALE // 2)
            zoom_click(lotvel, view, 0.6, 0.7, 3, SCALE)
            lotvel.menu("Режимы", "Масштабирование")
            wait_for("zoom mode off", lambda: not a11y.checked(lotvel.menu_item("Режимы", "Масштабирование")))

            # F1 opens the help; its button closes it.
            lotvel.key("F1", main)
            help = lotvel.window("Справка")
            problems += ["Справка: %s" % u for u in a11y.unnamed(help)]
            check("4800" in a11y.text(lotvel.find(help, "text")), "the help does not tell the port speed")
            lotvel.press(help, "Закрыть")
            lotvel.gone(help)

            # The other forms, each closed as its close box would.
            for path, title in FORMS:
                lotvel.menu(*path)
                form = lotvel.window(title)
                problems += ["%s: %s" % (title, u) for u in a11y.unnamed(form)]
                lotvel.close(form)
                lotvel.gone(form)
            # The survey form, in the main window's survey panel: a code box's
            # choice of the kind from the classifier.
            lotvel.menu("Лотвел", "Начало...")
            form = lotvel.find(main, "filler", "Управление съёмкой")
            lotvel.press(lotvel.find(form, "text", "Код точек пути"), "Выбор")
            problems += dialog_names(lotvel, "Объект из классификатора", "Отказ")

            # A file that is no map: the message names it and no map stays open;
            # then the plan again, both through the open dialog.
            junk = os.path.join(work, "junk.map")
            with open(junk, "wb") as f:
                f.write(b"no map" * 100)
            problems += ["Открыть файл карты: %s" % u for u in open_map(lotvel, junk)]
            said = lotvel.answer("OK")
            check(junk in said, "the message on a file that is no map: " + said)
            lotvel.window("Лотвел")
            open_map(lotvel, plan)
            main = lotvel.window("Лотвел " + plan)

            # The layers and, in object information mode, the objects under a click.
            lotvel.menu("Режимы", "Слои...")
            problems += dialog_names(lotvel, "Состав отображения", "Отказ")
            lotvel.menu("Режимы", "Инфо объекта...")
            wait_for("object information checked", lambda: a11y.checked(lotvel.menu_item("Режимы", "Инфо объекта...")))
            lotvel.click(lotvel.find(main, "filler", "Карта"), 0.5, 0.5)
            problems += dialog_names(lotvel, "Информация об объекте", "Отказ")
            lotvel.menu("Файл", "Отправлять в базу...")
            problems += dialog_names(lotvel, "Отправлять в базу", "Отмена")

            check(not problems, "controls without an accessible name:\n  " + "\n  ".join(problems))
            # Closed while a message box holds the program (the file that is
            # no map, refused again): the program ends all the same.
            main_id = lotvel.window_id(main)
            open_map(lotvel, junk)
            lotvel.window("Лотвел", role="alert")
            lotvel.close(main_id)
            status = lotvel.wait_exit()
            check(status == 0, "closing the main window over a message box ended lotvel with status %s" % status)
    return ("windows: map shown, status bar, zoom in and out, help, open dialog, layers, object information, "
            "kind choice, sending to the database, names of every control, clean exit over a message box")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="the build's bin folder")
    args = parser.parse_args()
    a11y.run(lambda: test(args), seconds=150)


if __name__ == "__main__":
    main()
