#!/usr/bin/python3
"""Independent hop-by-hop computation of the bass tracker (three-resolution
spectra, peak lists, candidate search, continuity, choice and voice
assignment), computed afresh from the tracker's
formulas with numpy, and a comparison with a dump of the C++ tracker on the same audio.

usage: bass_trace.py AUDIO.f32 RATE GATE DUMP.txt

AUDIO.f32 holds the mono input as raw little-endian float32 at RATE. DUMP.txt
is written by tests/trackers/BassTrackerTraceTest.cpp, one hop per block:

    hop H
    spectrum R v0 v1 ... v511        (R = 0 short, 1 medium, 2 long)
    peaks R f m f m ...              (strongest first)
    candidate kind score n1 n2 ...   (stored candidates, scores halved)
    choice kind n1 n2 ...
    voice id note pitch amplitude age

Prints one row per stage: "stage max_difference first_hop_over_tolerance".
"""
import math
import os
import sys

import numpy as np

sys.dont_write_bytecode = True  # the source tree stays clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from trace_common import Comparison, f32, hop_audio, hz_to_note, list_difference  # noqa: E402
from trace_common import note_to_hz, read_dump, voice_difference, voice_row  # noqa: E402

BINS = 512
FFT = 8192
FLOOR_DB = -90.0
SENTINEL = (0.0, 100.0)


def level(m):
    d = max(20.0 * math.log10(m), FLOOR_DB) if m > 0.0 else FLOOR_DB
    return min(max((d - FLOOR_DB) / -FLOOR_DB, 0.0), 1.0)


class Svf:
    """Trapezoidal state-variable high-pass, output raised by sqrt(2)."""

    def __init__(self, cutoff, rate):
        g = math.tan(f32(cutoff) * math.pi / rate)
        self.k = float(np.float32(1.4142271280288696))
        self.a1 = 1.0 / ((g + self.k) * g + 1.0)
        self.a2 = self.a1 * g
        self.a3 = self.a2 * g
        self.ic1 = self.ic2 = 0.0

    def run(self, xs):
        out = np.zeros(len(xs), dtype=np.float32)
        a1, a2, a3, k = self.a1, self.a2, self.a3, self.k
        ic1, ic2 = self.ic1, self.ic2
        for i, x in enumerate(xs.astype(np.float64)):
            t = x - ic2
            band = a1 * ic1 + a2 * t
            low = ic2 + a2 * ic1 + a3 * t
            ic1 = 2.0 * band - ic1
            ic2 = 2.0 * low - ic2
            out[i] = (x - k * band - low) * 1.4142135623730951
        self.ic1, self.ic2 = ic1, ic2
        return out


class Voice:
    def __init__(self, vid, note, pitch, amp):
        self.id, self.note, self.age = vid, note, 1
        self.pitch, self.amp = pitch, amp
        self.partials = [0.0] * 11

    def loudness(self):
        return math.sqrt(sum(self.partials)) * 200.0

    def update(self, pitch, loudness, partials):
        if self.age <= 9:
            self.partials = list(partials)
        else:
            self.partials = [min(m, o) for m, o in zip(partials, self.partials)]
        self.pitch, self.amp = pitch, loudness
        self.age += 1

    def restart(self, pitch, amp, partials):
        self.id += 10000
        self.note = int(math.floor(abs(pitch) + 0.5)) * (1 if pitch >= 0 else -1)
        self.partials = list(partials)
        self.pitch, self.amp, self.age = pitch, amp, 1


