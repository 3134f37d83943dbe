#!/usr/bin/env python3
"""Makes the built-in ".deda" instruments of the MOD instruments.

Each instrument is the analysis of notes of a General MIDI instrument of
Debian's soundfont (fluid-soundfont-gm), rendered with fluidsynth at 48 kHz,
reverb and chorus off, at one velocity per dynamics bank (0 soft, 1 medium,
2 loud). Per 256-sample frame (frame 0 starts at the note's first sound) the
level of every harmonic 1..127 is measured: the peak, within a quarter of the
fundamental around h times the fundamental, of a 4,096-sample Hann-windowed
spectrum centred on the frame, as a sine amplitude of the full-scale signal.
Levels are written as bytes v = 250 + 2.5 dB (1, the faintest, below -99.6 dB
or 70 dB under the note's loudest harmonic), smoothed over five frames and held until they
move by more than two steps (0.8 dB), which keeps the tables small once
compressed; then every level of an instrument is raised by one amount that
puts its loudest harmonic at 0 dB (250), the banks keeping their distances.

Layout of every instrument: a zstd frame (content size recorded) holding an
archive image (magic 704, format 514) with the single entry "ddd": records of
kind 2, coding 0, for (note, bank): a harmonic block of 128 columns x 1,024
frames (data in frames 0..599; columns 0 and 12 are 0), a band block of 12
columns x 1,024 frames and a curve of one column x 1,024 frames, both 0.
Banks listed with a note twice hold two identical records for it. A note the
soundfont does not sound takes the table of the nearest note that it does.

Usage: make-deda.py [OUT_DIR] [NAME...]   (default OUT_DIR: instruments/deda)
Writes "<name>.deda" for the seven instruments the program loads. Needs
fluidsynth, zstd, numpy and /usr/share/sounds/sf2/FluidR3_GM.sf2
(scripts/setup-deps.sh installs them). The same tools and soundfont give the
same bytes.
"""

import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
RATE = 48000
HOP = 256
FRAMES = 1024
DATA_FRAMES = 600
WINDOW = 4096
FFT = 16384
SLOT_SECONDS = 5.0  # one note every five seconds
HOLD_SECONDS = 3.4  # longer than the 600 analysed frames (3.2 s)
VELOCITIES = (40, 80, 120)  # banks 0, 1 and 2
FLOOR_DB = 70.0
HYSTERESIS = 2  # steps of 0.4 dB

# name: (GM program, {bank: [notes, in record order]})
def whole_tones(first, last, repeat):
    return [n for n in range(first, last + 1, 2) for _ in range(repeat)]


INSTRUMENTS = {
    "baritonesax": (67, {0: whole_tones(36, 78, 1), 1: whole_tones(36, 78, 2)}),
    "bassoonsustain": (70, {1: list(range(34, 78))}),
    "basstrombone": (57, {0: whole_tones(28, 68, 1), 1: whole_tones(28, 68, 2)}),
    "clarinetsustain": (71, {0: list(range(50, 96)), 1: list(range(50, 95)), 2: list(range(50, 95))}),
    "frenchhornsustain": (60, {0: list(range(34, 86)), 1: list(range(34, 86)), 2: list(range(34, 85))}),
    "rhodes": (4, {b: list(range(28, 97)) for b in range(3)}),
    "steinway": (0, {b: list(range(28, 97)) for b in range(3)}),
}


def midi_file(program, notes, velocity):
    """One track: the program, then each note held HOLD_SECONDS, one per slot."""
    ticks_per_second = 960  # 480 per quarter note at the default 120 bpm

    def var(value):
        out = [value & 0x7F]
        value >>= 7
        while value:
            out.insert(0, 0x80 | (value & 0x7F))
            value >>= 7
        return bytes(out)

    track = b"\x00" + bytes([0xC0, program])
    hold = int(HOLD_SECONDS * ticks_per_second)
    rest = int(SLOT_SECONDS * ticks_per_second) - hold
    for i, note in enumerate(notes):
        track += var(0 if i == 0 else rest) + bytes([0x90, note, velocity])
        track += var(hold) + bytes([0x80, note, 0])
    track += var(rest) + b"\xff\x2f\x00"
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track)


