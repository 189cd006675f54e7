#!/usr/bin/python3
"""End-to-end survey through the real program, driven from outside as a
surveyor drives it, through the accessibility interface (AT-SPI).

A receiver log is played on a pseudo terminal as COM1 (lotvel-replay) into
`lotvel MAP`, a plan framed around the track. Through the windows: the port is
chosen, recording started, three fixes recorded, a fix refused while the
receiver is silent, the tack finished, recording started again, a fix on the
next tack, then the program is killed (SIGKILL). The map file is then read
with GDAL (ogr2ogr) and checked against PROJ's positions (cs2cs) for the
sentences that were sent.

    /usr/bin/python3 survey_e2e.py --bin DIR --log LOG [--seconds 60] [--silence 25-29]

lotvel_a11y gives the program a display and buses of its own. The log's first SECONDS seconds are played, less the seconds of SILENCE
(counted from the first sentence), which the receiver does not send.
"""
import argparse
import json
import math
import os
import shutil
import signal
import subprocess
import tempfile
import time

import lotvel_a11y as a11y
from lotvel_a11y import check, wait_for

FIX_POINT, TRACK_POINT, LABEL, LINE = 11200000, 12120000, 93150000, 13210000
FIXNO, TACK, TIME = "100", "101", "102"


class SurveyForm:
    """The survey form of a running lotvel, as a surveyor reads and works it:
    in the survey panel of the main window, which «Начало...» brings into
    sight."""

    def __init__(self, lotvel):
        self.lotvel = lotvel
        lotvel.menu("Лотвел", "Начало...")
        self.form = lotvel.find(lotvel.main_window(), "filler", "Управление съёмкой")

    def press(self, caption):
        self.lotvel.press(self.form, caption)

    def enabled(self, caption):
        return a11y.enabled(self.lotvel.find(self.form, "push button", caption))

    def box(self, label):
        return a11y.text(self.lotvel.find(self.form, "text", label))

    def receiver_time(self):
        """The time of the last position the form shows, as seconds of the day."""
        shown = a11y.text(self.lotvel.described(self.form, "Приёмник"))
        if len(shown) < 8 or shown[2] != ":" or shown[5] != ":":
            return None
        return int(shown[0:2]) * 3600 + int(shown[3:5]) * 60 + int(shown[6:8])


# ---------------------------------------------------------------- oracles

GK = ("+proj=tmerc +lat_0=0 +lon_0={lon0} +k=1 +x_0={x0} +y_0=0 +ellps=krass "
      "+towgs84=23.92,-141.27,-80.9,0,0.35,0.82,-0.12 +units=m")


def degrees(field, degree_digits):
    """A GGA position field as the survey form reads it: degrees, whole
    minutes and the first three decimals of the minutes."""
    point = field.index(".")
    whole = field[:point]
    minutes = int(whole[degree_digits:]) + int((field[point + 1:] + "000")[:3]) / 1000.0
    return int(whole[:degree_digits]) + minutes / 60.0


def time_of(line):
    """Seconds of the day of a sentence's time field, or None."""
    fields = line.split(",")
    t = fields[1] if len(fields) > 1 else ""
    if len(t) < 6 or not t[:6].isdigit():
        return None
    return int(t[0:2]) * 3600 + int(t[2:4]) * 60 + int(t[4:6])


def cut_log(source, target, seconds, silence):
    """The first `seconds` of a log less the seconds in `silence` (from, to),
    both counted from its first sentence."""
    lines, first = [], None
    with open(source, encoding="ascii", errors="replace") as f:
        for line in f:
            line = line.strip()
            if not line.startswith("$"):
                continue
            t = time_of(line)
            if t is None:
                continue
            first = t if first is None else first
            if t - first >= seconds:
                break
            if silence[0] <= t - first <= silence[1]:
                continue
            lines.append(line)
    with open(target, "w", encoding="ascii") as f:
        f.write("\r\n".join(lines) + "\r\n")
    return first + silence[0]