class Peer:
    def __init__(self, rate, gate):
        self.rate, self.gate = rate, gate
        self.filters = [Svf(note_to_hz(n), rate) for n in (45, 33, 28)]
        self.lengths = [1024, 2048, 4096]
        self.history = [np.zeros(n, dtype=np.float32) for n in self.lengths]
        self.windows = [np.kaiser(n, 8.0) for n in self.lengths]
        self.stored = []
        self.voices = []
        self.next_id = 1

    # -- spectra and peaks ----------------------------------------------
    def spectra_of(self, hop):
        out = []
        for r in range(3):
            y = self.filters[r].run(hop)
            self.history[r] = np.concatenate([self.history[r][len(y):], y])
            mag = 2.0 * np.abs(np.fft.rfft(self.history[r] * self.windows[r], FFT))[:BINS]
            out.append((mag * 1.5 / self.lengths[r]).astype(np.float32))
        return out

    def peak_list(self, s, ratio):
        peaks = []
        for i in range(1, 511):
            if not (s[i] > s[i - 1] and s[i] > s[i + 1]):
                continue
            a, b, c = 100.0 * float(s[i - 1]), 100.0 * float(s[i]), 100.0 * float(s[i + 1])
            p = 0.5 * (a - c) / (a - 2.0 * b + c)
            m = f32((b - 0.25 * (a - c) * p) / 100.0)
            if level(m) > 0.0:
                peaks.append((f32((i + p) * self.rate / FFT), m))
        peaks.sort(key=lambda q: -q[1])
        while True:
            del peaks[20:]
            if not peaks:
                return peaks
            weak = peaks[-1]
            dropped = False
            for e in peaks:
                if e[0] == weak[0]:
                    break
                r = max(e[1], weak[1]) / min(e[1], weak[1]) / (max(e[0], weak[0]) / min(e[0], weak[0]))
                if r > ratio:
                    peaks.pop()
                    dropped = True
                    break
            if not dropped:
                return peaks

    # -- readers ----------------------------------------------------------
    def read(self, table, f):
        b = f / self.rate * FFT
        if b <= 0.0:
            return 0.0
        i = int(math.floor(b))
        if i > 510:
            return 0.0
        w = i - b + 1.0
        return float(table[i]) * w + float(table[i + 1]) * (1.0 - w)

    def level_at(self, f):
        return level(self.read(self.spec[self.index], f))

    def table_at(self, f):
        return self.read(self.levels[self.index], f)

    def salience(self, k, f):
        t = self.levels[k]
        return sum(self.read(t, h * f) - self.read(t, (h - 0.5) * f) for h in range(1, 12))

    def walk(self, fs, steps, penalty, order):
        if any(f <= 0.0 for f in fs):
            return 0.0
        for a in range(len(fs)):
            for b in range(a + 1, len(fs)):
                if max(fs[a], fs[b]) / min(fs[a], fs[b]) < 1.05:
                    return 0.0
        last = [0.0] * len(fs)
        prev, total = 0.0, 0.0
        for _ in range(steps):
            best = None
            for n in order:
                m = last[n] + fs[n]
                if best is None or m < best[1]:
                    best = (n, m)
            n, m = best
            last[n] = m
            total += self.level_at(m) - penalty * self.level_at((prev + m) / 2.0)
            prev = m
        return total

    # -- the candidate passes ---------------------------------------------
    def octave_test(self, sal, freq):
        for n in range(28, 93):
            f = freq[n]
            if f <= 0.0:
                continue
            odd = sum(self.table_at(h * f) for h in (1, 5, 7))
            other = sum(self.table_at(h * f) for h in (2, 4, 6, 8, 9, 10, 11))
            if other > 3.0 * odd:
                sal[n] = freq[n] = 0.0

    def run_pass(self, kind, peaks, start, end, inclusive, step, notes):
        sal, freq = [0.0] * 128, [0.0] * 128
        if sum(level(m) for _, m in peaks) > 0.1:
            F = f32(start)
            while (F <= end) if inclusive else (F < end):
                f = f32(note_to_hz(F))
                s = self.salience(kind, f)
                i = int(math.floor(F + 0.5))
                if s > sal[i]:
                    sal[i], freq[i] = s, f
                    self.running = max(self.running, s)
                F = f32(F + 1.0 / 3.0)
            for n in range(28, 93):
                if 0.0 < sal[n] < self.running / 14.0:
                    sal[n] = freq[n] = 0.0
            self.octave_test(sal, freq)
            for n in range(28, 93):
                if freq[n] <= 0.0:
                    continue
                j = 0
                while -0.49 + j * step < 0.49:
                    f = f32(note_to_hz(n - 0.49 + j * step))
                    s = self.salience(kind, f)
                    if s > sal[n]:
                        sal[n], freq[n] = s, f
                    j += 1
            self.octave_test(sal, freq)
        ranked = sorted([n for n in range(128) if sal[n] > 0.0], key=lambda n: -sal[n])[:5]
        rs = [sal[n] for n in ranked] + [0.0] * (5 - len(ranked))
        rf = [freq[n] for n in ranked] + [0.0] * (5 - len(ranked))
        for r in range(3):
            if rs[r] > 0.0:
                self.cands.append((kind, [f32(hz_to_note(rf[r]))], rs[r]))
        if notes >= 2:
            for a, b in ((0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3)):
                fs = [rf[a], rf[b]]
                s = self.walk(fs, 11, 1.0, (1, 0))
                if s > 0.0:
                    self.cands.append((kind, [f32(hz_to_note(f)) for f in fs], s))
        if notes >= 3:
            for t in ((0, 1, 2), (0, 1, 3), (0, 1, 4), (0, 2, 3), (0, 2, 4), (0, 3, 4), (1, 2, 3), (1, 2, 4),
                      (1, 3, 4), (2, 3, 4)):
                fs = [rf[q] for q in t]
                s = self.walk(fs, 11, 1.0, (2, 1, 0))
                if s > 0.0:
                    self.cands.append((kind, [f32(hz_to_note(f)) for f in fs], s))

    # -- voice assignment ---------------------------------------------------
    def at_kind(self, k, f):
        return self.read(self.spec[k], f)

    def measure(self, k, f):
        amps = [self.at_kind(k, f32(h * f)) for h in range(1, 12)]
        return 200.0 * math.sqrt(max(sum(amps), 0.0)), amps

    def chain(self, lst, f0, k):
        n = len(lst)
        prev, score = [-1] * n, [0.0] * n
        score[0] = 100.0
        wins = [(k * f0 - 1, (2 - k) * f0 + 1), ((1 + k) * f0 - 1, (3 - k) * f0 + 1),
                ((2 + k) * f0 - 1, (4 - k) * f0 + 1)]
        for i in range(1, n):
            fi = lst[i][0]
            best = -1
            for j in range(i):
                d = fi - lst[j][0]
                if score[j] > 0.0 and any(lo < d < hi for lo, hi in wins):
                    if best < 0 or score[j] > score[best]:
                        best = j
            if best >= 0:
                fj = lst[best][0]
                prev[i] = best
                score[i] = score[best] + level(lst[i][1]) - self.level_at(fj - (fi - fj) / 2.0)
        end = -1
        for i in range(n):
            if score[i] > 100.0 and (end < 0 or score[i] > score[end]):
                end = i
        peaks, h = [], 0.0
        if end >= 0:
            h = score[end] - 100.0
            i = end
            while i > 0:
                peaks.append(lst[i])
                i = prev[i]
        num = den = 0.0
        for f, m in peaks:
            q = math.floor(f / f0 + 0.5)
            if q >= 1:
                num += level(m) * hz_to_note(f / q)
                den += level(m)
        P = note_to_hz(num / den) if den > 0.0 else 0.0
        if P > 20.0:
            num = den = 0.0
            for f, m in peaks:
                q = math.floor(f / P + 0.5)
                if q >= 1 and max(f / q, P) / min(f / q, P) <= 1.02:
                    num += level(m) * hz_to_note(f / q)
                    den += level(m)
            if den > 0.0:
                P = note_to_hz(num / den)
        return P, (math.sqrt(P) * h if P > 20.0 else 0.0), len(peaks)

    def confirm(self, f0):
        t = f32(self.gate * 0.2 * 2)
        for k in range(3):
            self.index = k
            lst = [SENTINEL] + sorted([p for p in self.peaks[k] if p[1] > 0.0], key=lambda p: p[0])
            _, _, n = self.chain(lst, f0, 0.96)
            S = sum(self.level_at(h * f0) - self.level_at((h - 0.5) * f0) for h in range(1, 12))
            total = sum(level(m) for _, m in self.peaks[k])
            share = sum(self.level_at(h * f0) for h in range(1, 12)) / total if total > 0.01 else 0.0
            if share * math.sqrt(n) * S >= t:
                return True
        return False

    def regions(self):
        s = self.spec[1]
        starts, start = [], 0
        for i in range(1, 510):
            if s[i - 1] >= s[i] < s[i + 1]:
                start = i + 1
            if s[i - 1] < s[i] and (s[i] > s[i + 1] or (s[i] == s[i + 1] and s[i] > s[i + 2])):
                starts.append(start)
        labels = [0] * BINS
        for r, st in enumerate(starts):
            end = starts[r + 1] if r + 1 < len(starts) else BINS
            for b in range(st, end):
                labels[b] = r
        return labels

    def raise_regions(self, pitch, partials, table):
        f = note_to_hz(pitch)
        for h in range(1, 12):
            b = math.floor(f32(h * f) / self.rate * FFT + 0.5)
            if 1 <= b <= 511:
                r = self.labels[b]
                table[r] = max(table.get(r, 0.0), partials[h - 1])

    def share(self, pitch, partials):
        total = sum(math.sqrt(a) for a in self.explained.values())
        own = {}
        self.raise_regions(pitch, partials, own)
        return sum(math.sqrt(a) for a in own.values()) / max(total, 0.001)

    def continue_voice(self, kept):
        best, bv = 0.0, None
        lst = [SENTINEL] + sorted(self.peaks[2], key=lambda p: p[0])
        for v in self.voices:
            if v.id in kept:
                continue
            B, _, n = self.chain(lst, note_to_hz(v.pitch), 0.97)
            if n < 2 or B <= 0.0:
                continue
            if any(w.id in kept and abs(w.pitch - v.pitch) < 1.5 for w in self.voices):
                continue
            parts = [min(v.partials[h - 1], self.at_kind(2, h * B)) for h in range(1, 12)]
            s = self.share(hz_to_note(B), parts)
            if s > best:
                best, bv = s, v
        if bv is None or not best > 1.0 / (len(self.voices) + 1):
            return False
        loud, amps = self.measure(1, note_to_hz(bv.pitch))
        bv.update(bv.pitch, loud, amps)
        bv.amp = bv.loudness()
        kept.add(bv.id)
        return True

    def build_frame(self, kind, notes):
        kept, used = set(), [False] * len(notes)
        self.explained = {}
        self.labels = self.regions()
        for v in self.voices:
            for c, x in enumerate(notes):
                if used[c]:
                    continue
                pv = v.pitch
                match = abs(x - pv) < 0.2
                if not match and int(math.copysign(math.floor(abs(pv) + 0.5), pv)) == math.floor(x + 0.5):
                    f = note_to_hz(pv)
                    lf = sum(self.at_kind(kind, h * f) for h in range(1, 12))
                    l104 = sum(self.at_kind(kind, h * 1.04 * f) for h in range(1, 12))
                    match = l104 < lf or v.age < 10
                if not match:
                    continue
                s = kind if math.floor(x + 0.5) < 38 else min(kind, 1)
                loud, amps = self.measure(s, note_to_hz(x))
                v.update(x, loud, amps)
                v.amp = v.loudness()
                if loud > 2.0 * v.amp:
                    v.restart(x, loud, amps)
                self.raise_regions(v.pitch, v.partials, self.explained)
                used[c] = True
                kept.add(v.id)
        self.index = 1
        while len(kept) < 6 and self.continue_voice(kept):
            pass
        self.voices = [v for v in self.voices if v.id in kept]
        for c, x in enumerate(notes):
            if used[c]:
                continue
            s = kind if math.floor(x + 0.5) < 38 else min(kind, 1)
            u, amps = self.measure(s, note_to_hz(x))
            if not self.confirm(note_to_hz(x)):
                continue
            vid = self.next_id
            self.next_id += 1
            n = math.floor(x + 0.5)
            if 11 <= n <= 127 and 0.0 < u <= 10000.0 and len(self.voices) <= 7:
                v = Voice(vid, n, x, u)
                v.partials = list(amps)
                self.voices.append(v)
                kept.add(vid)

    def hop(self, samples, given=None):
        """One hop; the stages after the spectra read `given` (the traced
        tracker's spectra) when it is passed, so that rounding noise of two
        FFTs (a near-plateau seen as a peak on one side only) cannot make the
        later stages part ways."""
        self.own_spec = self.spectra_of(samples)
        self.spec = self.own_spec if given is None else [np.asarray(g, dtype=np.float32) for g in given]
        self.peaks = [None] * 3
        for r, ratio in ((1, 8.0), (0, 4.0), (2, 16.0)):
            self.peaks[r] = self.peak_list(self.spec[r], ratio)
        self.levels = [np.array([level(float(m)) for m in s]) for s in self.spec]
        self.cands = [(0, [], 0.0)]
        self.index, self.running = 0, 0.0
        for kind, start, end, inclusive, step, notes in ((0, 50, 92, False, 0.125, 1), (1, 38, 92, False, 0.125, 2),
                                                         (2, 28, 92, True, 0.0625, 3)):
            self.run_pass(kind, self.peaks[kind], start, end, inclusive, step, notes)
            self.index = kind + 1
        self.index = 1
        scored = []
        for kind, notes, score in self.cands:
            best = 0.0
            for pk, pn, ps in self.stored:
                if pk > kind:
                    continue
                matches = sum(1 for c in notes for p in pn if abs(c - p) < 0.5)
                best = max(best, ps / (abs(matches - max(len(notes), len(pn))) + 1))
            scored.append((kind, notes, score + best))
        choice, top = (0, []), 0.0
        for kind, notes, score in scored:
            if score > top:
                choice, top = (kind, notes), score
        self.stored = [(k, n, s * 0.5) for k, n, s in scored]
        self.choice = choice
        self.build_frame(*choice)


