#!/usr/bin/python3
"""End-to-end survey through the real program, driven from outside as a
surveyor drives it, through the accessibility interface (AT-SPI).

A receiver log with an echo sounder's DPT sentences is played on a pseudo
terminal as COM1 (lotvel-replay) into `lotvel MAP`, a plan framed around the
track. Through the windows: the port is chosen, the transducer's draft typed,
recording started, three fixes recorded, a fix refused while the receiver is
silent, the tack finished, recording started again, a fix on the next tack,
then the program is killed (SIGKILL). The map file is then read with GDAL
(ogr2ogr) and checked against PROJ's positions (cs2cs) for the sentences that
were sent, the depths against the DPT sentences sent just before each
position, the soundings against their spacing; `lotvel-map export` gives the
depth column, and the raw record beside the map holds the lines sent, in
order, each behind its tag block.

    /usr/bin/python3 survey_e2e.py --bin DIR --log LOG [--seconds 60] [--silence 25-29]

lotvel_a11y gives the program a display and buses of its own. The log's first SECONDS seconds are played, less the seconds of SILENCE
(counted from the first sentence), which the receiver does not send.
"""
import argparse
import functools
import json
import math
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

import lotvel_a11y as a11y
from lotvel_a11y import check, wait_for

FIX_POINT, TRACK_POINT, LABEL, LINE, SOUNDING = 11200000, 12120000, 93150000, 13210000, 22100000
FIXNO, TACK, TIME, DEPTH, DRAFT = "100", "101", "102", "4", "108"
# Typed on the form; the sample's DPT carries the transducer's depth itself
# (offset 0.4 m), so this draft must not be added to it.
TYPED_DRAFT = "0,7"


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


def degrees(field, degree_digits, hemisphere="N"):
    """A GGA position field with every decimal the receiver sent, negative
    south and west."""
    value = int(field[:degree_digits]) + float(field[degree_digits:]) / 60.0
    return -value if hemisphere in ("S", "W") else value


def time_of(line):
    """Seconds of the day of a sentence's time field, or None."""
    fields = line.split(",")
    t = fields[1] if len(fields) > 1 else ""
    if len(t) < 6 or not t[:6].isdigit():
        return None
    return int(t[0:2]) * 3600 + int(t[2:4]) * 60 + int(t[4:6])


def cut_log(source, target, seconds, silence):
    """The first `seconds` of a log less the seconds in `silence` (from, to),
    both counted from its first sentence. A sentence without a time (the
    sounder's) goes with the timed sentence after it."""
    lines, first, untimed = [], None, []
    with open(source, encoding="ascii", errors="replace") as f:
        for line in f:
            line = line.strip()
            if not line.startswith("$"):
                continue
            t = time_of(line)
            if t is None:
                untimed.append(line)
                continue
            first = t if first is None else first
            if t - first >= seconds:
                break
            held, untimed = untimed, []
            if silence[0] <= t - first <= silence[1]:
                continue
            lines += held + [line]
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
            out[time_of(line)] = (fields[1], degrees(fields[2], 2, fields[3]), degrees(fields[4], 3, fields[5]))
    return out


def raw_lines(raw):
    """The raw record's lines: (receive time in seconds, port, sentence)."""
    out = []
    with open(raw, encoding="ascii") as f:
        for line in f:
            tag, sentence = line.rstrip("\r\n")[1:].split("\\", 1)
            fields = dict(item.split(":", 1) for item in tag.split("*")[0].split(","))
            out.append((float(fields["c"]), fields["s"], sentence))
    return out


def depths(raw):
    """The depth below the surface each GGA of the raw record goes with, by
    the receive times the record holds: {seconds of the day: (depth, offset,
    age in seconds)} from the last DPT received before it (offset >= 0: the
    offset added, the draft typed is not)."""
    out, last = {}, None
    for at, _, sentence in raw_lines(raw):
        if sentence[3:7] == "DPT,":
            fields = sentence.split("*")[0].split(",")
            last = (float(fields[1]) + float(fields[2]), float(fields[2]), at)
        elif sentence[3:7] == "GGA," and last is not None:
            out[time_of(sentence)] = (last[0], last[1], at - last[2])
    return out


