#!/usr/bin/python3
"""Planned lines and the helmsman's display through the real program, driven
from outside through the accessibility interface (AT-SPI).

A plan map in zone 7 holds a concave area (an L). Through the windows the
plan form lays lines over it («Лотвел» → «План галсов...», the area object by
its key, azimuth 30°, spacing 40 m). A generated receiver log, played on a
pseudo terminal as COM1, runs the longest line of the plan: still before its
start, then at 2 m/s 3.0 m to its right, across it to 4.0 m to its left, then
stopped, then silent. The line is chosen in the survey form's «Галс» box, the
display «Рулевой» opened with F9 and its values read as a screen reader reads
them; the tack is recorded from the still start to the stop. Afterwards the
map is read with GDAL (ogr2ogr): the form's plan is the plan `lotvel-map
plan-lines` lays (whose clipping its own tests check against GEOS), every
line at the azimuth, a whole number of spacings apart and inside the area to
a millimetre; the line run carries the coverage its track points give, and is
«пройден» at the coverage the form asks for by default, «частично» below.

    /usr/bin/python3 helm_e2e.py --bin DIR

The positions are made from plane points by PROJ (cs2cs), independent of the
program's own chain.
"""
import argparse
import json
import math
import os
import shutil
import subprocess
import tempfile

import lotvel_a11y as a11y
from lotvel_a11y import check, wait_for
from survey_e2e import SurveyForm

PLAN_LINE, TRACK_POINT = 13220000, 12120000
AZIMUTH, SPACING = 30.0, 40.0
GK7 = ("+proj=tmerc +lat_0=0 +lon_0=39 +k=1 +x_0=7500000 +y_0=0 +ellps=krass "
       "+towgs84=23.92,-141.27,-80.9,0,0.35,0.82,-0.12 +units=m")
# The L (X north, Y east): a concave outline, so some offsets give two pieces.
AREA = [(6151000, 7401000), (6151700, 7401000), (6151700, 7401250), (6151250, 7401250),
        (6151250, 7401700), (6151000, 7401700)]
SPEED = 2.0          # metres a second
ENOUGH = 90.0        # «Пройден от покрытия, %» as the form offers it
LEAD = 50            # seconds still before the start while the windows are set up
RUN_IN = -30.0       # where the vessel waits, metres along the line
RIGHT, LEFT = 3.0, -4.0
PHASE_A = 60         # seconds at 3.0 m right
CROSSING = 5
PHASE_C = 35         # seconds at 4.0 m left
STOPPED = 15
T0 = 10 * 3600       # the log starts at 10:00:00


def run_tool(bin_dir, *arguments, env):
    return subprocess.run([os.path.join(bin_dir, "lotvel-map")] + list(arguments), check=True, env=env,
                          capture_output=True, text=True).stdout


def read_map(path):
    """The map's objects through GDAL: code, semantics, points (X north, Y east)."""
    out = subprocess.run(["ogr2ogr", "-f", "GeoJSON", "/vsistdout/", path, "objects"],
                         capture_output=True, text=True, check=True).stdout
    objects = []
    for feature in json.loads(out)["features"]:
        p, g = feature["properties"], feature["geometry"]
        coords = [] if g is None else ([g["coordinates"]] if g["type"] == "Point" else g["coordinates"])
        semantics = p.get("semantics") or {}
        if isinstance(semantics, str):
            semantics = json.loads(semantics)
        objects.append({"code": p["code"], "semantics": {str(k): str(v) for k, v in semantics.items()},
                        "points": [(c[1], c[0]) for c in coords]})
    return objects


def plan_lines(objects):
    return [o for o in objects if o["code"] == PLAN_LINE]


def unit(azimuth):
    a = math.radians(azimuth)
    return (math.cos(a), math.sin(a)), (-math.sin(a), math.cos(a))  # along, to the right


def at(start, azimuth, along, right):
    u, r = unit(azimuth)
    return (start[0] + u[0] * along + r[0] * right, start[1] + u[1] * along + r[1] * right)


