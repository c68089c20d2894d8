#!/usr/bin/env python3
"""Writes a synthetic but realistic 17-trial results file for trying kova-staircase.

A simulated subject runs sequence 1: each trial starts at the level and step size the experiment
sets, and the subject steps L towards a hidden threshold (per content type, higher on ring trials)
with noisy judgements, every few seconds, until about ten reversals or the end of the clip. The
step size follows the experiment's reversal rule; now and then a fine step (0.1) is made.

Usage: make_staircase_results.py [OUT]   (default: stdout); the output is the same on every run.
"""
import math
import random
import sys

SEQUENCE_1 = [10, 21, 22, 31, 32, 41, 42, 51, 52, 91, 92, 81, 82, 71, 72, 61, 62]
STEP_ENTRIES_1 = [2, 3, 4, 5]
TYPE_OF_TENS = {1: "training", 2: "low_action", 6: "low_action", 3: "hi_action", 7: "hi_action",
                4: "cartoon", 8: "cartoon", 5: "dark", 9: "dark"}
THRESHOLD_OF_TYPE = {"training": 8.0, "dark": 14.0, "hi_action": 30.0, "low_action": 10.0, "cartoon": 22.0}
FLOOR, CEILING = -100.0, 200.0


def record(out, trial, video, ms, level, ring, video_type):
    out.append("n=%d,v=%d,t=%d,l=%f,ring=%s,video_type=%s\n"
               % (trial, video, ms, level, "yes" if ring else "no", video_type))


def run_trial(out, rng, trial, video, level, step, ring, video_type):
    training = video == 10
    hidden = THRESHOLD_OF_TYPE[video_type] + (6.0 if ring else 0.0) + rng.gauss(0.0, 3.0)
    ms = rng.randint(2, 9)
    record(out, trial, video, ms, level, ring, video_type)
    direction, reversals, level_at_last = 0, 0, 0
    limit_ms = 90000 if training else 118000
    while reversals < rng.choice([9, 10, 11]):
        ms += int(rng.uniform(2200, 6500))
        if ms > limit_ms:
            break
        if rng.random() < 0.05:  # a fine step in the direction the subject is heading
            level = level + 0.1 if direction >= 0 else level - 0.1
            record(out, trial, video, ms, level, ring, video_type)
            continue
        visible = level - hidden + rng.gauss(0.0, 3.5) > 0.0
        new_direction = -1 if visible else +1
        level_at_step = math.trunc(level)
        if direction != 0 and new_direction != direction:
            reversals += 1
            if reversals == 2:
                step, level_at_last = 2, level_at_step
            elif reversals > 2:
                if abs(level_at_step - level_at_last) <= 2 * step and not training:
                    step = 1
                level_at_last = level_at_step
            else:
                level_at_last = level_at_step
        direction = new_direction
        if direction > 0:
            level = CEILING if level + 1.0 > CEILING else level + step
        else:
            level = FLOOR if level - 1.0 < FLOOR else level - step
        record(out, trial, video, ms, level, ring, video_type)


def main():
    rng = random.Random(20240517)
    out = ["sID=S01 <pilot> & \"A\"\n", "sequence=1\n"]
    pair_toggle = start_high = True  # sequence 1 has flag 0
    ring = True
    step_cycle = 0
    for trial, video in enumerate(SEQUENCE_1, start=1):
        if trial == 1:
            level = 0.0
        else:
            start_high = not start_high
            if trial % 2 == 0:
                pair_toggle = not pair_toggle
                ring = pair_toggle
            level = 60.0 if start_high else -20.0
        if video == 10:
            step = 2
        else:
            step = STEP_ENTRIES_1[step_cycle] + 1
            step_cycle = (step_cycle + 1) % 4
        run_trial(out, rng, trial, video, level, step, ring, TYPE_OF_TENS[video // 10])
    text = "".join(out)
    if len(sys.argv) > 1:
        with open(sys.argv[1], "w", newline="\n") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
