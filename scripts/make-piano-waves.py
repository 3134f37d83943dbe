#!/usr/bin/env python3
"""Makes the wave tables of the sampled piano and electric-piano engines.

The engines play looped 16-bit mono samples laid out in fixed key groups (root
note, first and last sample, loop length; see instruments/synths/PianoWaves.cpp
and EPianoWaves.cpp). This script renders those notes from Debian's General
MIDI soundfont (fluid-soundfont-gm) with fluidsynth, resamples them with sox
to the tables' rates (22,050 Hz for the piano, 32,000 Hz for the e-piano),
tunes each note to its equal-tempered pitch (its fundamental measured by a
windowed DFT, then resampled by the difference), high-passes it below its
fundamental, cuts it to its range and makes each loop seamless by a cross-fade
into the samples one loop length earlier. The output is reproducible: the same
tools and the same soundfont give the same bytes.

Usage: make-piano-waves.py [OUT_DIR]   (default: instruments/synths/waves)
       make-piano-waves.py --check     make the tables in a temporary folder
                                       and compare them with the committed
                                       ones (exit status 1 when they differ)
Writes "PianoWaves.s16" (586,345 samples) and "EPianoWaves.s16" (422,409
samples), signed 16-bit little-endian. Needs fluidsynth, sox and
/usr/share/sounds/sf2/FluidR3_GM.sf2 (scripts/setup-deps.sh installs them).
"""

import array
import cmath
import filecmp
import math
import os
import struct
import subprocess
import sys
import tempfile

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
RENDER_RATE = 44100

# (root, first, last, loop): the piano's fifteen key groups.
PIANO_GROUPS = [
    (36, 0, 36275, 14774), (40, 36278, 83135, 16268), (43, 83137, 146756, 33541),
    (48, 146758, 204997, 21156), (52, 204999, 244908, 17191), (55, 244910, 290978, 23286),
    (60, 290980, 342948, 18002), (64, 342950, 391750, 19746), (67, 391752, 436915, 22253),
    (72, 436917, 468807, 8852), (76, 468809, 492772, 9693), (79, 492774, 532293, 10596),
    (84, 532295, 560192, 6011), (88, 560194, 574121, 3414), (93, 574123, 586343, 2399),
]
PIANO_SIZE = 586345  # the last group's loop reads one sample past its end

# The e-piano's eleven notes, three velocity layers each: (first, last, loop).
EPIANO_ROOTS = [36, 43, 48, 55, 60, 67, 72, 79, 84, 91, 96]
EPIANO_ENTRIES = [
    (0, 8476, 4400), (8477, 16248, 4903), (16249, 34565, 6398),
    (34566, 41384, 3938), (41385, 45760, 1633), (45761, 65211, 5245),
    (65212, 72897, 2937), (72898, 78626, 2203), (78627, 100387, 6368),
    (100388, 116297, 10452), (116298, 127661, 5217), (127662, 144113, 3099),
    (144114, 152863, 4284), (152864, 173107, 3916), (173108, 192734, 2937),
    (192735, 204598, 4732), (204599, 218995, 4733), (218996, 233801, 2285),
    (233802, 248011, 4098), (248012, 265287, 4099), (265288, 282255, 3609),
    (282256, 293776, 2446), (293777, 312566, 6278), (312567, 330200, 2283),
    (330201, 348889, 2689), (348890, 365675, 4370), (365676, 383661, 5225),
    (383662, 393372, 2811), (383662, 393372, 2811), (393373, 406045, 4522),
    (406046, 414486, 2306), (406046, 414486, 2306), (414487, 422408, 2169),
]
EPIANO_SIZE = 422409
# One velocity inside each layer (the engine's layers start at 49 and 81).
EPIANO_VELOCITIES = [40, 72, 112]

PEAK = 0.9 * 32767  # every key group is scaled to this peak
MAX_CROSSFADE = 4096  # samples
MAX_LOOP_DETUNE = 4.0  # cents


def midi_file(program, note, velocity, seconds):
    """A one-track MIDI file: program change, one held note."""
    ticks = 480  # per quarter note, at the default 120 bpm: 960 per second
    hold = int(seconds * 960)

    def var(value):
        out = [value & 0x7F]
        value >>= 7
        while value:
            out.insert(0, 0x80 | (value & 0x7F))
            value >>= 7
        return bytes(out)

    track = (b"\x00" + bytes([0xC0, program]) + b"\x00" + bytes([0x90, note, velocity]) +
             var(hold) + bytes([0x80, note, 0]) + b"\x00\xff\x2f\x00")
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, ticks) +
            b"MTrk" + struct.pack(">I", len(track)) + track)


def fundamental_hz(samples, rate, expected):
    """The frequency, within 100 cents of EXPECTED, where the Hann-windowed
    spectrum of SAMPLES (from 0.1 s on, 16,384 samples at most) peaks."""
    start = int(0.1 * rate)
    count = min(16384, len(samples) - start)
    x = [samples[start + i] * (0.5 - 0.5 * math.cos(2.0 * math.pi * i / count)) for i in range(count)]

    def level(hz):
        step = cmath.exp(-2j * math.pi * hz / rate)
        z = 1.0 + 0.0j
        total = 0.0j
        for v in x:
            total += v * z
            z *= step
        return math.log(abs(total) + 1e-30)

    def best(centre, span, step):
        cents = [centre + step * k for k in range(-int(span / step), int(span / step) + 1)]
        levels = [level(expected * 2.0 ** (c / 1200.0)) for c in cents]
        k = max(range(len(levels)), key=lambda i: levels[i])
        if 0 < k < len(levels) - 1:
            a, b, c = levels[k - 1], levels[k], levels[k + 1]
            if a - 2 * b + c != 0:
                return cents[k] + 0.5 * step * (a - c) / (a - 2 * b + c)
        return cents[k]

    cents = best(best(0.0, 100.0, 5.0), 6.0, 0.5)
    return expected * 2.0 ** (cents / 1200.0)


