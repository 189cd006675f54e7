#!/usr/bin/python3
"""The receiver as a surveyor meets it, through the real program and its
windows (AT-SPI): an RTK rover's capture (fix quality 1, 2, 4, 5 and 0, dated
by its RMC) played on a pseudo terminal as COM1 while recording with
«Не ниже: RTK фикс.»; then the terminal is closed for 5 s and a new one put
behind the same COM1 link. The form's boxes are read as a screen reader
reads them; the map file is read back with GDAL (ogr2ogr).

    /usr/bin/python3 receiver_e2e.py --bin DIR --capture rtk-quality.nmea
"""
import argparse
import os
import re
import signal
import subprocess
import tempfile
import time
import tty

import lotvel_a11y as a11y
from lotvel_a11y import check, wait_for
from survey_e2e import SurveyForm, TRACK_POINT, read_map, sentences, zone_and_frame

QUALITY, SATELLITES, HDOP = "103", "104", "105"
NAMES = {"0": "нет", "1": "GPS", "2": "DGPS", "4": "RTK фикс.", "5": "RTK плав."}


def checksum(body):
    value = 0
    for c in body[1:]:
        value ^= ord(c)
    return "%s*%02X" % (body, value)


class Receiver:
    """A pseudo terminal that COM1 names: plugged in, pulled out, plugged in again."""

    def __init__(self, config):
        self.link = os.path.join(config, "lotvel", "ports", "com1")
        os.makedirs(os.path.dirname(self.link), exist_ok=True)
        self.master = self.slave = None

    def plug(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        if os.path.lexists(self.link):
            os.remove(self.link)
        os.symlink(os.ttyname(self.slave), self.link)

    def pull(self):
        """As a USB receiver pulled out: the link stays and its target is
        gone (without a link COM1 would be /dev/ttyS0; a dangling link to the
        old /dev/pts number may meet another test's terminal)."""
        os.close(self.master)
        os.close(self.slave)
        os.remove(self.link)
        os.symlink(os.path.join(os.path.dirname(self.link), "ttyUSB-gone"), self.link)

    def remove(self):
        if os.path.lexists(self.link):
            os.remove(self.link)

    def send(self, epoch):
        os.write(self.master, epoch.encode("ascii"))


def epochs_of(path):
    lines = [l for l in open(path, encoding="ascii").read().splitlines() if l]
    return [lines[i] + "\r\n" + lines[i + 1] + "\r\n" for i in range(0, len(lines), 2)]


def rtk_epoch(second):
    """An RTK fixed epoch at 00:00:SS on 2 June 2024, a little north each second."""
    t = "0000%02d.00" % second
    lat = "5530.%03d" % (300 + second)
    return (checksum("$GNRMC,%s,A,%s,N,03730.567,E,1.2,5.0,020624,,,R" % (t, lat)) + "\r\n" +
            checksum("$GNGGA,%s,%s,N,03730.567,E,4,14,0.6,152.3,M,14.1,M,1.0,0003" % (t, lat)) + "\r\n")


def run(args, work):
    config = os.path.join(work, "config")
    os.makedirs(config)
    env = {"XDG_CONFIG_HOME": config}
    epochs = epochs_of(args.capture)
    sent = sentences(args.capture)
    zone, frame = zone_and_frame(sent)
    map_path = os.path.join(work, "rtk.map")
    subprocess.run([os.path.join(args.bin, "lotvel-map"), "create-plan", map_path,
                    os.path.join(args.bin, "plan501.rsc"), "--scale", "5000", "--frame", frame],
                   check=True, env=dict(os.environ, **env), stdout=subprocess.DEVNULL)
    receiver = Receiver(config)
    receiver.plug()
    with a11y.Lotvel(args.bin, map_path, env=env) as lotvel:
        survey = SurveyForm(lotvel)
        form = survey.form
        shown = {name: lotvel.find(form, "text", name) for name in ("Качество", "Спутники", "HDOP", "Возраст поправок")}
        record = lotvel.described(form, "Запись")
        status = lotvel.described(form, "Приёмник")
        # «Не ниже» by the mouse: its list opened, the item clicked.
        floor = lotvel.find(form, "combo box", "Не ниже")
        lotvel.bring_into_sight(floor)
        lotvel.click(floor)
        item = wait_for("the list of «Не ниже»", lambda: next(
            (n for n in a11y._walk(floor) if n.get_role_name() == "list item" and n.get_name() == "RTK фикс."
             and a11y.showing(n)), None), 5)
        lotvel.click(item)
        wait_for("«Не ниже: RTK фикс.»", lambda: a11y.text(floor) == "RTK фикс.", 5)
        lotvel.choose(form, "Порт приёмника", "COM1")
        # The GPS indicator lights with the first sentence after the modem
        # probe (what comes during the probe is not read): an epoch a second
        # until it does.
        indicator = lotvel.find(form, "radio button", "GPS")
        check(not a11y.checked(indicator), "the GPS indicator lit before the receiver sent anything")
        last_sent = [0.0]

        def lit():
            if time.time() - last_sent[0] >= 1.0:
                receiver.send(rtk_epoch(0))
                last_sent[0] = time.time()
            return a11y.checked(indicator)
        wait_for("the GPS indicator", lit, 15)
        survey.press("Начать")
        wait_for("recording", lambda: survey.enabled("Оперативка"), 5)

        # The capture at the receiver's pace: each epoch's solution is shown.
        drop_seen = False
        for epoch in epochs:
            gga = epoch.split("\r\n")[1].split(",")
            receiver.send(epoch)
            quality = NAMES[gga[6]]
            satellites = str(int(gga[7]))
            wait_for("quality %s, %s satellites, HDOP %s" % (quality, satellites, gga[8]), lambda: (
                a11y.text(shown["Качество"]), a11y.text(shown["Спутники"]), a11y.text(shown["HDOP"]))
                == (quality, satellites, gga[8]), 3)
            age = a11y.text(shown["Возраст поправок"])
            check(age == (gga[13] + " с" if gga[13] else "—"), "age of corrections shown as " + age)
            below = "ниже «RTK фикс.»: точки не записываются" in a11y.text(record)
            check(below == (gga[6] != "4"), "quality %s: the drop %s" % (quality, "shown" if below else "not shown"))
            drop_seen = drop_seen or below
            time.sleep(1.0)
        check(drop_seen, "no drop shown")
        check("потеряно по качеству" in a11y.text(record), "seconds lost not shown: " + a11y.text(record))

        # Pulled out for 5 s while recording, then back behind the same link.
        receiver.send(rtk_epoch(3))
        time.sleep(1.5)
        receiver.pull()
        wait_for("the reconnection said", lambda: a11y.text(status) == "Приёмник отключён, переподключение…", 5)
        pulled = time.monotonic()
        time.sleep(5.0)
        check(a11y.text(status) == "Приёмник отключён, переподключение…", "after 5 s: " + a11y.text(status))
        receiver.plug()
        back = time.monotonic()
        for second in range(10, 14):
            receiver.send(rtk_epoch(second))
            time.sleep(1.0)
        wait_for("the gap said", lambda: "Перерыв связи с приёмником" in a11y.text(record), 5)
        check(survey.enabled("Оперативка"), "recording stopped by the gap")
        said = a11y.text(record)
        lotvel.process.send_signal(signal.SIGKILL)
        lotvel.process.wait()
    receiver.pull()
    receiver.remove()
    receiver_gone = back - pulled
    return map_path, said, receiver_gone


def verify(map_path, said):
    gap = re.search(r"Перерыв связи с приёмником: ([0-9.]+) с", said)
    check(gap is not None and float(gap.group(1)) >= 5.0, "the gap's length: " + said)
    track = [o for o in read_map(map_path) if o["code"] == TRACK_POINT]
    times = [p["semantics"]["102"] for p in track]
    qualities = {p["semantics"].get(QUALITY) for p in track}
    check(qualities == {"4"}, "track points of quality %s with «Не ниже: RTK фикс.»" % sorted(qualities))
    check(all(p["semantics"].get(SATELLITES) == "14" or p["semantics"].get(SATELLITES) == "15" for p in track),
          "satellites of the track points: %s" % [p["semantics"].get(SATELLITES) for p in track])
    check(all(p["semantics"].get(HDOP) in ("0.6", "0.5") for p in track), "HDOP of the track points")
    before = [t for t in times if t < "2024-06-02T00:00:04"]
    after = [t for t in times if t >= "2024-06-02T00:00:10"]
    check(len(before) >= 5, "RTK fixed points before the gap: %s" % before)
    check(len(after) >= 3, "points after the gap: %s" % after)
    check(len(before) + len(after) == len(times), "a point in the gap: %s" % times)
    check(all(t.startswith("2024-06-0") for t in times), "not the receiver's date: %s" % times)
    return len(track)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--capture", required=True)
    args = parser.parse_args()

    def test():
        with tempfile.TemporaryDirectory() as work:
            map_path, said, gone = run(args, work)
            points = verify(map_path, said)
        return "receiver end to end: %d RTK fixed track points, none for the %.1f s gap" % (points, gone)

    a11y.run(test, seconds=180)


if __name__ == "__main__":
    main()