def zone_and_frame(sent):
    """The Gauss-Krueger zone of the track and a frame 200 m around it."""
    lon = sum(p[2] for p in sent.values()) / len(sent)
    zone = int((lon % 360) // 6) + 1
    xy = proj_positions([(p[1], p[2]) for p in sent.values()], zone)
    xs, ys = [p[0] for p in xy], [p[1] for p in xy]
    frame = "%d,%d,%d,%d" % (min(xs) - 200, min(ys) - 200, max(xs) + 200, max(ys) + 200)
    return zone, frame


def proj_positions(points, zone):
    """WGS-84 degrees to SK-42 Gauss-Krueger (X north, Y east with the zone
    in front), by PROJ's cs2cs: independent of the program's own chain."""
    meridian = 6 * zone - 3
    crs = GK.format(lon0=meridian - 360 if meridian > 180 else meridian, x0=zone * 1000000 + 500000).split()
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
            lotvel.choose(survey.form, "Порт приёмника", "COM1")
            gps = lotvel.find(survey.form, "radio button", "GPS")
            wait_for("the GPS indicator", lambda: a11y.checked(gps), 15)
            wait_for("a position", survey.receiver_time, 15)
            box = lotvel.type(survey.form, "Осадка датчика, м", TYPED_DRAFT)
            box.grab_focus()
            lotvel.keyboard(lotvel._window_of(box))
            lotvel.key("Return")
            wait_for("the draft taken", lambda: survey.box("Осадка датчика, м") == "0.70", 5)
            wait_for("a depth on the form", lambda: a11y.text(lotvel.described(survey.form, "Глубина")).endswith(" с"), 5)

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
    return map_path, scale, zone, sent, presses, (stopped_at, restarted_at), log


def verify(map_path, scale, zone, sent, presses, pause, args, log):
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
    check(set(by_code) == {FIX_POINT, LABEL, LINE, TRACK_POINT, SOUNDING}, "other codes: %s" % sorted(by_code))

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

    lines, raw = verify_raw_record(map_path, log)
    soundings = verify_depths(objects, by_code, raw, scale, pause)
    verify_export(map_path, args, track)
    rebuilt = verify_rebuilt_soundings(raw, zone, scale, args)
    return len(track), soundings, lines, rebuilt


def check_depth(t, got, want, age, sentence):
    """A point's (depth, draft) at `t` against `want`, from a depth sentence
    received `age` seconds before its position: that depth within 1.5 s, none
    after. The program pairs by the receive times the raw record holds, to
    the millisecond."""
    if round(age, 3) <= 1.5:
        check(got == want, "point at %d: depth, draft %s; the %s %.3f s before it gives %s" % (t, got, sentence, age, want))
    else:
        check(got == (None, None), "point at %d: depth, draft %s; the last %s came %.3f s before" % (t, got, sentence, age))


def verify_depths(objects, by_code, raw, scale, pause):
    """Each track point and fix carries the depth of the DPT received within
    1.5 s before its position (the raw record's receive times), its offset
    added as the draft, or no depth at all; soundings at each fix and along
    the track once the vessel is 3 mm of the map from the last one."""
    expected = depths(raw)
    points = [o for o in objects if o["code"] in (TRACK_POINT, FIX_POINT)]
    with_depth = 0
    for p in points:
        t = seconds_of(p["semantics"][TIME])
        got = (p["semantics"].get(DEPTH), p["semantics"].get(DRAFT))
        depth, offset, age = expected.get(t, (None, None, 99.0))
        want = ("%.2f" % depth, "%.2f" % offset) if depth is not None else (None, None)
        check_depth(t, got, want, age, "DPT")
        with_depth += got[0] is not None
    check(with_depth >= len(points) - 3, "only %d of %d points with a depth" % (with_depth, len(points)))
    soundings = by_code.get(SOUNDING, [])
    spacing = scale * 0.003
    # Each fix has a sounding of its own where it was taken, with its depth
    # (a depth that came with its position may lie there too, along the track).
    fixes = [o for o in points if o["code"] == FIX_POINT and DEPTH in o["semantics"]]
    at_fixes = []
    for f in fixes:
        mine = [s for s in soundings if s["points"][0] == f["points"][0]
                and s["semantics"].get(DEPTH) == f["semantics"][DEPTH]]
        check(len(mine) >= 1, "the fix at %s has no sounding of its depth %s" % (f["points"][0], f["semantics"][DEPTH]))
        at_fixes.append(mine[0])
    # Along the track each depth lies where the vessel was when it came:
    # between the track points around its time, as far along as its time.
    track = sorted(((seconds_of(o["semantics"][TIME]) + float(o["semantics"][TIME][19:22] or 0), o["points"][0])
                    for o in points if o["code"] == TRACK_POINT))
    along = [s for s in soundings if s not in at_fixes]
    placed = 0
    for s in along:
        ts = seconds_of(s["semantics"][TIME]) + float(s["semantics"][TIME][19:22] or 0)
        around = [(a, b) for a, b in zip(track, track[1:]) if a[0] <= ts <= b[0] and b[0] - a[0] <= 2.0]
        if not around:
            continue  # before the first track point of a run: placed from a position before the start
        (ta, pa), (tb, pb) = around[0]
        f = 0.0 if tb == ta else (ts - ta) / (tb - ta)
        want = (pa[0] + f * (pb[0] - pa[0]), pa[1] + f * (pb[1] - pa[1]))
        check(near(s["points"][0], want, 0.05), "sounding at %.2f s lies at %s, the track there at %s"
              % (ts, s["points"][0], want))
        placed += 1
    check(placed >= len(along) - 2, "only %d of %d soundings along the track between its points" % (placed, len(along)))
    # In the order written, those along the track the spacing apart, but
    # across the new start after the pause.
    for a, b in zip(along, along[1:]):
        ta, tb = seconds_of(a["semantics"][TIME]), seconds_of(b["semantics"][TIME])
        if ta <= pause[0] and tb >= pause[1]:
            continue
        d = math.hypot(a["points"][0][0] - b["points"][0][0], a["points"][0][1] - b["points"][0][1])
        check(d >= spacing, "soundings at %d and %d only %.2f m apart" % (ta, tb, d))
    check(len(soundings) >= 4 + 3, "only %d soundings" % len(soundings))
    return len(soundings)


def verify_export(map_path, args, track):
    """`lotvel-map export --format csv` has a `depth` column: the track
    points' depths as the map holds them, empty where a point has none."""
    csv = os.path.join(os.path.dirname(map_path), "track.csv")
    subprocess.run([os.path.join(args.bin, "lotvel-map"), "export", map_path, csv, "--format", "csv",
                    "--codes", str(TRACK_POINT)], capture_output=True, check=True)
    with open(csv, encoding="utf-8") as f:
        out = f.read().splitlines()
    header = out[0].split(",")
    check("depth" in header, "no depth column in %s" % header)
    column = header.index("depth")
    values = [row.split(",")[column] for row in out[1:]]
    check(all(re.fullmatch(r"\d+(\.\d+)?", v) or not v for v in values), "depth column: %s" % values)
    # A number column: 6.30 goes out as 6.3.
    number = lambda v: round(float(v), 2) if v else -1.0
    check(sorted(map(number, values)) == sorted(number(p["semantics"].get(DEPTH, "")) for p in track),
          "the depth column is not the track points' depths: %s" % values)


def verify_raw_record(map_path, log):
    """The raw record beside the map: the lines sent, in order and without a
    gap, from the first the program heard, each behind a tag block with its
    receive time and COM1."""
    folder = os.path.dirname(map_path)
    records = [n for n in os.listdir(folder) if re.fullmatch(r"survey\.\d{4}-\d\d-\d\d\.nmea", n)]
    check(len(records) == 1, "raw records: %s" % records)
    with open(log, encoding="ascii") as f:
        sent = [line.strip() for line in f if line.strip()]
    got, last_time = [], 0.0
    with open(os.path.join(folder, records[0]), encoding="ascii", newline="") as f:
        for line in f:
            check(line.endswith("\r\n"), "a raw line without CR LF: %r" % line)
            m = re.fullmatch(r"\\c:(\d+\.\d{3}),s:COM1\*([0-9A-F]{2})\\(.*)\r\n", line)
            check(m is not None, "a raw line without its tag block: %r" % line)
            body = "c:%s,s:COM1" % m.group(1)
            check(int(m.group(2), 16) == functools.reduce(lambda a, c: a ^ ord(c), body, 0), "tag checksum: %r" % line)
            check(float(m.group(1)) >= last_time, "receive times go back: %r" % line)
            last_time = float(m.group(1))
            got.append(m.group(3))
    check(len(got) > 60, "the raw record holds only %d lines" % len(got))
    raw = os.path.join(folder, records[0])
    # The first line heard may be the end of one sent before the port opened.
    check(any(sent[i].endswith(got[0]) and sent[i + 1:i + len(got)] == got[1:] for i in range(len(sent))),
          "the raw record is not the lines sent, in order")
    return len(got), raw


def verify_rebuilt_soundings(raw, zone, scale, args):
    """lotvel-map soundings on the raw record (latency 0, every depth): each
    depth at the position interpolated by hand between the positions around
    its receive time (lotvel-nmea's plane coordinates), to a millimetre; none
    across more than 2 s or outside the positions."""
    folder = os.path.dirname(raw)
    positions, soundings = [], []  # (ms, GGA sentence), (ms, depth)
    with open(raw, encoding="ascii") as f:
        for line in f:
            tag, sentence = line.rstrip("\r\n")[1:].split("\\", 1)
            seconds = tag.split(",")[0][2:]
            ms = int(seconds.split(".")[0]) * 1000 + int(seconds.split(".")[1])
            if sentence[3:7] == "GGA,":
                positions.append((ms, sentence))
            elif sentence[3:7] == "DPT,":
                fields = sentence.split("*")[0].split(",")
                soundings.append((ms, float(fields[1]) + float(fields[2])))
    gga = os.path.join(folder, "positions.nmea")
    with open(gga, "w", encoding="ascii") as f:
        f.write("".join(p[1] + "\r\n" for p in positions))
    plane = {}
    for row in subprocess.run([os.path.join(args.bin, "lotvel-nmea"), gga], capture_output=True, text=True,
                              check=True).stdout.splitlines():
        fields = row.split("\t")
        plane[fields[0]] = (float(fields[3]), float(fields[4]))
    xy = [(ms, plane[s.split(",")[1]]) for ms, s in positions]

    expected = []
    for ms, depth in soundings:
        before = [p for p in xy if p[0] < ms]
        after = [p for p in xy if p[0] >= ms]
        if after and after[0][0] == ms:
            # Exactly at a position (lines of one chunk share their time):
            # the first position of that time.
            before = after[:1]
        if not before or not after or after[0][0] - before[-1][0] > 2000:
            continue
        (ta, a), (tb, b) = before[-1], after[0]
        f = 0.0 if tb == ta else (ms - ta) / (tb - ta)
        expected.append(((a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1])), "%.2f" % depth, (ms, ta, tb)))

    site = os.path.join(folder, "rebuilt.sit")
    subprocess.run([os.path.join(args.bin, "lotvel-map"), "create-site", site,
                    os.path.join(args.bin, "plan501.rsc"), "--zone", str(zone), "--scale", str(scale)],
                   check=True, capture_output=True)
    subprocess.run([os.path.join(args.bin, "lotvel-map"), "soundings", raw, site, "--every", "0"],
                   check=True, capture_output=True)
    got = [(o["points"][0], o["semantics"].get(DEPTH)) for o in read_map(site) if o["code"] == SOUNDING]
    if len(got) != len(expected):
        shutil.copy(raw, "/tmp/survey_e2e_raw.nmea")
    check(len(got) == len(expected) and len(got) > 30,
          "%d soundings rebuilt, %d depths placed by hand: %s" % (len(got), len(expected), [
              (e[2], e[1]) for e in expected if not any(near(p, e[0], 0.001) for p, _ in got)]))
    for (p, depth), (q, want, times) in zip(got, expected):
        check(near(p, q, 0.001) and depth == want,
              "rebuilt sounding %s %s, by hand %s %s (depth at %d ms between positions at %d and %d)"
              % ((p, depth, q, want) + times))
    return len(got)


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
            map_path, scale, zone, sent, presses, pause, log = survey(args, work)
            points, soundings, lines, rebuilt = verify(map_path, scale, zone, sent, presses, pause, args, log)
            if args.keep:
                subprocess.run(["cp", map_path, args.keep], check=True)
        return ("survey end to end: 4 fixes, 6 labels, 2 lines, %d track points as PROJ places them, "
                "with their depths; %d soundings; %d lines in the raw record, %d soundings rebuilt from it"
                % (points, soundings, lines, rebuilt))

    a11y.run(test, seconds=240)


if __name__ == "__main__":
    main()
