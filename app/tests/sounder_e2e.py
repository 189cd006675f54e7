#!/usr/bin/python3
"""The echo sounder on a port of its own, end to end through the windows.

A two-port record is made from the sample survey: its GGA and RMC sentences
on COM1 at their times, and the sounder's depths as DBT (below the
transducer) on COM2 0.3 s before each GGA, two of them left out. lotvel-replay
plays it on two pseudo terminals, COM1 and COM2, at the pace of its tags.
Through the windows of `lotvel MAP`: the receiver on COM1, «Эхолот» COM2,
«Осадка датчика, м» typed, recording started and finished. The map is then
read with GDAL: every track point has the depth of the DBT received within
1.5 s before its position plus the draft typed, or no depth; the raw record
beside the map holds each port's lines in the order sent, behind tags naming
their port.

    /usr/bin/python3 sounder_e2e.py --bin DIR --log LOG [--seconds 20]
"""
import argparse
import functools
import os
import subprocess
import tempfile
import time

import lotvel_a11y as a11y
from lotvel_a11y import check, wait_for
from survey_e2e import (DEPTH, DRAFT, TIME, TRACK_POINT, SurveyForm, check_depth, cut_log, raw_lines, read_map,
                        seconds_of, sentences, time_of, zone_and_frame)

TYPED_DRAFT, DRAFT_TEXT = "0,45", "0.45"
SOUNDER_LEAD = 0.3       # the DBT this long before its GGA
DROPPED = (8, 9)         # seconds of the record whose DBT never comes


def checksum(body):
    return "%02X" % functools.reduce(lambda a, c: a ^ ord(c), body, 0)


def tagged(at, port, sentence):
    body = "c:%.3f,s:%s" % (at, port)
    return "\\%s*%s\\%s\r\n" % (body, checksum(body), sentence)


def two_port_record(sample, target, seconds, work):
    """The record played: {port: [sentences in the order sent]} besides the
    file. The sample's DPT (depth, offset) becomes the sounder's DBT of the
    depth below the transducer."""
    cut = os.path.join(work, "cut.nmea")
    cut_log(sample, cut, seconds, (10 ** 6, 10 ** 6))
    base = time.time() - 3600  # any epoch: the tags set the pace, not the date
    lines, sent, first, depth = [], {"COM1": [], "COM2": []}, None, None
    with open(cut, encoding="ascii") as f:
        for line in f:
            line = line.strip()
            if line[3:7] == "DPT,":
                fields = line.split("*")[0].split(",")
                depth = float(fields[1])
                continue
            t = time_of(line)
            first = t if first is None else first
            at = base + (t - first)
            if line[3:7] == "GGA," and depth is not None and t - first not in DROPPED:
                body = "SDDBT,%.1f,f,%.2f,M,%.1f,F" % (depth / 0.3048, depth, depth / 1.8288)
                dbt = "$%s*%s" % (body, checksum(body))
                lines.append(tagged(at - SOUNDER_LEAD, "COM2", dbt))
                sent["COM2"].append(dbt)
            lines.append(tagged(at, "COM1", line))
            sent["COM1"].append(line)
    # Sorted by time: a DBT goes before the RMC of the second before.
    lines.sort(key=lambda l: float(l.split(",")[0][3:]))
    with open(target, "w", encoding="ascii", newline="") as f:
        f.write("".join(lines))
    return sent, cut


def survey(args, work):
    config = os.path.join(work, "config")
    os.makedirs(config)
    env = dict(os.environ, XDG_CONFIG_HOME=config)
    record = os.path.join(work, "two-ports.nmea")
    sent, cut = two_port_record(args.log, record, args.seconds, work)
    zone, frame = zone_and_frame(sentences(cut))
    map_path = os.path.join(work, "survey.map")
    subprocess.run([os.path.join(args.bin, "lotvel-map"), "create-plan", map_path,
                    os.path.join(args.bin, "plan501.rsc"), "--scale", "5000", "--frame", frame],
                   check=True, env=env, stdout=subprocess.DEVNULL)

    with a11y.Lotvel(args.bin, map_path, env={"XDG_CONFIG_HOME": config}) as lotvel:
        form = SurveyForm(lotvel)
        # The ports are chosen before the record plays, so that both hear it
        # from its start.
        replay = subprocess.Popen([os.path.join(args.bin, "lotvel-replay"), record], stdout=subprocess.PIPE, env=env)
        try:
            ports = sorted(replay.stdout.readline().split(b"\t")[0] for _ in range(2))
            check(ports == [b"COM1", b"COM2"], "lotvel-replay plays on %s" % ports)
            lotvel.choose(form.form, "Порт приёмника", "COM1")
            lotvel.pick(form.form, "Эхолот", "COM2")
            box = lotvel.type(form.form, "Осадка датчика, м", TYPED_DRAFT)
            box.grab_focus()
            lotvel.keyboard(lotvel._window_of(box))
            lotvel.key("Return")
            wait_for("the draft taken", lambda: form.box("Осадка датчика, м") == DRAFT_TEXT, 5)
            wait_for("a position", form.receiver_time, 15)
            form.press("Начать")
            wait_for("recording", lambda: form.enabled("Оперативка"), 5)
            sounder = lotvel.described(form.form, "Эхолот")
            wait_for("the sounder heard", lambda: a11y.text(sounder) == "COM2: эхолот на связи", 10)
            depth = lotvel.described(form.form, "Глубина")
            wait_for("a depth on the form", lambda: a11y.text(depth).endswith(" с"), 5)
            last = time_of(sent["COM1"][-1])
            wait_for("the record played", lambda: (form.receiver_time() or 0) >= last, args.seconds + 20)
            wait_for("the sounder silent", lambda: a11y.text(depth) == "Эхолот: нет данных", 5)
            form.press("Закончить")
            wait_for("the next tack", lambda: form.box("№ галса") == "г-2", 5)
        finally:
            replay.terminate()
            replay.wait()
    return map_path, sent


