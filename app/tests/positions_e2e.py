#!/usr/bin/python3
"""Positions and depths exactly as the instruments gave them, end to end
through the windows.

A generated RTK receiver (five decimals of the minutes, fix quality 4, RMC
with the date) and an echo sounder (DBT five times a second) on one port:
the vessel runs east across 42 E, the edge of Gauss-Krueger zone 7, on a
zone-7 user map whose frame runs past it. Each GGA comes 0 to 150 ms late at
random; the sounder loses the bottom for two seconds (DBT without a depth);
a GGA without its checksum (a position 20 km away) and a DBT cut short
("$SDDBT,2") come among them. lotvel-replay plays it as COM1 at the pace of
its tags; through the windows the port is chosen, the draft typed, recording
started before the first fix and finished after the last one.

Then, against outside oracles:
- every position sent is a track point, in zone 7 within 1 cm of PROJ
  (cs2cs on the sentence's fields, every decimal);
- the points while the bottom was lost carry no depth, every other one the
  DBT received within 1.5 s before it (the raw record's times) plus the draft;
- the bad GGA and the cut DBT leave no trace;
- the raw record rebuilt twice onto a fresh map (lotvel-map soundings) adds
  nothing the second time, its soundings carry the receiver's date and time,
  and they are the soundings recorded live: positions within 1 mm, depths
  equal.

    /usr/bin/python3 positions_e2e.py --bin DIR [--seconds 60]
"""
import argparse
import functools
import math
import os
import random
import re
import subprocess
import tempfile
import time

import lotvel_a11y as a11y
from lotvel_a11y import check, wait_for
from survey_e2e import (DEPTH, DRAFT, SOUNDING, TIME, TRACK_POINT, GK, SurveyForm, raw_lines, read_map, seconds_of,
                        time_of)

ZONE = 7
TYPED_DRAFT, DRAFT_TEXT = "0,3", "0.30"
LEAD_IN = 15         # seconds of the receiver without a fix before the survey
LOST = (40.1, 42.0)  # the sounder has no bottom from, until
BAD_GGA_AT, CUT_DBT_AT = 20.5, 25.3


def checksum(body):
    return "%02X" % functools.reduce(lambda a, c: a ^ ord(c), body, 0)


def sentence(body, with_checksum=True):
    return "$%s*%s" % (body, checksum(body)) if with_checksum else "$" + body


def tagged(at, port, text):
    tag = "c:%.3f,s:%s" % (at, port)
    return "\\%s*%s\\%s\r\n" % (tag, checksum(tag), text)


def field(degrees, degree_digits, letters):
    """A GGA position field with five decimals of the minutes, and its
    hemisphere letter."""
    letter = letters[0] if degrees >= 0 else letters[1]
    degrees = abs(degrees)
    whole = int(degrees)
    minutes = round((degrees - whole) * 60, 5)
    if minutes >= 60:
        whole, minutes = whole + 1, minutes - 60
    return "%0*d%08.5f" % (degree_digits, whole, minutes), letter


def seabed(t):
    return 12.0 + 1.5 * math.sin(t / 9.0)


def generate(seconds, target):
    """The record played, and what it says: {second: (time field, latitude
    field, longitude field)} of the valid GGA sentences, with the receiver's
    date."""
    rng = random.Random(7)
    base = time.time() - 3600  # the tags set the pace, not the date
    start = time.gmtime(base)
    day = time.strftime("%d%m%y", start)
    origin = (55.5 + 0.0002, 41.99880)
    lines, gga = [], {}
    for s in range(LEAD_IN + seconds):
        at = base + s
        clock = time.gmtime(base + s)
        hms = time.strftime("%H%M%S", clock) + ".00"
        late = rng.uniform(0.0, 0.150)
        if s < LEAD_IN:
            lines.append((at + late, sentence("GPGGA,%s,,,,,0,04,99.9,,M,,M,," % hms)))
        else:
            t = s - LEAD_IN
            lat = origin[0] + 0.000004 * t
            lon = origin[1] + 0.0000400 * t  # 2.5 m/s east at 55.5 N
            (la, ns), (lo, ew) = field(lat, 2, "NS"), field(lon, 3, "EW")
            rmc = "GPRMC,%s,A,%s,%s,%s,%s,4.86,89.5,%s,,,D" % (hms, la, ns, lo, ew, day)
            lines.append((at + late - 0.005, sentence(rmc)))
            lines.append((at + late, sentence("GPGGA,%s,%s,%s,%s,%s,4,14,0.6,3.2,M,10.4,M,1.0,0001" % (
                hms, la, ns, lo, ew))))
            gga[s] = (hms, la, ns, lo, ew)
        for k in range(5):
            when = s + k / 5.0 + 0.1
            if s < LEAD_IN:
                continue
            if LOST[0] <= when - LEAD_IN < LOST[1]:
                body = "SDDBT,,f,,M,,F"
            else:
                d = seabed(when)
                body = "SDDBT,%.1f,f,%.2f,M,%.1f,F" % (d / 0.3048, d, d / 1.8288)
            text = sentence(body)
            if abs(when - LEAD_IN - CUT_DBT_AT) < 0.05:
                text = "$SDDBT,2"  # cut short: no checksum, no rest
            lines.append((base + when, text))
    # A GGA without a checksum, 20 km north, between two seconds.
    bad = LEAD_IN + BAD_GGA_AT
    la, ns = field(55.5 + 0.18, 2, "NS")
    lo, ew = field(42.0, 3, "EW")
    hms = time.strftime("%H%M%S", time.gmtime(base + bad)) + ".50"
    lines.append((base + bad, sentence("GPGGA,%s,%s,%s,%s,%s,4,14,0.6,3.2,M,10.4,M,1.0,0001" % (hms, la, ns, lo, ew),
                                       with_checksum=False)))
    lines.sort(key=lambda line: line[0])
    with open(target, "w", encoding="ascii", newline="") as f:
        f.write("".join(tagged(at, "COM1", text) for at, text in lines))
    return gga, time.strftime("%Y-%m-%d", start)