def track():
    """The generated run: {second from T0: (along, right)}."""
    out = {}
    for s in range(LEAD):
        out[s] = (RUN_IN, RIGHT)
    along = RUN_IN
    for s in range(LEAD, LEAD + PHASE_A):
        out[s] = (along, RIGHT)
        along += SPEED
    for k in range(CROSSING):
        out[LEAD + PHASE_A + k] = (along, RIGHT + (LEFT - RIGHT) * (k + 1) / CROSSING)
        along += SPEED
    for s in range(LEAD + PHASE_A + CROSSING, LEAD + PHASE_A + CROSSING + PHASE_C):
        out[s] = (along, LEFT)
        along += SPEED
    along -= SPEED
    end = LEAD + PHASE_A + CROSSING + PHASE_C
    for s in range(end, end + STOPPED):
        out[s] = (along, LEFT)
    return out


def to_wgs84(points):
    text = "".join("%.6f %.6f\n" % (y, x) for x, y in points)
    out = subprocess.run(["cs2cs", "-f", "%.10f"] + GK7.split() + ["+to", "+proj=longlat", "+datum=WGS84"],
                         input=text, capture_output=True, text=True, check=True).stdout
    return [(float(line.split()[1]), float(line.split()[0])) for line in out.splitlines()]


def field(degrees, digits):
    whole = int(degrees)
    return "%0*d%011.8f" % (digits, whole, (degrees - whole) * 60)


def checksum(body):
    value = 0
    for c in body:
        value ^= ord(c)
    return "$%s*%02X" % (body, value)


