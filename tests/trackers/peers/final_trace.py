#!/usr/bin/python3
"""Independent hop-by-hop computation of the kind-20 note stage of the base
tracker (candidate peak lists, harmonic chain fits and per-note tables, the
strongest note and the note decision, voice tracking), written from the
tracker's formulas with numpy, and a comparison with a dump of the C++
stage on the same audio. The front-end spectra are computed as in cello_trace.py
and compared; the later stages read the traced stage's own spectra.

The cross-checks map a frequency to a bin with 4096 / rate, at every rate
(a fixed 44.1 kHz factor would sample the wrong bins at other rates).

usage: final_trace.py AUDIO.f32 RATE FLOOR_DB LOWEST HIGHEST GATE DUMP.txt

DUMP.txt, one block per hop:

    hop H
    table note score strength frequency peaks   (notes with a strength)
    decision level n1 ..          (level indicator, then the hop's note set)
    voice id note pitch amplitude age

Prints one row per stage: "stage largest_difference first_hop_over_tolerance".
"""
import math
import os
import sys

import numpy as np

sys.dont_write_bytecode = True  # the source tree stays clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cello_trace import Peer as FrontEnd  # noqa: E402
from trace_common import Comparison, Voice, f32, hop_audio, hz_to_note, note_to_hz  # noqa: E402
from trace_common import padded, read_dump, voice_difference, voice_row  # noqa: E402

N = 4096
SENTINEL = (0.0, 100.0)