def degrees(text, letter, degree_digits):
    """A position field with every decimal, signed by its hemisphere."""
    value = int(text[:degree_digits]) + float(text[degree_digits:]) / 60.0
    return -value if letter in "SW" else value


def proj(points):
    """(latitude, longitude) to zone 7's X and Y by PROJ's cs2cs."""
    crs = GK.format(lon0=6 * ZONE - 3, x0=ZONE * 1000000 + 500000).split()
    text = "".join("%.12f %.12f\n" % (lon, lat) for lat, lon in points)
    out = subprocess.run(["cs2cs", "-f", "%.4f", "+proj=longlat", "+datum=WGS84", "+to"] + crs,
                         input=text, capture_output=True, text=True, check=True).stdout
    return [(float(line.split()[1]), float(line.split()[0])) for line in out.splitlines()]


def make_map(bin_dir, path, expected, env):
    xs = [p[0] for p in expected.values()]
    ys = [p[1] for p in expected.values()]
    frame = "%d,%d,%d,%d" % (min(xs) - 300, min(ys) - 300, max(xs) + 300, max(ys) + 300)
    subprocess.run([os.path.join(bin_dir, "lotvel-map"), "create-site", path, os.path.join(bin_dir, "plan501.rsc"),
                    "--zone", str(ZONE), "--scale", "2000", "--frame", frame],
                   check=True, env=env, stdout=subprocess.DEVNULL)


def survey(args, work, record, gga):
    config, env = a11y.config_home(work)
    points = {s: (degrees(v[1], v[2], 2), degrees(v[3], v[4], 3)) for s, v in gga.items()}
    expected = dict(zip(points, proj(list(points.values()))))
    check(any(lon > 42.0 for _, lon in points.values()) and any(lon < 42.0 for _, lon in points.values()),
          "the track does not cross 42 E")
    map_path = os.path.join(work, "survey.sit")
    make_map(args.bin, map_path, expected, env)
    replay = subprocess.Popen([os.path.join(args.bin, "lotvel-replay"), record], stdout=subprocess.PIPE, env=env)
    try:
        check(replay.stdout.readline().startswith(b"COM1\t"), "lotvel-replay did not start")
        with a11y.Lotvel(args.bin, map_path, env={"XDG_CONFIG_HOME": config}) as lotvel:
            form = SurveyForm(lotvel)
            lotvel.choose(form.form, "Порт приёмника", "COM1")
            box = lotvel.type(form.form, "Осадка датчика, м", TYPED_DRAFT)
            box.grab_focus()
            lotvel.keyboard(lotvel._window_of(box))
            lotvel.key("Return")
            wait_for("the draft taken", lambda: form.box("Осадка датчика, м") == DRAFT_TEXT, 5)
            # Recording runs before the first fix comes, so that it and the
            # rebuild of the record start from the same position.
            form.press("Начать")
            wait_for("recording", lambda: form.enabled("Оперативка"), 5)
            status = a11y.text(lotvel.described(form.form, "Приёмник"))
            check(status == "" or "Нет решения" in status, "a position came before the recording started: " + status)
            recording = lotvel.described(form.form, "Запись")
            wait_for("every position recorded", lambda: "точек пути: %d" % len(gga) in a11y.text(recording),
                     args.seconds + LEAD_IN + 30)
            form.press("Закончить")
            wait_for("the next tack", lambda: form.box("№ галса") == "г-2", 5)
    finally:
        replay.terminate()
        replay.wait()
    return map_path, expected, env


def expected_depths(raw):
    """Each GGA's depth by the raw record's receive times: the last depth
    sentence received before it, if within 1.5 s and with a depth, plus the
    draft; None otherwise."""
    out, last = {}, None
    for at, _, text in raw:
        if text[3:7] == "DBT,":
            if not re.fullmatch(r"\$SDDBT,[^*]*\*[0-9A-F]{2}", text):
                continue  # no checksum: never read
            metres = text.split(",")[3]
            last = (round(float(metres) * 100) if metres else None, at)
        elif text[3:7] == "GGA," and "*" in text and text.split(",")[6] != "0":
            depth = None
            if last is not None and last[0] is not None and at - last[1] <= 1.5:
                depth = "%d.%02d" % divmod(last[0] + round(float(DRAFT_TEXT) * 100), 100)
            out[time_of(text)] = depth
    return out


