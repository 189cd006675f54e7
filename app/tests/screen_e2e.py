#!/usr/bin/python3
"""The survey screen on a laptop's 1366 x 768, end to end through the windows.

The sample survey's receiver and sounder on one port (lotvel-replay plays a
record of it as COM1): 25 s of positions and depths, then 8 s of silence,
then bytes that make no sentence (a port at the wrong speed). Through the
windows of `lotvel MAP` on a 1366 x 768 screen, read through the
accessibility interface:
- while recording, «Запись», «Галс», «№ ОМС», «Время», «Глубина» and
  «Начать» lie inside the screen;
- «Профиль глубин» is there and shows the depths;
- a wheel notch over «Скорость», which does not have the focus, leaves it as
  it was;
- 5 s after the receiver stops, what it gave is grey with its age and
  the state line says «Приёмник молчит N с»;
- bytes without a sentence are said within 5 s, with the likely cause.
A screenshot of the main window while recording is written where --shots says.

    /usr/bin/python3 screen_e2e.py --bin DIR --log LOG [--shots DIR]
"""
import argparse
import functools
import os
import random
import re
import subprocess
import tempfile
import time

import lotvel_a11y as a11y
from lotvel_a11y import check, wait_for
from survey_e2e import SurveyForm, cut_log, sentences, time_of, zone_and_frame

DATA, SILENCE, GARBAGE = 25, 8, 10  # seconds of each part of the record


def checksum(body):
    return "%02X" % functools.reduce(lambda a, c: a ^ ord(c), body, 0)


def tagged(at, text):
    tag = "c:%.3f,s:COM1" % at
    return "\\%s*%s\\%s\r\n" % (tag, checksum(tag), text)


def record(sample, target, work):
    """The sample's first DATA seconds at their pace, silence, then noise."""
    cut = os.path.join(work, "cut.nmea")
    cut_log(sample, cut, DATA, (10 ** 6, 10 ** 6))
    base = time.time()
    lines, first, untimed = [], None, []
    with open(cut, encoding="ascii") as f:
        for line in f:
            line = line.strip()
            t = time_of(line)
            if t is None:
                untimed.append(line)  # the sounder's depth, just before its second's position
                continue
            first = t if first is None else first
            at = base + (t - first)
            lines += [tagged(at - 0.05, held) for held in untimed] + [tagged(at, line)]
            untimed = []
    rng = random.Random(3)
    end = base + DATA + SILENCE
    for i in range(GARBAGE * 5):
        noise = "".join(chr(rng.randrange(0x21, 0x7e)) for _ in range(40)).replace("$", "#").replace("\\", "/")
        lines.append(tagged(end + i / 5.0, noise))
    lines.sort(key=lambda l: float(l.split(",")[0][3:]))
    with open(target, "w", encoding="ascii", newline="") as f:
        f.write("".join(lines))
    return cut


def inside_screen(lotvel, node):
    e = node.get_extents(a11y.Atspi.CoordType.SCREEN)
    width, height = a11y.SCREEN
    return a11y.showing(node) and e.width > 0 and e.x >= 0 and e.y >= 0 and e.x + e.width <= width and \
        e.y + e.height <= height


def test(args):
    a11y.use_screen(1366, 768)
    with tempfile.TemporaryDirectory() as work:
        config, env = a11y.config_home(work)
        rec = os.path.join(work, "day.nmea")
        cut = record(args.log, rec, work)
        zone, frame = zone_and_frame(sentences(cut))
        map_path = os.path.join(work, "survey.map")
        subprocess.run([os.path.join(args.bin, "lotvel-map"), "create-plan", map_path,
                        os.path.join(args.bin, "plan501.rsc"), "--scale", "5000", "--frame", frame],
                       check=True, env=env, stdout=subprocess.DEVNULL)
        replay = subprocess.Popen([os.path.join(args.bin, "lotvel-replay"), rec], stdout=subprocess.PIPE, env=env)
        try:
            check(replay.stdout.readline().startswith(b"COM1\t"), "lotvel-replay did not start")
            started = time.time()
            with a11y.Lotvel(args.bin, map_path, env={"XDG_CONFIG_HOME": config}) as lotvel:
                form = SurveyForm(lotvel)
                main = lotvel.main_window()
                lotvel.choose(form.form, "Порт приёмника", "COM1")
                form.press("Начать")
                wait_for("recording", lambda: form.enabled("Оперативка"), 10)
                depth = lotvel.find(main, "text", "Глубина")
                wait_for("a depth on the panel", lambda: a11y.text(depth).endswith(" м"), 10)

                # What a surveyor watches lies on the screen.
                for name in ("Запись", "Галс", "№ ОМС", "Время", "Глубина"):
                    node = lotvel.find(main, "text", name)
                    check(inside_screen(lotvel, node), "«%s» lies off the 1366 x 768 screen" % name)
                check(inside_screen(lotvel, lotvel.find(form.form, "push button", "Начать")),
                      "«Начать» lies off the screen")
                check(a11y.text(lotvel.find(main, "text", "Запись")) == "Идёт запись", "not recording")

                # The depth profile shows what came.
                profile = lotvel.find(main, "filler", "Профиль глубин")
                wait_for("depths in the profile", lambda: profile.get_description().startswith("глубин за 5 мин: ")
                         and int(profile.get_description().split(": ")[1].split(";")[0]) >= 3, 10)

                # A wheel over a box of settings that does not have the focus.
                speed = lotvel.find(form.form, "combo box", "Скорость")
                lotvel.bring_into_sight(speed)
                before = a11y.text(speed)
                lotvel.wheel(speed, 2)
                time.sleep(0.5)
                check(a11y.text(speed) == before, "the wheel turned «Скорость» from %s to %s" % (before, a11y.text(speed)))

                if args.shots:
                    lotvel.screenshot(os.path.join(args.shots, "screen-1366x768-recording.png"))

                # The receiver stops: 5 s later its values are old and said so.
                state = lotvel.described(main, "Состояние")
                wait_for("the receiver silent", lambda: time.time() - started > DATA + 5.5, DATA + 30)
                wait_for("«Приёмник молчит» on the state line", lambda: "Приёмник молчит" in a11y.text(state), 5)
                when = a11y.text(lotvel.find(main, "text", "Время"))
                check(re.search(r" · \d+ с$", when), "the time does not say how old it is: %s" % when)
                if args.shots:
                    lotvel.screenshot(os.path.join(args.shots, "screen-1366x768-silent.png"))

                # Bytes that make no sentence: said within 5 s of their start.
                wait_for("the noise", lambda: time.time() - started > DATA + SILENCE, 30)
                wait_for("the wrong speed said",
                         lambda: "данные есть, но не NMEA — проверьте скорость порта" in a11y.text(state), 6)
                if args.shots:
                    lotvel.screenshot(os.path.join(args.shots, "screen-1366x768-noise.png"))
                form.press("Закончить")
        finally:
            replay.terminate()
            replay.wait()
    return "1366 x 768: the state in sight while recording, the profile with depths, no wheel change, silence and " \
           "noise said"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--log", required=True, help="the sample survey (GGA, RMC, DPT)")
    parser.add_argument("--shots", help="a folder for screenshots")
    args = parser.parse_args()
    a11y.run(lambda: test(args), seconds=150)


if __name__ == "__main__":
    main()