def write_log(path, positions):
    with open(path, "w", encoding="ascii") as f:
        for s, (lat, lon) in sorted(positions.items()):
            t = T0 + s
            hms = "%02d%02d%02d.00" % (t // 3600, t // 60 % 60, t % 60)
            f.write(checksum("GPGGA,%s,%s,N,%s,E,1,09,0.9,12.0,M,10.6,M,," % (hms, field(lat, 2), field(lon, 3)))
                    + "\r\n")


def number(text, unit_text):
    check(text.endswith(unit_text), "«%s» is not in %s" % (text, unit_text))
    return float(text[:-len(unit_text)].strip())


# ---------------------------------------------------------------- the run

def run(args, work):
    config, env = a11y.config_home(work)
    bin_dir = args.bin
    map_path = os.path.join(work, "plan.map")
    run_tool(bin_dir, "create-plan", map_path, os.path.join(bin_dir, "plan501.rsc"), "--scale", "5000",
             "--frame", "6150800,7400800,6151900,7401900", env=env)
    wkt = "POLYGON((" + ",".join("%d %d" % (y, x) for x, y in AREA + AREA[:1]) + "))"
    with open(os.path.join(work, "area.csv"), "w", encoding="utf-8") as f:
        f.write('WKT,NAME\n"%s",Район\n' % wkt)
    run_tool(bin_dir, "import", os.path.join(work, "area.csv"), map_path, "--code", "31120000", "--local", "square",
             env=env)
    key = "1"

    # The plan lotvel-map lays with the same request, on a copy.
    reference = os.path.join(work, "reference.map")
    shutil.copyfile(map_path, reference)
    run_tool(bin_dir, "plan-lines", reference, "--object", key, "--azimuth", str(AZIMUTH), "--spacing",
             str(SPACING), env=env)
    expected = plan_lines(read_map(reference))
    check(len(expected) >= 10, "the reference plan has %d lines" % len(expected))
    line = max(expected, key=lambda o: math.dist(o["points"][0], o["points"][-1]))
    start, end = line["points"][0], line["points"][-1]
    length = math.dist(start, end)
    name = line["semantics"]["101"]
    check(length > RUN_IN + SPEED * (PHASE_A + CROSSING + PHASE_C) + 20, "line %s is %.0f m long" % (name, length))

    run = track()
    seconds = sorted(run)
    wgs = to_wgs84([at(start, AZIMUTH, *run[s]) for s in seconds])
    log = os.path.join(work, "run.nmea")
    write_log(log, dict(zip(seconds, wgs)))

    replay = subprocess.Popen([os.path.join(bin_dir, "lotvel-replay"), log, "--port", "COM1"],
                              stdout=subprocess.PIPE, env=env)
    readings = {}
    try:
        check(replay.stdout.readline().startswith(b"COM1\t"), "lotvel-replay did not start")
        with a11y.Lotvel(bin_dir, map_path, env={"XDG_CONFIG_HOME": config}) as lotvel:
            main = lotvel.main_window()
            # The plan by the form.
            lotvel.menu("Лотвел", "План галсов...")
            form = lotvel.window("План галсов")
            check(not a11y.unnamed(form), "unnamed controls in the plan form: %s" % a11y.unnamed(form))
            lotvel.act(lotvel.find(form, "radio button", "Площадной объект"))
            lotvel.type(form, "Ключ объекта", key)
            lotvel.type(form, "Азимут по сетке, °", "30")
            lotvel.type(form, "Расстояние между галсами, м", "40")
            said = wait_for("the preview", lambda: (lambda t: t if t.startswith("Галсов") else None)(
                a11y.text(lotvel.described(form, "Итог"))), 10)
            check(("Галсов: %d" % len(expected)) in said, "the form previews: " + said)
            lotvel.press(form, "OK")
            lotvel.gone(form)

            # The survey form: the port, the line.
            form4 = SurveyForm(lotvel)
            survey = form4.form
            lotvel.choose(survey, "Порт приёмника", "COM1")

            def receiver_time():
                t = form4.receiver_time()
                return None if t is None else t - T0

            wait_for("a position", receiver_time, 20)
            lotvel.pick(survey, "Галс", name)
            check(a11y.text(lotvel.find(survey, "text", "№ галса")) == name, "the tack is not named after the line")
            lotvel.key("F9", main)
            helm = lotvel.window("Рулевой")
            check(not a11y.unnamed(helm), "unnamed controls in «Рулевой»: %s" % a11y.unnamed(helm))
            values = {caption: lotvel.find(helm, "text", caption)
                      for caption in ("Отклонение", "Править", "Судно", "Осталось", "Скорость", "Курс истинный")}
            why = lotvel.described(helm, "Состояние")

            now = receiver_time()
            check(now is not None and now < LEAD - 3, "the windows were set up only at %s s of the log" % now)
            lotvel.press(survey, "Начать")

            def reading_at(second):
                """The display's values at one position: read between two equal receiver times."""
                try:
                    wait_for("receiver time %d" % second, lambda: (receiver_time() or 0) >= second, 120)
                except a11y.Failure:
                    raise a11y.Failure("no receiver time %d: the form says «%s», windows %s" % (
                        second, a11y.text(lotvel.described(survey, "Приёмник")),
                        [(w.get_role_name(), w.get_name()) for w in lotvel.windows()]))

                def steady():
                    before = receiver_time()
                    texts = {k: a11y.text(v) for k, v in values.items()}
                    return (before, texts) if receiver_time() == before else None
                return wait_for("a steady reading", steady, 5)

            for second in (LEAD + 20, LEAD + PHASE_A + CROSSING + 15, LEAD + PHASE_A + CROSSING + PHASE_C + 12):
                t, texts = reading_at(second)
                readings[t] = texts
            # Recorded up to the stop.
            lotvel.press(survey, "Закончить")
            # The log ends: stale.
            last = max(seconds)
            wait_for("the end of the log", lambda: (receiver_time() or 0) >= last, 30)
            stale = wait_for("the display to go stale", lambda: (lambda t: t if "устарели" in t else None)(
                a11y.text(why)), 10)
            stale_values = {k: a11y.text(v) for k, v in values.items()}
            lotvel.close(main)
            check(lotvel.wait_exit(20) == 0, "lotvel did not exit cleanly")
    finally:
        replay.terminate()
        replay.wait()
    return map_path, expected, line, length, run, readings, (stale, stale_values)


def verify(map_path, expected, line, length, run, readings, stale):
    # Each reading against the generator at its second.
    for t, texts in sorted(readings.items()):
        along, right = run[t]
        moving = run.get(t - 3, (None,))[0] != along
        offset = number(texts["Отклонение"], "м")
        check(abs(offset - abs(right)) <= 0.05, "at %d s the offset reads %s, generated %.2f" % (t, offset, right))
        side = "влево" if right > 0 else "вправо"  # the way to steer back
        check(texts["Править"] == side, "at %d s «Править» reads %s, expected %s" % (t, texts["Править"], side))
        boat = "справа от галса" if right > 0 else "слева от галса"  # where the vessel is
        check(texts["Судно"] == boat, "at %d s «Судно» reads %s, expected %s" % (t, texts["Судно"], boat))
        left = number(texts["Осталось"], "м")
        check(abs(left - (length - along)) <= 0.5, "at %d s %s left, generated %.2f" % (t, left, length - along))
        knots = number(texts["Скорость"], "уз")
        generated = SPEED * 3600 / 1852 if moving else 0.0
        check(abs(knots - generated) <= 0.1, "at %d s the speed reads %s, generated %.2f kn" % (t, knots, generated))
        if moving:
            course = number(texts["Курс истинный"], "°")
            check(abs((course - AZIMUTH + 180) % 360 - 180) <= 3,
                  "at %d s the course reads %s" % (t, texts["Курс истинный"]))
    why, values = stale
    check(all(v == "—" for v in values.values()), "stale values: %s (%s)" % (values, why))

    # The form's plan is lotvel-map's, line for line to a millimetre.
    objects = read_map(map_path)
    planned = plan_lines(objects)
    check(len(planned) == len(expected), "the form wrote %d lines, plan-lines %d" % (len(planned), len(expected)))
    u, r = unit(AZIMUTH)
    origin = planned[0]["points"][0]
    for got, want in zip(planned, expected):
        name = want["semantics"]["101"]
        check(got["semantics"]["101"] == name and got["semantics"]["110"] == want["semantics"]["110"],
              "line %s is %s in the form's plan" % (name, got["semantics"]["101"]))
        check(all(math.dist(a, b) <= 0.001 for a, b in zip(got["points"], want["points"])),
              "line %s: %s, plan-lines %s" % (name, got["points"], want["points"]))
        (x1, y1), (x2, y2) = got["points"][0], got["points"][-1]
        across = (x2 - x1) * r[0] + (y2 - y1) * r[1]
        check(abs(across) <= 0.001 and (x2 - x1) * u[0] + (y2 - y1) * u[1] > 0, "line %s off the azimuth" % name)
        offset = (x1 - origin[0]) * r[0] + (y1 - origin[1]) * r[1]
        steps = offset / SPACING
        check(abs(steps - round(steps)) * SPACING <= 0.001, "line %s is %.4f m across" % (name, offset))
        for p in got["points"]:
            check(inside(p, AREA, 0.001), "line %s leaves the area at %s" % (name, p))

    # The line run: the share of it its track points cover, and «пройден»
    # from the coverage «Пройден от покрытия, %» asks for (90 % unless
    # changed), «частично» below it.
    run_line = next(o for o in planned if o["semantics"]["101"] == line["semantics"]["101"])
    start = run_line["points"][0]
    alongs = sorted((p[0] - start[0]) * u[0] + (p[1] - start[1]) * u[1]
                    for o in objects if o["code"] == TRACK_POINT for p in o["points"])
    check(len(alongs) > 30, "only %d track points" % len(alongs))
    covered = (min(max(alongs), length) - max(min(alongs), 0)) / length * 100
    coverage = float(run_line["semantics"].get("113", "nan"))
    check(abs(coverage - covered) <= 1.0, "coverage %.1f %%, the track points give %.1f %%" % (coverage, covered))
    state = "пройден" if covered >= ENOUGH else "частично"
    check(run_line["semantics"].get("112") == state,
          "the line run is %s at %.1f %% covered" % (run_line["semantics"].get("112"), covered))
    return len(planned), coverage


def inside(p, ring, tolerance):
    """A point inside a polygon or within `tolerance` of its outline."""
    x, y = p
    n, hit = len(ring), False
    for i in range(n):
        (x1, y1), (x2, y2) = ring[i], ring[(i + 1) % n]
        dx, dy = x2 - x1, y2 - y1
        t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
        if math.hypot(x - (x1 + t * dx), y - (y1 + t * dy)) <= tolerance:
            return True
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * dx / dy:
            hit = not hit
    return hit


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args = parser.parse_args()

    def test():
        with tempfile.TemporaryDirectory() as work:
            result = run(args, work)
            lines, coverage = verify(*result)
            readings = result[5]
        return "helmsman's display: %d readings within 0.05 m / 0.5 m / 0.1 kn, stale «—»; the form's %d lines " \
               "are plan-lines' to 1 mm; the line run %.1f %% covered" % (len(readings), lines, coverage)

    a11y.run(test, seconds=300)


if __name__ == "__main__":
    main()