def soundings(path):
    return sorted(((o["points"][0], o["semantics"][DEPTH], o["semantics"].get(TIME, "")) for o in read_map(path)
                   if o["code"] == SOUNDING), key=lambda s: s[2])


def verify(args, work, map_path, expected, env, gga, day):
    objects = read_map(map_path)
    track = {seconds_of(o["semantics"][TIME]): o for o in objects if o["code"] == TRACK_POINT}
    seconds = {int(v[0][0:2]) * 3600 + int(v[0][2:4]) * 60 + int(v[0][4:6]): s for s, v in gga.items()}
    check(sorted(track) == sorted(seconds), "track points at %d receiver seconds of %d sent: missing %s" % (
        len(track), len(seconds), sorted(set(seconds) - set(track))[:10]))
    worst = 0.0
    east = 0
    for t, point in track.items():
        want = expected[seconds[t]]
        got = point["points"][0]
        worst = max(worst, math.hypot(got[0] - want[0], got[1] - want[1]))
        check(int(got[1] // 1e6) == ZONE, "a point in zone %d: %s" % (got[1] // 1e6, got))
        east += gga[seconds[t]][3] > "04200"
    check(worst <= 0.01, "track points up to %.1f mm from PROJ" % (worst * 1000))
    check(east >= 10, "only %d points east of 42 E" % east)

    # Nothing of the bad GGA (20 km north) nor of the cut DBT (2 m).
    xs = [p["points"][0][0] for p in objects if p["points"]]
    check(max(xs) - min(xs) < 1000, "an object lies %.0f m from the track" % (max(xs) - min(xs)))
    check(all(o["semantics"].get(DEPTH) not in ("2.00", "2.30") for o in objects), "the cut DBT left a depth")

    folder = os.path.dirname(map_path)
    records = [n for n in os.listdir(folder) if re.fullmatch(r"survey\.\d{4}-\d\d-\d\d\.nmea", n)]
    check(len(records) == 1, "raw records: %s" % records)
    record = os.path.join(folder, records[0])
    depths = expected_depths(raw_lines(record))
    lost = 0
    for t, point in track.items():
        got = point["semantics"].get(DEPTH)
        check(got == depths.get(t), "the point at %d has depth %s, not %s" % (t, got, depths.get(t)))
        if got is not None:
            check(point["semantics"].get(DRAFT) == DRAFT_TEXT, "the point at %d has no draft" % t)
        lost += depths.get(t) is None
    check(1 <= lost <= 4, "%d points without a depth" % lost)

    # The rebuild, twice, onto a fresh map of the same zone and scale.
    fresh = os.path.join(work, "rebuilt.sit")
    make_map(args.bin, fresh, expected, env)
    runs = []
    for _ in range(2):
        out = subprocess.run([os.path.join(args.bin, "lotvel-map"), "soundings", record, fresh, "--draft", DRAFT_TEXT],
                             capture_output=True, text=True, env=env)
        check(out.returncode == 0, "soundings: %s" % out.stderr)
        runs.append(out.stdout)
    written = [int(re.search(r"written (\d+) soundings", r).group(1)) for r in runs]
    check(written[0] == written[1] and "replaced, made before from the same records: %d" % written[0] in runs[1],
          "the second rebuild: %s" % runs[1])
    rebuilt = soundings(fresh)
    check(len(rebuilt) == written[0], "%d soundings on the map after two rebuilds of %d" % (len(rebuilt), written[0]))
    first, last = min(track), max(track)
    for _, _, utc in rebuilt:
        check(utc.startswith(day) and first <= seconds_of(utc) <= last + 1,
              "a rebuilt sounding at %s, the receiver's day %s" % (utc, day))

    live = soundings(map_path)
    check(len(live) == len(rebuilt) > 10, "%d soundings live, %d rebuilt" % (len(live), len(rebuilt)))
    for (a, da, ta), (b, db, tb) in zip(live, rebuilt):
        check(math.hypot(a[0] - b[0], a[1] - b[1]) <= 0.001 and da == db and ta == tb,
              "live %s %s %s, rebuilt %s %s %s" % (a, da, ta, b, db, tb))
    return len(track), worst, len(live)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--seconds", type=int, default=60)
    args = parser.parse_args()

    def test():
        with tempfile.TemporaryDirectory() as work:
            record = os.path.join(work, "rtk-and-sounder.nmea")
            gga, day = generate(args.seconds, record)
            map_path, expected, env = survey(args, work, record, gga)
            points, worst, count = verify(args, work, map_path, expected, env, gga, day)
        return ("RTK receiver and sounder on COM1 across 42 E on a zone-7 map: %d track points, worst %.1f mm from "
                "PROJ; %d soundings live, the same rebuilt twice from the raw record" % (points, worst * 1000, count))

    a11y.run(test, seconds=240)


if __name__ == "__main__":
    main()