def sentences(path):
    """The GGA sentences of a log: {seconds of the day: (time field, lat, lon)}."""
    out = {}
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.strip()
            if not line.startswith("$") or line[3:7] != "GGA," or not line.split(",")[2]:
                continue
            fields = line.split("*")[0].split(",")
            out[time_of(line)] = (fields[1], degrees(fields[2], 2), degrees(fields[4], 3))
    return out


def zone_and_frame(sent):
    """The Gauss-Krueger zone of the track and a frame 200 m around it."""
    lon = sum(p[2] for p in sent.values()) / len(sent)
    zone = int((lon + 6) // 6)
    xy = proj_positions([(p[1], p[2]) for p in sent.values()], zone)
    xs, ys = [p[0] for p in xy], [p[1] for p in xy]
    frame = "%d,%d,%d,%d" % (min(xs) - 200, min(ys) - 200, max(xs) + 200, max(ys) + 200)
    return zone, frame


def proj_positions(points, zone):
    """WGS-84 degrees to SK-42 Gauss-Krueger (X north, Y east with the zone
    in front), by PROJ's cs2cs: independent of the program's own chain."""
    crs = GK.format(lon0=6 * zone - 3, x0=zone * 1000000 + 500000).split()
    text = "".join("%.12f %.12f\n" % (lon, lat) for lat, lon in points)
    out = subprocess.run(["cs2cs", "-f", "%.4f", "+proj=longlat", "+datum=WGS84", "+to"] + crs,
                         input=text, capture_output=True, text=True, check=True).stdout
    return [(float(line.split()[1]), float(line.split()[0])) for line in out.splitlines()]


def read_map(path):
    """The map's objects through GDAL: list of dicts with code, local, text,
    semantics and points as (X north, Y east)."""
    out = subprocess.run(["ogr2ogr", "-f", "GeoJSON", "/vsistdout/", path, "objects"],
                         capture_output=True, text=True, check=True).stdout
    objects = []
    for feature in json.loads(out)["features"]:
        p = feature["properties"]
        g = feature["geometry"]
        coords = [] if g is None else ([g["coordinates"]] if g["type"] == "Point" else g["coordinates"])
        semantics = p.get("semantics") or {}
        if isinstance(semantics, str):  # a JSON text unless GDAL read it as JSON already
            semantics = json.loads(semantics)
        objects.append({"code": p["code"], "local": p["local"], "text": p.get("text") or "",
                        "semantics": {str(k): str(v) for k, v in semantics.items()},
                        "points": [(c[1], c[0]) for c in coords]})
    return objects


def seconds_of(utc):
    """Seconds of the day of "YYYY-MM-DDTHH:MM:SS.ssZ"."""
    hms = utc[11:19]
    return int(hms[0:2]) * 3600 + int(hms[3:5]) * 60 + int(hms[6:8])


def near(a, b, tolerance):
    return math.hypot(a[0] - b[0], a[1] - b[1]) <= tolerance


# ---------------------------------------------------------------- the survey

def survey(args, work):
    config, env = a11y.config_home(work)
    bin_dir = args.bin
    log = os.path.join(work, "receiver.nmea")
    silence = tuple(int(v) for v in args.silence.split("-"))
    gap = cut_log(args.log, log, args.seconds, silence)
    sent = sentences(log)
    zone, frame = zone_and_frame(sent)
    map_path = os.path.join(work, "survey.map")
    scale = 5000
    subprocess.run([os.path.join(bin_dir, "lotvel-map"), "create-plan", map_path,
                    os.path.join(bin_dir, "plan501.rsc"), "--scale", str(scale), "--frame", frame],
                   check=True, env=env, stdout=subprocess.DEVNULL)

    replay = subprocess.Popen([os.path.join(bin_dir, "lotvel-replay"), log, "--port", "COM1"],
                              stdout=subprocess.PIPE, env=env)
    presses = []  # (tack, number, receiver time before, receiver time after)
    try:
        check(replay.stdout.readline().startswith(b"COM1\t"), "lotvel-replay did not start")
        with a11y.Lotvel(bin_dir, map_path, env={"XDG_CONFIG_HOME": config}) as lotvel:
            survey = SurveyForm(lotvel)
            lotvel.choose(survey.form, "Выберете порт", "COM1")
            gps = lotvel.find(survey.form, "radio button", "GPS")
            wait_for("the GPS indicator", lambda: a11y.checked(gps), 15)
            wait_for("a position", survey.receiver_time, 15)

            check(not survey.enabled("Оперативка"), "a fix is possible before recording")
            survey.press("Начать")
            wait_for("recording", lambda: survey.enabled("Оперативка"), 5)
            check(not survey.enabled("Начать"), "«Начать» stays enabled while recording")

            def fix(after):
                wait_for("receiver time %d" % after, lambda: (survey.receiver_time() or 0) >= after, 40)
                before = survey.receiver_time()
                tack, number = survey.box("№ галса"), survey.box("№ ОМС")
                survey.press("Оперативка")
                wait_for("the fix number to move on", lambda: survey.box("№ ОМС") != number, 10)
                presses.append((tack, int(number), before, survey.receiver_time()))

            start = min(sent)
            gap_start = max(t for t in sent if t < gap)  # the last sentence before the silence
            gap_end = min(t for t in sent if t > gap)
            fix(start + 9)
            fix(start + 12)
            fix(start + 15)

            # While the program records, the map file alone (no -wal, -shm
            # beside it) holds what was recorded a few seconds before.
            time.sleep(2.5)
            alone = os.path.join(work, "alone", "survey.map")
            os.makedirs(os.path.dirname(alone))
            shutil.copyfile(map_path, alone)
            in_file = [o for o in read_map(alone) if o["code"] == FIX_POINT]
            check(len(in_file) == 3, "the map file alone holds %d of the 3 fixes recorded" % len(in_file))

            # The receiver falls silent: no fix at a stale position.
            wait_for("the silence", lambda: survey.receiver_time() == gap_start, 60)
            time.sleep(3.5)
            number = survey.box("№ ОМС")
            survey.press("Оперативка")
            refusal = lotvel.answer("OK")
            check("оперативка не записана" in refusal, "no refusal during the silence: " + refusal)
            check(survey.box("№ ОМС") == number, "the refused fix moved the number on")

            wait_for("the receiver back", lambda: (survey.receiver_time() or 0) >= gap_end + 2, 30)
            survey.press("Закончить")
            wait_for("the next tack", lambda: survey.box("№ галса") == "г-2", 5)
            stopped_at = survey.receiver_time()
            check(survey.box("№ ОМС") == "1", "the number is not 1 on the new tack")
            time.sleep(2.2)  # not recording: no track points
            restarted_at = survey.receiver_time()
            survey.press("Начать")
            fix(restarted_at + 3)
            # Killed right after the fix: everything of it is in the file.
            lotvel.process.send_signal(signal.SIGKILL)
            lotvel.process.wait()
    finally:
        replay.terminate()
        replay.wait()
    check(not os.path.lexists(os.path.join(config, "lotvel", "ports", "com1")), "lotvel-replay left its link behind")
    return map_path, scale, zone, sent, presses, (stopped_at, restarted_at)


def verify(map_path, scale, zone, sent, presses, pause, args):
    subprocess.run([os.path.join(args.bin, "lotvel-map"), "info", map_path], check=True, capture_output=True)
    objects = read_map(map_path)
    by_code = {}
    for o in objects:
        by_code.setdefault(o["code"], []).append(o)
    fixes, labels, lines = by_code.get(FIX_POINT, []), by_code.get(LABEL, []), by_code.get(LINE, [])
    track = by_code.get(TRACK_POINT, [])
    check(len(fixes) == 4, "fix points: %d, expected 4" % len(fixes))
    check(len(labels) == 6, "labels: %d, expected 4 numbers and 2 tack names" % len(labels))
    check(len(lines) == 2, "lines: %d, expected 2" % len(lines))
    check(set(by_code) == {FIX_POINT, LABEL, LINE, TRACK_POINT}, "other codes: %s" % sorted(by_code))

    times = sorted(sent)
    exact = dict(zip(times, proj_positions([(sent[t][1], sent[t][2]) for t in times], zone)))
    d = scale * 0.001
    tolerance = 0.01  # the program's chain agrees with PROJ to a centimetre

    # Fixes: the position of the sentence before the press, their number,
    # tack and time; labels at d = scale x 0.001.
    fix_at = {}
    for tack, number, before, after in presses:
        match = [f for f in fixes if f["semantics"].get(FIXNO) == str(number) and f["semantics"].get(TACK) == tack]
        check(len(match) == 1, "fix %s %d: %d objects" % (tack, number, len(match)))
        f = match[0]
        t = seconds_of(f["semantics"][TIME])
        check(before <= t <= after, "fix %s %d at %d, pressed between %d and %d" % (tack, number, t, before, after))
        check(near(f["points"][0], exact[t], tolerance),
              "fix %s %d at %s, PROJ gives %s" % (tack, number, f["points"][0], exact[t]))
        x, y = f["points"][0]
        fix_at[(tack, number)] = (x, y)
        number_labels = [l for l in labels if l["text"] == str(number) and near(l["points"][0], (x + d, y + d), 1e-6)]
        check(len(number_labels) == 1 and near(number_labels[0]["points"][1], (x + d, y + 3 * d), 1e-6),
              "label of fix %s %d" % (tack, number))
        if number == 1:
            tack_labels = [l for l in labels if l["text"] == tack]
            check(len(tack_labels) == 1 and near(tack_labels[0]["points"][0], (x - d, y - d), 1e-6)
                  and near(tack_labels[0]["points"][1], (x - d, y - 3 * d), 1e-6), "tack label " + tack)

    # Lines only between fixes of one tack: 1 to 2 and 2 to 3.
    expected_lines = [(fix_at[("г-1", 1)], fix_at[("г-1", 2)]), (fix_at[("г-1", 2)], fix_at[("г-1", 3)])]
    for a, b in expected_lines:
        match = [l for l in lines if near(l["points"][0], a, 1e-6) and near(l["points"][1], b, 1e-6)
                 and l["semantics"].get(TACK) == "г-1" and len(l["points"]) == 2]
        check(len(match) == 1, "line %s -> %s" % (a, b))

    # Track points: each a position that came, once, at PROJ's position, and
    # none while recording was stopped.
    track_times = [seconds_of(p["semantics"][TIME]) for p in track]
    check(len(track_times) == len(set(track_times)), "a position written twice as a track point")
    check(len(track) >= 15, "only %d track points" % len(track))
    stopped_at, restarted_at = pause
    for p, t in zip(track, track_times):
        check(t in exact, "track point at %d: no sentence then" % t)
        check(near(p["points"][0], exact[t], tolerance), "track point %d at %s, PROJ gives %s" % (t, p["points"][0], exact[t]))
        check(not (stopped_at < t < restarted_at), "track point at %d while recording was stopped" % t)
    return len(track)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--log", required=True, help="receiver log to play")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--silence", default="25-29")
    parser.add_argument("--keep", help="copy the map here")
    args = parser.parse_args()

    def test():
        with tempfile.TemporaryDirectory() as work:
            map_path, scale, zone, sent, presses, pause = survey(args, work)
            points = verify(map_path, scale, zone, sent, presses, pause, args)
            if args.keep:
                subprocess.run(["cp", map_path, args.keep], check=True)
        return "survey end to end: 4 fixes, 6 labels, 2 lines, %d track points as PROJ places them" % points

    a11y.run(test, seconds=240)


if __name__ == "__main__":
    main()