def render(work, program, note, velocity, rate, seconds, loop):
    """The note as mono floats in -1..1 at RATE, from its first sound on,
    tuned and high-passed below its fundamental. It is tuned to the nearest
    pitch whose period fits LOOP a whole number of times when that lies within
    MAX_LOOP_DETUNE cents of the equal-tempered pitch (the loop then repeats
    in phase), else to the equal-tempered pitch itself."""
    mid = os.path.join(work, "note.mid")
    wav = os.path.join(work, "note.wav")
    raw = os.path.join(work, "note.raw")
    with open(mid, "wb") as f:
        f.write(midi_file(program, note, velocity, seconds))
    subprocess.run(["fluidsynth", "-n", "-i", "-q", "-R", "0", "-C", "0", "-g", "0.5",
                    "-r", str(RENDER_RATE), "-F", wav, SOUNDFONT, mid],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pitch = 440.0 * 2.0 ** ((note - 69) / 12.0)
    periods = max(1, round(loop * pitch / rate))
    target = periods * rate / loop
    if abs(1200.0 * math.log2(target / pitch)) > MAX_LOOP_DETUNE:
        target = pitch

    def convert(cents):
        # The soundfont's notes are a few cents off (one e-piano layer by 20):
        # resampled by CENTS to sound at their root; the rumble below the
        # fundamental that some notes carry is cut.
        effects = ["remix", "-", "sinc", "%.2f" % (0.5 * pitch)]
        if cents != 0.0:
            effects += ["speed", "%.3fc" % cents]
        effects += ["rate", "-v", str(rate)]
        subprocess.run(["sox", "-D", wav, "-t", "raw", "-e", "floating-point", "-b", "32",
                        "-c", "1", raw] + effects, check=True)
        samples = array.array("f")
        with open(raw, "rb") as f:
            samples.frombytes(f.read())
        if sys.byteorder != "little":
            samples.byteswap()
        return samples

    samples = convert(0.0)
    cents = round(1200.0 * math.log2(target / fundamental_hz(samples, rate, pitch)), 2)
    if cents != 0.0:
        samples = convert(cents)
    print("note %3d velocity %3d: tuned by %+.2f cents to %+.2f cents off its pitch"
          % (note, velocity, cents, 1200.0 * math.log2(target / pitch)), file=sys.stderr)
    peak = max(abs(x) for x in samples)
    start = next(i for i, x in enumerate(samples) if abs(x) > 0.001 * peak)
    return samples[max(0, start - 2):]


def place(table, sound, first, last, loop):
    """Writes SOUND over first..last, scaled to PEAK, with a seamless loop:
    the samples up to LAST + 1 fade into those one loop length earlier, so
    the sample after LAST equals the one the loop jumps back to."""
    count = last - first + 2
    if len(sound) < count:
        raise SystemExit("rendered note too short: %d < %d" % (len(sound), count))
    gain = PEAK / max(abs(x) for x in sound[:count])
    y = [x * gain for x in sound[:count]]
    fade = min(loop // 2, MAX_CROSSFADE)
    for j in range(fade + 1):
        p = count - 1 - j  # from the sample after LAST backwards
        a = 1.0 - j / fade
        y[p] = a * y[p - loop] + (1.0 - a) * y[p]
    for i, v in enumerate(y):
        table[first + i] = max(-32768, min(32767, int(round(v))))


def piano(work):
    table = array.array("h", [0] * PIANO_SIZE)
    for root, first, last, loop in PIANO_GROUPS:
        seconds = (last - first) / 22050.0 + 0.5
        place(table, render(work, 0, root, 100, 22050, seconds, loop), first, last, loop)
    return table


def epiano(work):
    table = array.array("h", [0] * EPIANO_SIZE)
    for k, (first, last, loop) in enumerate(EPIANO_ENTRIES):
        root = EPIANO_ROOTS[k // 3]
        velocity = EPIANO_VELOCITIES[k % 3]
        seconds = (last - first) / 32000.0 + 0.5
        # The sample after LAST is the next entry's first: the e-piano reads
        # positions up to LAST - 1, so its loop closes at LAST itself.
        place(table, render(work, 4, root, velocity, 32000, seconds, loop), first, last - 1, loop)
    return table


def write(path, table):
    if sys.byteorder != "little":
        table.byteswap()
    with open(path, "wb") as f:
        f.write(table.tobytes())


NAMES = ("PianoWaves.s16", "EPianoWaves.s16")


def make(out):
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        write(os.path.join(out, NAMES[0]), piano(work))
        write(os.path.join(out, NAMES[1]), epiano(work))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    committed = os.path.join(root, "instruments", "synths", "waves")
    if len(sys.argv) > 1 and sys.argv[1] == "--check":
        with tempfile.TemporaryDirectory() as out:
            make(out)
            differing = [name for name in NAMES
                         if not filecmp.cmp(os.path.join(out, name), os.path.join(committed, name), shallow=False)]
        for name in differing:
            print("%s differs from what this script makes" % name, file=sys.stderr)
        sys.exit(1 if differing else 0)
    make(sys.argv[1] if len(sys.argv) > 1 else committed)


if __name__ == "__main__":
    main()
