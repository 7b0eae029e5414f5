#!/usr/bin/env python3
"""Tracks two scenes with trailscope-track and reads its tables and run record back with Python's
own csv and json modules: trajectories.csv must hold exactly the observations of the BTF files,
tracks.csv must agree with trajectories.csv, and run.json must parse and name every option. The
same for a run's reports written again with corrections by trailscope-correct.

usage: check_exports.py BUILD_DIR GOLDEN_SCENE_DIR
"""
import csv
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import unittest

BUILD = None
GOLDEN_SCENE = None
BTF_MS_PER_FRAME = 33.33333206176758


def run(args):
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"{args} exited {result.returncode}: {result.stderr}")
    return result


def read_lines(path):
    with open(path, newline="") as f:
        return f.read().splitlines()


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


class Run:
    """One run of trailscope-track into a fresh folder, and what it wrote."""

    def __init__(self, scene, extra_args=()):
        self.folder = tempfile.TemporaryDirectory()
        self.out = self.folder.name
        self.args = [os.path.join(BUILD, "cli", "trailscope-track"), "--dir", scene,
                     "--out", self.out, "--quiet", *extra_args]
        run(self.args)
        self.rows = read_csv(os.path.join(self.out, "trajectories.csv"))
        self.tracks = read_csv(os.path.join(self.out, "tracks.csv"))
        with open(os.path.join(self.out, "run.json")) as f:
            self.record = json.load(f)

    def btf(self):
        names = ["timestamp", "ximage", "yimage", "angle", "id"]
        columns = [read_lines(os.path.join(self.out, n + ".btf")) for n in names]
        return list(zip(*columns))


class Corrected:
    """A run's reports written again by trailscope-correct, with corrections chosen from its
    tracks: two ids swapped and a third split in the middle of their common frames."""

    def __init__(self, source):
        self.folder = tempfile.TemporaryDirectory()
        self.out = self.folder.name
        spans = {int(t["id"]): (int(t["first_frame"]), int(t["last_frame"])) for t in source.tracks}
        ids = sorted(spans)
        first = max(spans[i][0] for i in ids[:3])
        last = min(spans[i][1] for i in ids[:3])
        if len(ids) < 3 or last - first < 4:
            raise AssertionError(f"no three tracks share enough frames: {spans}")
        middle = (first + last) // 2
        self.corrections = os.path.join(self.out, "corrections.txt")
        with open(self.corrections, "w") as f:
            f.write(f"swap {ids[0]} {ids[1]} from {middle}\nsplit {ids[2]} at {middle}\n"
                    f"name {ids[0]} \"blue-dot\"\n")
        self.args = [os.path.join(BUILD, "cli", "trailscope-correct"), source.out,
                     "--corrections", self.corrections, "--out", os.path.join(self.out, "set"),
                     "--quiet"]
        run(self.args)
        self.out = os.path.join(self.out, "set")
        self.rows = read_csv(os.path.join(self.out, "trajectories.csv"))
        self.tracks = read_csv(os.path.join(self.out, "tracks.csv"))
        with open(os.path.join(self.out, "run.json")) as f:
            self.record = json.load(f)
        self.first_id = ids[0]

    btf = Run.btf