def read_bass_dump(path):
    def other(cur, w):
        if w[0] == "peaks":
            v = [float(x) for x in w[2:]]
            cur["peaks"][int(w[1])] = list(zip(v[0::2], v[1::2]))
        elif w[0] == "candidate":
            cur["candidate"].append((int(w[1]), [float(x) for x in w[3:]], float(w[2])))
        elif w[0] == "choice":
            cur["choice"] = (int(w[1]), [float(x) for x in w[2:]])
        elif w[0] == "voice":
            cur["voice"].append(voice_row(w))

    return read_dump(path, lambda: {"peaks": {}, "candidate": [], "choice": None, "voice": []}, other)


def main():
    audio = np.fromfile(sys.argv[1], dtype="<f4")
    rate, gate = float(sys.argv[2]), float(sys.argv[3])
    dump = read_bass_dump(sys.argv[4])
    peer = Peer(rate, gate)
    result = Comparison(("spectra", "peak_lists", "candidates", "choice", "voices"))

    first_id = None
    for h, ours in enumerate(dump):
        peer.hop(hop_audio(audio, h), [ours["spectrum"][r] for r in range(3)])
        result.spectra(peer.own_spec, ours["spectrum"], BINS, h)
        pd = 0.0
        for r in range(3):
            a, b = peer.peaks[r], ours["peaks"][r]
            if len(a) != len(b):
                pd = max(pd, 1.0)
                continue
            for (fa, ma), (fb, mb) in zip(a, b):
                pd = max(pd, abs(fa - fb) / max(fa, 1.0), abs(ma - mb) / max(ma, 1e-9))
        result.note("peak_lists", pd, h, 1e-3)
        cd = 0.0
        if len(peer.stored) != len(ours["candidate"]):
            cd = 1.0
        else:
            for (ka, na, sa), (kb, nb, sb) in zip(peer.stored, ours["candidate"]):
                if ka != kb or len(na) != len(nb):
                    cd = max(cd, 1.0)
                    continue
                cd = max([cd, abs(sa - sb) / max(abs(sa), 1.0)] + [abs(x - y) for x, y in zip(na, nb)])
        result.note("candidates", cd, h, 1e-3)
        ka, na = peer.choice
        kb, nb = ours["choice"]
        result.note("choice", 1.0 if ka != kb else list_difference(na, nb), h, 1e-3)
        mine = ours["voice"]
        if first_id is None and mine:
            first_id = mine[0][0] % 10000 - 1
        result.note("voices", voice_difference(peer.voices, mine, first_id if first_id is not None else 0), h, 1e-3)
    result.report(len(dump))


if __name__ == "__main__":
    main()