class Stage:
    def __init__(self, rate, floor, lowest, highest, gate):
        self.front = FrontEnd(rate, floor, lowest, highest)
        self.rate, self.lowest, self.highest, self.gate = rate, lowest, highest, gate
        self.voices, self.next_id = [], 1

    def level(self, x):
        return self.front.level(x)

    def at(self, s, f):
        x = f * N / self.rate
        i = int(math.floor(x))
        if x < 0.0 or i + 1 >= 2048:
            return 0.0
        return float(s[i]) * (i + 1 - x) + float(s[i + 1]) * (x - i)

    def parabolic(self, s):
        h = self.rate / N
        out = []
        for m in range(3, 2047):
            if s[m] > s[m - 1] and s[m] > s[m + 1]:
                a, b, c = float(s[m - 1]), float(s[m]), float(s[m + 1])
                x = m + (a - c) / (2.0 * (a - 2.0 * b + c))
                y = b - (a - c) ** 2 / (8.0 * (a - 2.0 * b + c))
                out.append((f32(x * h), f32(y)))
        out.sort(key=lambda p: -p[1])
        return out

    def candidates(self, peaks, keep, check):
        out = []
        for f, m in peaks:
            if len(out) >= keep:
                break
            if not self.level(m) > 0.0:
                continue
            if check is not None and not (0.5 * m < self.at(check, f) < 2.0 * m):
                continue
            out.append((f, m))
        return [SENTINEL] + sorted(out, key=lambda p: p[0])

    def fit(self, lst, s, f0):
        n = len(lst)
        pred, score = [-1] * n, [None] * n
        score[0] = 100.0
        for i in range(1, n):
            best = -1
            for j in range(i):
                d = lst[i][0] - lst[j][0]
                if score[j] is None or not score[j] > 0.0:
                    continue
                if not any((k - 0.03) * f0 - 1.0 < d < (k + 0.03) * f0 + 1.0 for k in (1, 2, 3)):
                    continue
                if best < 0 or score[j] > score[best]:
                    best = j
            if best >= 0:
                fj = lst[best][0]
                valley = self.level(self.at(s, fj + (lst[i][0] - fj) / 2.0))
                score[i] = f32(self.level(lst[i][1]) + score[best] - valley)
                pred[i] = best
        top = -1
        for i in range(n):
            if score[i] is not None and score[i] > 100.0 and (top < 0 or score[i] > score[top]):
                top = i
        chain_score = score[top] - 100.0 if top >= 0 else 0.0
        chain, i = [], top
        while i > 0:
            chain.append(lst[i])
            i = pred[i]
        chain.sort(key=lambda p: p[0])
        num = den = 0.0
        for f, m in chain:
            k = math.floor(f / f0 + 0.5)
            if k > 0:
                w = self.level(m)
                num += w * hz_to_note(f / k)
                den += w
        c = note_to_hz(num / den) if den > 0.0 else 0.0
        if c > 20.0:
            cf = f32(c)
            num = den = 0.0
            for f, m in chain:
                k = math.floor(f / cf + 0.5)
                if k > 0 and max(f / k, cf) / min(f / k, cf) < 1.02:
                    w = self.level(m)
                    num += w * hz_to_note(f / k)
                    den += w
            if den > 0.0:
                c = note_to_hz(num / den)
        s_ = sum(math.sqrt(m) for _, m in chain) * math.sqrt(c) if c > 20.0 else 0.0
        chain.sort(key=lambda p: -p[1])
        return f32(c), f32(s_), chain_score, chain

    def energy_total(self, s, regions):
        E = {}
        for b in range(256):
            r = regions[b]
            if r <= 399:
                E[r] = max(E.get(r, 0.0), float(s[b]))
        start = 0
        for b in range(1, 256):
            if regions[b] != regions[b - 1]:
                r = regions[b - 1]
                if r <= 399 and b - start < 6:
                    E[r] = 0.0
                start = b
        return max(sum(math.sqrt(e) for e in E.values()), 0.00001)

    def note_set_energy(self, notes, s, regions):
        if len(notes) > 6:
            return 0.0
        E = {}
        for note in notes:
            f = f32(note_to_hz(math.floor(note + 0.5)))
            H = min(math.floor(3000.0 / f + 0.5), 11)
            for h in range(1, H + 1):
                r = regions[math.floor(h * f * N / self.rate + 0.5)]
                if r > 399:
                    break
                E[r] = max(E.get(r, 0.0), self.at(s, h * f))
        return sum(math.sqrt(e) for e in E.values())

    def measure(self, s, f):
        amps = [self.at(s, k * f) if k * f < 20000.0 else 0.0 for k in range(1, 12)]
        return math.sqrt(sum(amps)) * 200.0

    def hop(self, samples, given=None):
        """One hop; with `given` (the traced stage's spectra) the stages read
        those, so that rounding noise of two FFTs cannot make them part ways."""
        fe = self.front
        fe.hop_spectra = fe.spectra_of(samples)
        spec = fe.hop_spectra if given is None else padded(given, N)
        lng, med, sht = spec
        regions = fe.regions(med)
        total = self.energy_total(med, regions)
        long_peaks = self.parabolic(lng)
        lists = (self.candidates(self.parabolic(med), 50, sht), self.candidates(long_peaks, 50, med),
                 self.candidates(self.parabolic(sht), 30, None))
        self.score, self.strength, self.freq = [0.0] * 128, [0.0] * 128, [0.0] * 128
        self.chains = [[] for _ in range(128)]
        for n in range(self.lowest, self.highest + 1):
            f0 = f32(note_to_hz(n))
            cur = self.fit(lists[0], med, f0)
            alt = self.fit(lists[1], lng, f0)
            if alt[2] > cur[2]:
                cur = alt
            if n >= 41:
                alt = self.fit(lists[2], sht, f0)
                if alt[2] > cur[2]:
                    cur = alt
            if cur[2] < self.gate:
                continue
            k = math.floor(hz_to_note(cur[0]) + 0.5)
            if 28 <= k <= 127 and cur[1] > self.strength[k]:
                self.freq[k], self.strength[k], self.score[k], self.chains[k] = cur
        best, t = 0.0, 0.0
        for m in range(128):
            if self.strength[m] > best:
                best, t = self.strength[m], self.freq[m]
        top = math.floor(hz_to_note(t) + 0.5) if t > 0.0 else 0
        self.level_indicator = self.score[top] if top else 0.0
        notes = []
        if top >= 1 and self.strength[top] > 0.0:
            r = math.floor(1500.0 / note_to_hz(top) + 0.5)
            r = 2 if r < 3 else min(r, 4)
            if len(self.chains[top]) > r:
                notes = [top]
        if notes and self.note_set_energy(notes, med, regions) / total < 0.25:
            notes = []
        self.notes = notes
        self.track(notes, med, sht, long_peaks)

    def track(self, notes, med, sht, long_peaks):
        kept = []
        for note in notes[:6]:
            k = math.floor(note + 0.5)
            fk = self.freq[k] if self.freq[k] != 0.0 else note_to_hz(k)
            matched = False
            for v in self.voices:
                if abs(v.note - k) > 1:
                    continue
                matched = True
                L = self.measure(med, note_to_hz(k))
                fp = note_to_hz(v.pitch)
                if abs(v.note - k) == 1 and max(fk, fp) / min(fk, fp) > 1.03:
                    p = hz_to_note(fk)
                    v.id += 10000
                    v.note = int(math.copysign(math.floor(abs(p) + 0.5), p))
                    v.amps += [L] * 16
                    v.age = 0
                    v.push(p, L)
                else:
                    v.push(hz_to_note(fk), L)
                kept.append(v.id)
            if not matched and self.freq[k] > 0.0:
                L = self.measure(sht, self.freq[k])
                vid = self.next_id
                self.next_id += 1
                n = math.floor(hz_to_note(self.freq[k]) + 0.5)
                if 0.0 < L <= 10000.0 and 11 <= n <= 127 and len(self.voices) < 8:
                    v = Voice(vid, n, float(n), L)
                    v.age = 0
                    v.push(hz_to_note(self.freq[k]), L)
                    self.voices.append(v)
                    kept.append(vid)
        for vid in [v.id for v in self.voices if v.id not in kept]:
            v = next(w for w in self.voices if w.id == vid)
            fp = note_to_hz(v.pitch)
            supported = any(max(f, fp) / min(f, fp) < 1.03 for f, _ in long_peaks)
            old = v.amps[-9]
            holds = max(v.amps[-1], 1.0) >= (0.5 * old if old > 1.0 else 0.5)
            if holds or supported or (0 <= v.note < 128 and self.chains[v.note]):
                v.push(hz_to_note(fp), self.measure(med, fp))
            else:
                self.voices.remove(v)
        while len(self.voices) > 2:
            q = min(range(len(self.voices)), key=lambda i: (max(self.voices[i].amps[-1], 1.0), i))
            del self.voices[q]