def render(work, program, notes, velocity):
    """The notes as mono float64 samples, one slot of SLOT_SECONDS each."""
    mid = os.path.join(work, "notes.mid")
    raw = os.path.join(work, "notes.raw")
    with open(mid, "wb") as f:
        f.write(midi_file(program, notes, velocity))
    subprocess.run(["fluidsynth", "-n", "-i", "-q", "-R", "0", "-C", "0", "-g", "0.5", "-r", str(RATE),
                    "-O", "float", "-T", "raw", "-E", "little", "-F", raw, SOUNDFONT, mid],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    stereo = np.fromfile(raw, dtype="<f4").astype(np.float64).reshape(-1, 2)
    return stereo.mean(axis=1)


def note_hz(note):
    return 6.875 * 2.0 ** ((note + 3) / 12.0)


def analyse(samples, note):
    """The 600 x 128 harmonic bytes of one note (its slot of samples)."""
    peak = np.max(np.abs(samples))
    start = int(np.argmax(np.abs(samples) > 0.001 * peak)) if peak > 0 else 0
    window = np.hanning(WINDOW)
    norm = 2.0 / window.sum()
    padded = np.concatenate([np.zeros(WINDOW), samples[start:], np.zeros(WINDOW + DATA_FRAMES * HOP)])
    centres = WINDOW + np.arange(DATA_FRAMES) * HOP + HOP // 2
    index = centres[:, None] - WINDOW // 2 + np.arange(WINDOW)[None, :]
    spectrum = np.abs(np.fft.rfft(padded[index] * window[None, :], FFT, axis=1)) * norm

    f0 = note_hz(note)
    top = min(127, int(20000.0 / f0))
    levels = np.zeros((DATA_FRAMES, 128))
    bin_hz = RATE / FFT
    for h in range(1, top + 1):
        lo = int(round((h - 0.25) * f0 / bin_hz))
        hi = int(round((h + 0.25) * f0 / bin_hz)) + 1
        if hi > spectrum.shape[1]:
            break
        levels[:, h] = spectrum[:, lo:hi].max(axis=1)

    db = 20.0 * np.log10(np.maximum(levels, 1e-12))
    # Five-frame moving average in dB, the ends kept.
    kernel = np.ones(5) / 5.0
    smooth = db.copy()
    for h in range(1, top + 1):
        smooth[2:-2, h] = np.convolve(db[:, h], kernel, mode="valid")
    loudest = smooth[:, 1:top + 1].max()
    values = np.rint(250.0 + 2.5 * smooth)
    values[smooth < loudest - FLOOR_DB] = 0
    values = np.clip(values, 0, 255)
    # Harmonics under 20 kHz that have no level of their own keep the
    # faintest one (-99.6 dB): a column that is 0 throughout would be filled
    # with the level of the harmonic below it.
    values[:, 1:top + 1] = np.maximum(values[:, 1:top + 1], 1)
    values[:, 0] = 0
    values[:, 12] = 0
    values[:, top + 1:] = 0
    # Hold each column's value until it moves by more than HYSTERESIS steps.
    held = values.copy()
    for h in range(1, top + 1):
        column = held[:, h]
        for f in range(1, DATA_FRAMES):
            if abs(column[f] - column[f - 1]) <= HYSTERESIS and column[f] != 0 and column[f - 1] != 0:
                column[f] = column[f - 1]
    return held.astype(np.uint8)


def record(note, bank, harmonics):
    """One kind-2 record, coding 0, columns stored one after another."""
    matrix = np.zeros((FRAMES, 128), dtype=np.uint8)
    matrix[:DATA_FRAMES, :] = harmonics
    out = bytes([note, bank, 2, 0])
    out += struct.pack(">BH", 128, FRAMES) + matrix.T.tobytes()
    out += struct.pack(">BH", 12, FRAMES) + bytes(12 * FRAMES)
    out += struct.pack(">BH", 1, FRAMES) + bytes(2 * FRAMES)
    return out


def archive(entry, data):
    """An archive image with one entry."""
    name = entry.encode() + b"\x00"
    return (struct.pack("<iii", 704, 514, 1) + struct.pack("<i", 1111) + name + struct.pack("<i", len(data)) + data +
            struct.pack("<i", 0))


def make(name, out_dir, work):
    program, banks = INSTRUMENTS[name]
    records = []
    for bank in sorted(banks):
        notes = banks[bank]
        unique = sorted(set(notes))
        samples = render(work, program, unique, VELOCITIES[bank])
        slot = int(SLOT_SECONDS * RATE)
        tables = {}
        for i, note in enumerate(unique):
            tables[note] = analyse(samples[i * slot:(i + 1) * slot], note)
        # Notes beyond the soundfont's key range render silent: they take the
        # nearest sounding note's table, cut at their own 20 kHz harmonic.
        sounding = [n for n in unique if tables[n].max() > 1]
        for note in unique:
            if tables[note].max() <= 1 and sounding:
                nearest = min(sounding, key=lambda n: (abs(n - note), n))
                table = tables[nearest].copy()
                table[:, min(127, int(20000.0 / note_hz(note))) + 1:] = 0
                tables[note] = table
                print("%s bank %d: note %d silent, takes note %d" % (name, bank, note, nearest), file=sys.stderr)
        records += [(note, bank, tables[note]) for note in notes]
        print("%s bank %d: %d records" % (name, bank, len(notes)), file=sys.stderr)
    # The loudest harmonic of the instrument becomes 0 dB (250): the voices
    # scale a table's level to the played string's, up to the table's own.
    shift = 250 - max(int(t.max()) for _, _, t in records)
    stream = bytearray()
    for note, bank, table in records:
        shifted = np.where(table > 1, np.clip(table.astype(np.int32) + shift, 1, 255), table).astype(np.uint8)
        stream += record(note, bank, shifted)
    image = os.path.join(work, name + ".image")
    with open(image, "wb") as f:
        f.write(archive("ddd", bytes(stream)))
    target = os.path.join(out_dir, name + ".deda")
    subprocess.run(["zstd", "-q", "-f", "-19", "--long=25", "--no-progress", image, "-o", target], check=True)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    args = sys.argv[1:]
    out_dir = args.pop(0) if args and args[0] not in INSTRUMENTS else os.path.join(root, "instruments", "deda")
    names = args or sorted(INSTRUMENTS)
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        for name in names:
            make(name, out_dir, work)


if __name__ == "__main__":
    main()