def verify(map_path, sent, seconds):
    folder = os.path.dirname(map_path)
    records = [n for n in os.listdir(folder) if n.startswith("survey.") and n.endswith(".nmea")]
    check(len(records) == 1, "raw records: %s" % records)
    raw = raw_lines(os.path.join(folder, records[0]))
    # Each port's lines in the order sent, from the first the port heard.
    for port, lines in sent.items():
        got = [s for _, p, s in raw if p == port]
        check(len(got) >= len(lines) - 5, "%s: %d of %d lines in the raw record" % (port, len(got), len(lines)))
        check(any(lines[i].endswith(got[0]) and lines[i + 1:i + len(got)] == got[1:] for i in range(len(lines))),
              "%s: the raw record is not the lines sent, in order" % port)
    # Each port's lines in the order they came; across the two ports the
    # record keeps the order they were read in, each line with its own time.
    for port in sent:
        times = [at for at, p, _ in raw if p == port]
        check(all(a <= b for a, b in zip(times, times[1:])), "receive times go back on %s in the raw record" % port)

    # The depth each GGA goes with: the last DBT heard on COM2 before it, by
    # the times the raw record gives (what the port heard during its modem
    # probe included: it is timed when it came).
    def expected_depths():
        expected, last = {}, None
        for at, port, sentence in raw:
            if port == "COM2" and sentence[3:7] == "DBT,":
                last = (float(sentence.split(",")[3]), at)
            elif port == "COM1" and sentence[3:7] == "GGA," and last is not None:
                expected[time_of(sentence)] = (last[0], at - last[1])
        return expected

    def check_point(t, got, expected):
        metres, age = expected.get(t, (None, 99.0))
        # In whole centimetres, as the depths are written.
        centimetres = round(metres * 100) + round(float(DRAFT_TEXT) * 100) if metres is not None else None
        want = ("%d.%02d" % divmod(centimetres, 100), DRAFT_TEXT) if metres is not None else (None, None)
        check_depth(t, got, want, age, "DBT")

    expected = expected_depths()
    track = [o for o in read_map(map_path) if o["code"] == TRACK_POINT]
    # Every receiver second from the first one recorded is a track point,
    # once: how soon «Начать» came depends on the machine, not what follows.
    times = sorted(seconds_of(p["semantics"][TIME]) for p in track)
    check(len(times) >= 5, "only %d track points" % len(times))
    played = sorted({time_of(s) for s in sent["COM1"] if s[3:7] == "GGA," and time_of(s) >= times[0]})
    check(times == played, "track point seconds %s, receiver seconds since the first %s" % (times, played))
    with_depth = without = 0
    for p in track:
        t = seconds_of(p["semantics"][TIME])
        got = (p["semantics"].get(DEPTH), p["semantics"].get(DRAFT))
        check_point(t, got, expected)
        with_depth += got[0] is not None
        without += got[0] is None
    # The sounder's silence is among them when recording began before it.
    first = min(time_of(s) for s in sent["COM1"] if s[3:7] == "GGA,")
    silent = times[0] <= first + DROPPED[-1]
    check(with_depth >= len(track) - 4 and (without >= 1 or not silent),
          "%d points with a depth, %d without (the sounder was silent two seconds)" % (with_depth, without))
    return len(track), with_depth, len(raw)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--log", required=True, help="the sample survey (GGA, RMC, DPT)")
    parser.add_argument("--seconds", type=int, default=20)
    args = parser.parse_args()

    def test():
        with tempfile.TemporaryDirectory() as work:
            map_path, sent = survey(args, work)
            points, with_depth, lines = verify(map_path, sent, args.seconds)
        return ("sounder on COM2, receiver on COM1: %d track points, %d with the sounder's depth and the draft; "
                "%d lines of both ports in the raw record" % (points, with_depth, lines))

    a11y.run(test, seconds=150)


if __name__ == "__main__":
    main()