def read_final_dump(path):
    def other(cur, w):
        if w[0] == "table":
            cur["table"][int(w[1])] = [float(v) for v in w[2:]]
        elif w[0] == "decision":
            cur["decision"] = [float(v) for v in w[1:]]
        elif w[0] == "voice":
            cur["voice"].append(voice_row(w))

    return read_dump(path, lambda: {"table": {}, "decision": [], "voice": []}, other)


def main():
    audio = np.fromfile(sys.argv[1], dtype="<f4")
    stage = Stage(float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), float(sys.argv[6]))
    dump = read_final_dump(sys.argv[7])
    result = Comparison(("spectra", "chain_tables", "level_and_decision", "voices"))

    for h, ours in enumerate(dump):
        stage.hop(hop_audio(audio, h), [ours["spectrum"][r] for r in range(3)])
        result.spectra(stage.front.hop_spectra, ours["spectrum"], 2048, h)
        td = 0.0
        for m in range(128):
            mine = ours["table"].get(m)
            if mine is None:
                td = max(td, 1.0 if stage.strength[m] > 0.0 else 0.0)
                continue
            td = max(td, abs(mine[0] - stage.score[m]) / max(1.0, stage.score[m]),
                     abs(mine[1] - stage.strength[m]) / max(1.0, stage.strength[m]),
                     abs(mine[2] - stage.freq[m]) / max(1.0, stage.freq[m]),
                     0.0 if int(mine[3]) == len(stage.chains[m]) else 1.0)
        result.note("chain_tables", td, h, 1e-3)
        level, notes = ours["decision"][0], ours["decision"][1:]
        result.note("level_and_decision", max(abs(level - stage.level_indicator) / max(1.0, stage.level_indicator),
                                              0.0 if notes == [float(x) for x in stage.notes] else 1.0), h, 1e-3)
        result.note("voices", voice_difference(stage.voices, ours["voice"]), h, 1e-3)
    result.report(len(dump))


if __name__ == "__main__":
    main()
