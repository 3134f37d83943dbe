"""What the hop-by-hop tracker peers (bass_trace.py, cello_trace.py,
final_trace.py) share: the note and frequency scales, single-precision
rounding, the voice with its amplitude history, the reading of a dump of the
C++ tracker, and the comparison that prints one row per stage:
"stage largest_difference first_hop_over_tolerance" and last "hops N".

A peer finds this module through its own folder, which it puts first on
sys.path (the tests run a peer through runpy, from a temporary script).
"""
import math

import numpy as np

HOP = 256


def note_to_hz(n):
    return 6.875 * 2.0 ** ((n + 3.0) / 12.0)


def hz_to_note(f):
    return 12.0 * math.log2(f / 6.875) - 3.0 if f >= 1.0 else 0.0


def f32(x):
    return float(np.float32(x))


class Voice:
    """A voice with its last sixteen and more amplitudes (the newest last)."""

    def __init__(self, vid, note, pitch, amp):
        self.id, self.note, self.age = vid, note, 1
        self.pitch, self.amps = pitch, [amp] * 16
        self.partials = [0.0] * 11

    @property
    def amp(self):
        return self.amps[-1]

    def push(self, pitch, amp):
        self.pitch = pitch
        self.amps.append(amp)
        self.age += 1


def voice_row(w):
    """The words of a row "<name> id note pitch amplitude age"."""
    return int(w[1]), int(w[2]), float(w[3]), float(w[4]), int(w[5])


def read_dump(path, fresh, other):
    """The hops of a dump: "hop H" starts one (the dict fresh() gives, with
    "spectrum" added), "spectrum R v0 v1 .." fills its spectra by resolution,
    and other(hop, words) reads every other row."""
    hops, cur = [], None
    with open(path) as lines:
        for line in lines:
            w = line.split()
            if not w:
                continue
            if w[0] == "hop":
                cur = fresh()
                cur["spectrum"] = {}
                hops.append(cur)
            elif w[0] == "spectrum":
                cur["spectrum"][int(w[1])] = np.array([float(v) for v in w[2:]])
            else:
                other(cur, w)
    return hops


def hop_audio(audio, h):
    """The input samples of hop h."""
    return audio[h * HOP:(h + 1) * HOP]


def padded(given, size):
    """The traced spectra as float32 arrays of `size` bins, zeros above the
    bins the dump holds."""
    out = []
    for g in given:
        s = np.zeros(size, dtype=np.float32)
        s[:len(g)] = g
        out.append(s)
    return out


def list_difference(a, b):
    """1 when the lists differ in length, else the largest difference."""
    return 1.0 if len(a) != len(b) else max([0.0] + [abs(x - y) for x, y in zip(a, b)])


def voice_difference(peer_voices, dumped, base=0):
    """1 when the voice lists differ in length, ids (the dumped ones less
    base), notes or ages; else the largest pitch difference and relative
    amplitude difference."""
    if len(dumped) != len(peer_voices):
        return 1.0
    d = 0.0
    for v, (vid, vnote, vpitch, vamp, vage) in zip(peer_voices, dumped):
        if vid - base != v.id or vnote != v.note or vage != v.age:
            d = max(d, 1.0)
        d = max(d, abs(vpitch - v.pitch), abs(vamp - v.amp) / max(v.amp, 1.0))
    return d


class Comparison:
    """Per stage, the largest difference seen and the first hop where it went
    over the stage's tolerance (-1: none)."""

    def __init__(self, stages):
        self.stages, self.worst = stages, {}

    def note(self, stage, diff, hop, tol):
        d, first = self.worst.get(stage, (0.0, -1))
        if diff > tol and first < 0:
            first = hop
        self.worst[stage] = (max(d, diff), first)

    def spectra(self, own, ours, bins, hop):
        """The stage "spectra": the peer's own spectra against the dumped
        ones (bins of each), relative to the peer's largest bin."""
        top = max(1e-9, max(float(np.max(s)) for s in own))
        # Bin 0 is left out: the FFT's bin 0 joins the DC and Nyquist terms.
        self.note("spectra", max(float(np.max(np.abs(own[r][1:bins] - ours[r][1:]))) for r in range(3)) / top, hop,
                  1e-4)

    def report(self, hops):
        for stage in self.stages:
            d, first = self.worst.get(stage, (0.0, -1))
            print(stage, repr(d), first)
        print("hops", hops)