class Exports(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scene_folder = tempfile.TemporaryDirectory()
        demo = os.path.join(cls.scene_folder.name, "demo")
        run([os.path.join(BUILD, "demo", "trailscope-demo"), demo, "--ants", "6", "--frames", "60",
             "--width", "320", "--height", "240"])
        # The demo scene at the video's own rate, by both methods; the reference recording, which
        # has finished tracks, at a rate set on the command line.
        cls.runs = [Run(demo), Run(GOLDEN_SCENE, ["--fps", "12.5"]),
                    Run(demo, ["--method", "robust"])]
        # The robust run corrected: its tables must hold together as any run's.
        cls.corrected = Corrected(cls.runs[2])
        cls.tables = cls.runs + [cls.corrected]

    def test_trajectories_hold_exactly_the_observations_of_the_btf_files(self):
        for r in self.tables:
            with self.subTest(out=r.args):
                self.assertEqual(list(r.rows[0].keys()) if r.rows else None,
                                 ["frame", "time_s", "id", "x", "y", "heading_deg", "predicted",
                                  "contact"])
                from_csv = []
                for row in r.rows:
                    frame = int(row["frame"])
                    from_csv.append((str(int(frame * BTF_MS_PER_FRAME)),
                                     str(math.trunc(float(row["x"]))),
                                     str(math.trunc(float(row["y"]))),
                                     row["heading_deg"], row["id"]))
                btf = r.btf()
                self.assertGreater(len(btf), 0)
                self.assertEqual(sorted(from_csv), sorted(btf))
                # Both sorted by frame; the table then by id.
                keys = [(int(row["frame"]), int(row["id"])) for row in r.rows]
                self.assertEqual(keys, sorted(keys))
                self.assertEqual(len(set(keys)), len(keys))
                self.assertEqual([b[0] for b in btf], [c[0] for c in from_csv])

    def test_times_use_the_recorded_frame_rate(self):
        expected = [(30.0, "video"), (12.5, "option"), (30.0, "video"), (30.0, "video")]
        for r, (fps, source) in zip(self.tables, expected):
            with self.subTest(out=r.args):
                self.assertEqual(r.record["video"]["fps"], fps)
                self.assertEqual(r.record["video"]["fps_source"], source)
                for row in r.rows:
                    self.assertEqual(float(row["time_s"]), int(row["frame"]) / fps)

    def test_predicted_and_contact_are_empty_unless_the_method_records_pose_kinds(self):
        for r, column in ((r, c) for r in self.tables for c in ("predicted", "contact")):
            with self.subTest(out=r.args, column=column):
                by_id = {}
                for row in r.rows:
                    by_id.setdefault(row["id"], set()).add(row[column])
                for track, values in by_id.items():
                    if r.record["method"] == "classic":
                        # The classic method records no pose kinds.
                        self.assertEqual(values, {""}, track)
                    else:
                        # A track records kinds for every pose or for none.
                        self.assertTrue(values == {""} or values <= {"0", "1"}, (track, values))

    def test_tracks_agree_with_trajectories(self):
        for r in self.tables:
            with self.subTest(out=r.args):
                by_id = {}
                for row in r.rows:
                    by_id.setdefault(int(row["id"]), []).append(row)
                self.assertEqual([int(t["id"]) for t in r.tracks], sorted(by_id))
                fps = r.record["video"]["fps"]
                for t in r.tracks:
                    rows = by_id[int(t["id"])]
                    frames = [int(row["frame"]) for row in rows]
                    self.assertEqual(int(t["first_frame"]), frames[0])
                    self.assertEqual(int(t["last_frame"]), frames[-1])
                    self.assertEqual(int(t["poses"]), len(rows))
                    path = sum(math.hypot(float(b["x"]) - float(a["x"]), float(b["y"]) - float(a["y"]))
                               for a, b in zip(rows, rows[1:]))
                    self.assertAlmostEqual(float(t["path_length_px"]), path, delta=1e-9 * (1 + path))
                    duration = float(rows[-1]["time_s"]) - float(rows[0]["time_s"])
                    self.assertAlmostEqual(float(t["mean_speed_px_s"]), path / duration,
                                           delta=1e-9 * (1 + path / duration))
                    fraction = float(t["matched_fraction"])
                    self.assertTrue(0 < fraction <= 1, t)
                finished = r.record["result"]["finished_tracks"]
                if finished and r.record["method"] == "classic":
                    # A finished track of the documented method was retired after 4 misses.
                    self.assertTrue(any(float(t["matched_fraction"]) < 1 for t in r.tracks))

    def test_run_record_names_every_option_and_the_inputs(self):
        usage = run([os.path.join(BUILD, "cli", "trailscope-track"), "--help"]).stdout
        # --help and --version print and exit: they are no setting of a run.
        options = set(re.findall(r"--([a-z][a-z-]*)", usage)) - {"help", "version"}
        self.assertIn("fps", options)
        for r in self.runs:
            with self.subTest(out=r.args):
                rec = r.record
                self.assertEqual(set(rec["options"]), options)
                self.assertEqual(rec["command_line"], r.args)
                self.assertEqual(rec["options"]["out"], r.out)
                self.assertEqual(rec["options"]["threshold"], 30)
                self.assertEqual(rec["method"], "robust" if "robust" in r.args else "classic")
                self.assertEqual(rec["options"]["method"], rec["method"])
                self.assertTrue(rec["version"])
                for role in ("video", "background", "mask", "template"):
                    info = rec["inputs"][role]
                    self.assertEqual(info["size_bytes"], os.path.getsize(info["path"]))
                    self.assertRegex(info["modified_utc"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
                video = rec["video"]
                self.assertEqual(video["codec"], "MJPG")
                self.assertGreater(video["width"], 0)
                self.assertEqual(rec["result"]["frames_read"], video["frame_count"])
                self.assertEqual(rec["result"]["tracks_exported"], len(r.tracks))
                self.assertGreater(rec["result"]["wall_time_s"], 0)
                for name in rec["outputs"]:
                    self.assertTrue(os.path.isfile(os.path.join(r.out, name)), name)

    def test_corrected_run_record_says_what_was_corrected(self):
        rec = self.corrected.record
        self.assertEqual(rec["program"], "trailscope-correct")
        self.assertEqual(rec["command_line"], self.corrected.args)
        self.assertEqual(rec["corrections"]["applied"], 3)
        self.assertEqual(rec["corrections"]["file"], self.corrected.corrections)
        self.assertEqual(rec["corrections"]["run"], self.runs[2].out)
        self.assertEqual(rec["corrections"]["names"], {str(self.corrected.first_id): "blue-dot"})
        self.assertEqual(rec["video"], self.runs[2].record["video"])
        self.assertEqual(rec["method"], "robust")
        self.assertEqual(rec["result"]["tracks_exported"], len(self.corrected.tracks))
        self.assertEqual(len(self.corrected.tracks), len(self.runs[2].tracks) + 1, "the split")
        self.assertEqual(rec["result"]["poses"], len(self.corrected.rows))
        self.assertNotIn("contacts.csv", rec["outputs"])
        for name in rec["outputs"]:
            self.assertTrue(os.path.isfile(os.path.join(self.corrected.out, name)), name)
        for info in rec["inputs"].values():
            self.assertEqual(info["size_bytes"], os.path.getsize(info["path"]))


if __name__ == "__main__":
    BUILD, GOLDEN_SCENE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
