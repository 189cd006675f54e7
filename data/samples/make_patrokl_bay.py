#!/usr/bin/env python3
"""Makes the sample survey of Patrokl Bay (Vladivostok): a vessel running
four tacks across the bay, as a receiver log (GGA and RMC once a second) with
an echo sounder's DPT sentences interleaved (the depth under a bottom that
slopes away from the shore), and a few coastal objects in SK-42
Gauss-Krueger zone 22 plane metres for the demo plan. The log and the
objects are committed; run this only to change them (needs cs2cs from
proj-bin).

    python3 make_patrokl_bay.py > /dev/null   # writes the two files beside it
"""
import math
import os
import random
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
GK22 = ("+proj=tmerc +lat_0=0 +lon_0=129 +k=1 +x_0=22500000 +y_0=0 +ellps=krass "
        "+towgs84=23.92,-141.27,-80.9,0,0.35,0.82,-0.12 +units=m")
M_PER_DEG_LAT = 111_100.0
M_PER_DEG_LON = 111_320.0 * math.cos(math.radians(43.07))


def plane(points):
    """WGS-84 (lat, lon) degrees to SK-42 zone 22 (X north, Y east) metres."""
    text = "".join(f"{lon:.8f} {lat:.8f}\n" for lat, lon in points)
    out = subprocess.run(["cs2cs", "-f", "%.3f", "+proj=longlat", "+datum=WGS84", "+to", *GK22.split()],
                         input=text, capture_output=True, text=True, check=True).stdout
    result = []
    for line in out.splitlines():
        e, n, _ = line.split()
        result.append((float(n), float(e)))
    return result


def checksum(body):
    s = 0
    for c in body:
        s ^= ord(c)
    return f"${body}*{s:02X}"


def nmea_angle(value, degree_digits):
    d = int(value)
    m = (value - d) * 60
    return f"{d:0{degree_digits}d}{m:07.4f}"


def track():
    """(lat, lon, course, speed m/s) once a second: four east-west tacks 550 m
    long, 180 m apart, joined by half-circle turns."""
    random.seed(501)
    lat0, lon_w, lon_e = 43.0705, 131.9445, 131.9513
    speed, spacing = 3.0, 180.0
    out = []
    for tack in range(4):
        lat = lat0 + tack * spacing / M_PER_DEG_LAT
        east = tack % 2 == 0
        a, b = (lon_w, lon_e) if east else (lon_e, lon_w)
        length = abs(b - a) * M_PER_DEG_LON
        for i in range(int(length / speed)):
            f = i * speed / length
            out.append((lat, a + (b - a) * f, 90.0 if east else 270.0, speed))
        if tack == 3:
            break
        # Half circle to the next tack, turning north.
        r = spacing / 2
        centre_lat = lat + r / M_PER_DEG_LAT
        steps = int(math.pi * r / speed)
        for i in range(steps):
            t = math.pi * i / steps
            dx = r * math.sin(t) * (1 if east else -1)
            dy = -r * math.cos(t)
            out.append((centre_lat + dy / M_PER_DEG_LAT, b + dx / M_PER_DEG_LON, 0.0, speed))
    # A little receiver noise (about half a metre).
    return [(lat + random.gauss(0, 0.5) / M_PER_DEG_LAT, lon + random.gauss(0, 0.5) / M_PER_DEG_LON, c, v)
            for lat, lon, c, v in out]


# The sounder's transducer lies this far below the water line; it says so
# in DPT's offset, so the depth below the surface is DPT's depth plus it.
TRANSDUCER_DRAFT = 0.4
SHORE_LON = 131.9400


def bottom(lat, lon):
    """Depth below the surface (m) of a bottom that falls away eastward from
    the shore, 0.8 m per 100 m (as the chart's soundings have it), with a
    gentle swell across it."""
    east = (lon - SHORE_LON) * M_PER_DEG_LON
    north = (lat - 43.0705) * M_PER_DEG_LAT
    return 2.6 + east * 0.008 + 0.6 * math.sin(north / 90.0) + 0.3 * math.sin(east / 60.0)


