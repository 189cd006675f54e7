#!/usr/bin/python3
"""The demonstration as a newcomer meets it, driven from outside through the
accessibility interface (lotvel_a11y): scripts/demo.sh makes the Patrokl Bay
plan, plays the sample track on COM1 and starts Lotvel on the plan (what
run-lotvel.sh --demo runs once it has built). «Слои...» opens its dialog; the
survey panel is docked in the main window; after COM1 is chosen and F5
pressed, the panel's values, read under their names, give the recording
state, the tack, the next fix number and the time, latitude, longitude and
plane X and Y of the last position the receiver sent (X and Y against PROJ).

    /usr/bin/python3 demo_e2e.py --bin DIR --script scripts/demo.sh --log data/samples/patrokl-bay.nmea
"""
import argparse
import os
import re
import tempfile
import time

import lotvel_a11y as a11y
from lotvel_a11y import check, wait_for
from survey_e2e import proj_positions, sentences

NAMES = ("Запись", "Галс", "№ ОМС", "Время", "Широта", "Долгота", "X", "Y")


def dms(value, degree_digits, hemispheres):
    """Degrees as the panel writes them: zero-padded degrees, minutes, seconds
    to the hundredth, the hemisphere in Russian."""
    hundredths = round(abs(value) * 360000)
    d, m, cs = hundredths // 360000, hundredths // 6000 % 60, hundredths % 6000
    return "%0*d°%02d′%02d.%02d″ %s" % (degree_digits, d, m, cs // 100, cs % 100, hemispheres[value < 0])


def metres(text):
    check(text.endswith(" м"), "not metres: " + text)
    return float(text[:-2].replace("\u2009", ""))


def test(args):
    sent = sentences(args.log)
    first = min(sent)
    with tempfile.TemporaryDirectory() as work:
        demo = os.path.join(work, "demo")
        plan = os.path.join(demo, "patrokl-bay.map")
        with a11y.Lotvel(args.bin, env={"HOME": work}, command=[args.script, args.bin, demo]) as lotvel:
            main = lotvel.window("Лотвел " + plan, timeout=60)
            started = os.path.getmtime(os.path.join(demo, "replay.txt"))

            # «Слои...» opens the layers dialog (its library is built and found).
            lotvel.menu("Режимы", "Слои...")
            layers = lotvel.window("Состав отображения")
            lotvel.press(layers, "Отказ")
            lotvel.gone(layers)

            # The survey panel is docked: its values are in the main window.
            values = {name: lotvel.find(main, "text", name) for name in NAMES}
            check(a11y.text(values["Запись"]) == "Запись не идёт", "recording before F5")

            lotvel.choose(main, "Порт приёмника", "COM1")
            wait_for("the GPS indicator", lambda: a11y.checked(lotvel.find(main, "radio button", "GPS")), 15)
            lotvel.key("F5", main)
            wait_for("«Идёт запись»", lambda: a11y.text(values["Запись"]) == "Идёт запись", 10)

            def read():
                """All values of one position: the time read before and after all of them,
                so that a second that came between two reads is not taken for one position."""
                before = a11y.text(values["Время"])
                shown = {name: a11y.text(node) for name, node in values.items()}
                after = a11y.text(values["Время"])
                same = shown["Время"] == before == after
                return shown if same and before.endswith(" UTC") else None
            shown = wait_for("the values of one position", read, 15)
            read_at = time.time()
            lotvel.close(main)
            check(lotvel.wait_exit(20) == 0, "the demo did not end cleanly")

    check(shown["Галс"] == "г-1", "tack: " + shown["Галс"])
    check(shown["№ ОМС"] == "1", "next fix: " + shown["№ ОМС"])
    found = re.fullmatch(r"(\d\d):(\d\d):(\d\d) UTC", shown["Время"])
    check(found, "time: " + shown["Время"])
    t = int(found.group(1)) * 3600 + int(found.group(2)) * 60 + int(found.group(3))
    check(t in sent, "no sentence at %s" % shown["Время"])
    # The last position sent: the replay sends one a second from its start.
    expected = first + (read_at - started)
    check(abs(t - expected) <= 4, "the panel shows %s, the receiver sent %d s after its start" %
          (shown["Время"], read_at - started))
    _, lat, lon = sent[t]
    check(shown["Широта"] == dms(lat, 2, ("с.ш.", "ю.ш.")), "latitude %s for %s" % (shown["Широта"], lat))
    check(shown["Долгота"] == dms(lon, 3, ("в.д.", "з.д.")), "longitude %s for %s" % (shown["Долгота"], lon))
    zone = int((lon + 6) // 6)
    x, y = proj_positions([(lat, lon)], zone)[0]
    # PROJ and the program agree to a centimetre; the panel rounds to one.
    check(abs(metres(shown["X"]) - x) <= 0.015 and abs(metres(shown["Y"]) - y) <= 0.015,
          "X %s, Y %s; PROJ gives %.3f, %.3f" % (shown["X"], shown["Y"], x, y))
    return "demo: layers dialog, survey panel docked, recording at %s: %s %s, X %s Y %s as PROJ places it" % (
        shown["Время"], shown["Широта"], shown["Долгота"], shown["X"], shown["Y"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--script", required=True, help="scripts/demo.sh")
    parser.add_argument("--log", required=True, help="the demo's receiver log")
    args = parser.parse_args()
    a11y.run(lambda: test(args), seconds=180)


if __name__ == "__main__":
    main()