def write_log(points):
    lines = ["# Sample survey of Patrokl Bay, Vladivostok: four tacks at 3 m/s, one GGA and one",
             "# RMC sentence a second, each second's GGA after a DPT of the echo sounder (offset",
             "# 0.4 m: the transducer's draft). Made by make_patrokl_bay.py for Lotvel (no real",
             "# receiver nor sounder)."]
    t0 = 2 * 3600  # 02:00:00 UTC
    noise = random.Random(20)  # the sounder's own, apart from the track's
    for i, (lat, lon, course, speed) in enumerate(points):
        t = t0 + i
        hms = f"{t // 3600:02d}{t // 60 % 60:02d}{t % 60:02d}.00"
        la, lo = nmea_angle(lat, 2), nmea_angle(lon, 3)
        below = bottom(lat, lon) + noise.gauss(0, 0.03) - TRANSDUCER_DRAFT
        lines.append(checksum(f"SDDPT,{below:.2f},{TRANSDUCER_DRAFT:.1f},100"))
        lines.append(checksum(f"GPGGA,{hms},{la},N,{lo},E,1,09,0.9,3.{i % 7},M,10.6,M,,"))
        lines.append(checksum(f"GPRMC,{hms},A,{la},N,{lo},E,{speed * 1.943844:.1f},{course:.1f},150626,,,A"))
    with open(os.path.join(HERE, "patrokl-bay.nmea"), "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


def write_objects(points):
    """lotvel-map add arguments, one object a line: code, localization,
    text ("-" for none), semantics (KEY=VALUE separated by ";", "-" for
    none), then X Y pairs; the first line frames the plan."""
    shore = [(43.0795, 131.9380), (43.0770, 131.9392), (43.0745, 131.9386), (43.0720, 131.9398),
             (43.0695, 131.9405), (43.0670, 131.9418), (43.0652, 131.9440)]
    pier = [(43.0746, 131.9389), (43.0746, 131.9412)]
    breakwater = [(43.0662, 131.9428), (43.0668, 131.9452), (43.0676, 131.9466)]
    isobath = [(43.0790, 131.9410), (43.0760, 131.9418), (43.0730, 131.9415), (43.0700, 131.9426),
               (43.0675, 131.9445)]
    # Charted depths (below the chart datum), as an older chart gives them.
    depths = [((43.0712, 131.9462), "6.4"), ((43.0728, 131.9490), "8.1"), ((43.0745, 131.9470), "7.2"),
              ((43.0760, 131.9505), "9.3"), ((43.0700, 131.9500), "9.8"), ((43.0735, 131.9432), "4.6")]
    buoy = (43.0688, 131.9480)
    light = (43.0676, 131.9466)
    name = [(43.0770, 131.9455), (43.0770, 131.9500)]

    objects = [("31110000", "0", "-", "-", shore), ("51100000", "0", "-", "-", pier),
               ("51300000", "0", "-", "-", breakwater), ("22200000", "0", "-", "-", isobath),
               ("53100000", "2", "-", "-", [buoy]), ("53300000", "2", "-", "-", [light]),
               ("93100000", "3", "б. Патрокл", "-", name)]
    # Soundings carry their depth; the map writes it as charts do.
    objects += [("22100000", "2", "-", f"DEPTH={d};VDATUM=наинизший теоретический уровень", [p]) for p, d in depths]

    everything = plane([p for *_, pts in objects for p in pts] + [(la, lo) for la, lo, _, _ in points])
    xs = [x for x, _ in everything]
    ys = [y for _, y in everything]
    margin = 150.0
    frame = (math.floor(min(xs) - margin), math.floor(min(ys) - margin),
             math.ceil(max(xs) + margin), math.ceil(max(ys) + margin))
    lines = ["# frame " + ",".join(str(v) for v in frame)]
    # Land west of the shoreline and water east of it, filling the sheet, so
    # that the plan says which is which; the shoreline carried on straight to
    # the frame at both ends.
    shore_xy = plane(shore)
    (xa, ya), (xb, yb) = shore_xy[0], shore_xy[1]
    north_end = (frame[2], ya + (ya - yb) / (xa - xb) * (frame[2] - xa))
    (xa, ya), (xb, yb) = shore_xy[-1], shore_xy[-2]
    south_end = (frame[0], ya + (ya - yb) / (xa - xb) * (frame[0] - xa))
    coast = [north_end] + shore_xy + [south_end]
    land = [(frame[2], frame[1])] + coast + [(frame[0], frame[1])]
    water = coast + [(frame[0], frame[3]), (frame[2], frame[3])]
    for code, area in (("31130000", land), ("31120000", water)):
        xy = " ".join(f"{x:.3f} {y:.3f}" for x, y in area)
        lines.append(f"{code}\t1\t-\t-\t{xy}")
    for code, local, text, semantics, pts in objects:
        xy = " ".join(f"{x:.3f} {y:.3f}" for x, y in plane(pts))
        lines.append(f"{code}\t{local}\t{text}\t{semantics}\t{xy}")
    with open(os.path.join(HERE, "patrokl-bay.objects"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    pts = track()
    write_log(pts)
    write_objects(pts)
