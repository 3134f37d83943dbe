#!/usr/bin/python3
"""Independent hop-by-hop computation of the cello and violin tracker's note
stage (front-end spectra, peak lists, harmonic chains and per-note tables,
strongest notes and partners, hypotheses and the path step, voice tracking
and publication), computed afresh from the tracker's
formulas with numpy, and a comparison with a dump of the C++ tracker on the same audio.

usage: cello_trace.py AUDIO.f32 RATE FLOOR_DB LOWEST HIGHEST DUMP.txt

DUMP.txt is written by tests/trackers/CelloTrackerTraceTest.cpp, one block
per hop:

    hop H
    spectrum R v0 .. v2047        (R = 0 long, 1 medium, 2 short)
    table note score strength frequency peaks   (notes with a chain)
    summary f s f s f s f s f s f s   (strongest, second, their partners)
    path score n1 n2 ..           (last-hop map in key order, scores relative)
    choice n1 n2 ..
    work id note pitch amplitude age
    result id note pitch amplitude age

Prints one row per stage: "stage largest_difference first_hop_over_tolerance".
"""
import math
import os
import sys

import numpy as np

sys.dont_write_bytecode = True  # the source tree stays clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from trace_common import Comparison, Voice, f32, hop_audio, hz_to_note, list_difference  # noqa: E402
from trace_common import note_to_hz, padded, read_dump, voice_difference, voice_row  # noqa: E402

N = 4096
BINS = 2048
ANCHOR = (0.0, 100.0)


def median(*v):
    return sorted(v)[len(v) // 2]


def kaiser4(length):
    def i0(y):
        total, term, k = 1.0, 1.0, 1
        while True:
            term *= (y / 2.0 / k) ** 2
            if term <= 1e-6 * total:
                return total
            total += term
            k += 1

    return np.array([i0(4.0 * math.sqrt(max(0.0, 1.0 - (2.0 * c / (length - 1) - 1.0) ** 2))) / i0(4.0)
                     for c in range(length)])


class Peer:
    def __init__(self, rate, floor, lowest, highest):
        self.rate, self.floor, self.lowest, self.highest = rate, floor, lowest, highest
        self.history = np.zeros(N)
        self.lengths = [4096, 2043, 1019]  # long, medium, short
        self.windows = [kaiser4(n) for n in self.lengths]
        self.leaky = [0.0] * 128
        self.maps = [[], [], []]  # two back, one back, last: lists of (key, (pred, score))
        self.work, self.result = [], []
        self.next_id = 1

    # -- front end and measures -----------------------------------------
    def level(self, x):
        return (20.0 * math.log10(x) - self.floor) / -self.floor if x > 10.0 ** (self.floor / 20.0) else 0.0

    def floor_gain(self, db):
        return f32(10.0 ** (f32(self.floor + db) / 20.0))

    def at(self, s, f):
        x = f * N / self.rate
        i = int(math.floor(x))
        if x < 0.0 or i + 1 >= N:
            return 0.0
        return float(s[i]) * (i + 1 - x) + float(s[i + 1]) * (x - i)

    def regions(self, s):
        starts, start = [], 0
        for i in range(1, 2046):
            if s[i - 1] >= s[i] < s[i + 1]:
                start = i + 1
            if s[i - 1] < s[i] and (s[i] > s[i + 1] or (s[i] == s[i + 1] and s[i] > s[i + 2])):
                starts.append(start)
        m = np.zeros(BINS, dtype=int)
        for r, st in enumerate(starts):
            m[st:(starts[r + 1] if r + 1 < len(starts) else BINS)] = r
        return m

    def pick(self, s, keep):
        t = self.floor_gain(10.0)
        out = []
        for m in range(3, 2047):
            if s[m] >= t and s[m] > s[m - 1] and s[m] > s[m + 1]:
                a, b, c = float(s[m - 1]), float(s[m]), float(s[m + 1])
                p = 0.5 * (a - c) / (a - 2.0 * b + c)
                out.append(((m + p) * self.rate / N, b - 0.25 * (a - c) * p))
        out.sort(key=lambda q: -q[1])
        return sorted(out[:keep] + [ANCHOR], key=lambda q: q[0])

    def energy(self, notes, which):
        s, regions = self.spec[which], self.region_maps[which]
        if len(notes) > 6:
            return 0.0
        E = {}
        for n in notes:
            f = note_to_hz(n)
            H = min(int(10000.0 / f), 11)
            A = [0.0] + [self.at(s, j * f) for j in range(1, H + 2)]
            for j in range(1, H + 1):
                r = regions[int(math.floor(j * f * N / self.rate + 0.5))]
                if r > 399:
                    break
                a = A[j]
                if j >= 2 and (j + 1) * f < 10000.0:
                    a = min(a, 2.0 * median(A[j], A[j - 1], A[j + 1]))
                    if j >= 4:
                        a = min(a, 2.0 * median(A[j], A[j - 1], A[j + 1], A[j - 2], A[j - 3]))
                E[r] = max(E.get(r, 0.0), a)
        return sum(math.sqrt(e) for e in E.values())

    def unshared(self, f, g):
        s = self.spec[1]
        h = int(10000.0 / f)
        if h < 1:
            return 0.0
        H = min(h, 11)
        A = [0.0] + [self.at(s, i * f) for i in range(1, H + 2)]
        L = [0.0, A[1]]
        for i in range(2, H + 1):
            if (i + 1) * f < 10000.0:
                v = min(A[i], median(A[i], A[i - 1], A[i + 1]))
                if i >= 4:
                    v = min(v, median(A[i], A[i - 1], A[i + 1], A[i - 2], A[i - 3]))
            else:
                v = A[i]
            L.append(v)
        total = 0.0
        for i in range(1, min(H, 7) + 1):
            if i * f > 10000.0:
                continue
            if any(max(i * f, k * g) / min(i * f, k * g) < 1.03 for k in range(1, 12)):
                continue
            total += math.sqrt(L[i])
        return total

    def odd_ratio(self, n):
        s, f = self.spec[1], note_to_hz(n)
        H = min(int(10000.0 / f), 11)
        roots = [math.sqrt(self.at(s, j * f)) for j in range(1, H + 1)]
        total = sum(roots)
        odd = sum(roots[j - 1] for j in (1, 5, 7) if j <= H)
        return 0.0 if total < 0.001 else odd / total

    # -- chains ------------------------------------------------------------
    def traces(self, lst, s, f0s):
        """Chains for many trial fundamentals at once: (c, strength, score, chain) per f0."""
        n = len(lst)
        freq = np.array([p[0] for p in lst])
        lev = np.array([self.level(p[1]) for p in lst], dtype=np.float32)
        valley = np.zeros((n, n), dtype=np.float32)
        for i in range(n):
            for j in range(i):
                valley[i, j] = self.level(self.at(s, lst[j][0] + (lst[i][0] - lst[j][0]) / 2.0))
        C = len(f0s)
        f0 = np.array(f0s)[:, None]
        S = np.zeros((C, n), dtype=np.float32)
        S[:, 0] = 100.0
        pred = -np.ones((C, n), dtype=int)
        for i in range(1, n):
            d = freq[i] - freq[:i]
            inside = np.zeros((C, i), dtype=bool)
            for k in range(1, 5):
                inside |= (d > (k - 0.03) * f0 - 1.0) & (d < (k + 0.03) * f0 + 1.0)
            valid = inside & (S[:, :i] > 0.0)
            masked = np.where(valid, S[:, :i], -np.inf)
            j = np.argmax(masked, axis=1)
            has = valid.any(axis=1)
            rows = np.arange(C)
            S[:, i] = np.where(has, lev[i] + S[rows, j] - valley[i, j], np.float32(0.0))
            pred[:, i] = np.where(has, j, -1)
        out = []
        for c in range(C):
            above = np.where(S[c] > 100.0, S[c], -np.inf)
            top = int(np.argmax(above)) if np.isfinite(above).any() else -1
            score = float(S[c, top]) - 100.0 if top >= 0 else 0.0
            chain, i = [], top
            while i > 0:
                chain.append(i)
                i = pred[c, i]
            g0 = f0s[c]
            num = den = 0.0
            for i in chain:
                k = math.floor(freq[i] / g0 + 0.5)
                if k > 0:
                    num += lev[i] * hz_to_note(freq[i] / k)
                    den += lev[i]
            if not den > 0.0:
                out.append((0.0, 0.0, score, [lst[i] for i in chain]))
                continue
            cf = note_to_hz(num / den)
            if cf > 20.0:
                num = den = 0.0
                for i in chain:
                    k = math.floor(freq[i] / cf + 0.5)
                    if k > 0:
                        g = freq[i] / k
                        if max(g, cf) / min(g, cf) < 1.02:
                            num += lev[i] * hz_to_note(g)
                            den += lev[i]
                if den > 0.0:
                    cf = note_to_hz(num / den)
            out.append((cf, math.sqrt(cf) * score if cf > 20.0 else 0.0, score, [lst[i] for i in chain]))
        return out

    @staticmethod
    def accepted(chain, c):
        if not chain or not c > 0.0:
            return False
        odd = 0
        for f, _ in reversed(chain):
            k = math.floor(f / c + 0.5)
            if k == 1:
                return True
            if k >= 8:
                break
            if k in (3, 5, 7):
                odd += 1
        return odd >= 2

    def scan(self):
        notes, n = [], f32(self.lowest)
        while n <= self.highest:
            notes.append(n)
            n = f32(n + 1.0 / 3.0)
        f0s = [note_to_hz(x) for x in notes]
        med = self.traces(self.lists[1], self.spec[1], f0s)
        lng = self.traces(self.lists[0], self.spec[0], f0s)
        sht = self.traces(self.lists[2], self.spec[2], f0s)
        self.score, self.strength, self.freq = [0.0] * 128, [0.0] * 128, [0.0] * 128
        self.chains = [[] for _ in range(128)]
        for i, x in enumerate(notes):
            cur = (0.0, 0.0, 0.0, [])
            if med[i][2] > 0.0 and self.accepted(med[i][3], med[i][0]):
                cur = med[i]
            sec = lng[i] if x <= 40 else sht[i]
            if sec[2] > cur[2] and self.accepted(sec[3], sec[0]):
                cur = sec
            k = math.floor(hz_to_note(cur[0]) + 0.5)
            if 28 <= k <= 127 and cur[1] > self.strength[k]:
                self.score[k], self.chains[k], self.strength[k], self.freq[k] = cur[2], cur[3], cur[1], cur[0]
        for m in range(128):
            self.leaky[m] = f32(len(self.chains[m]) + 0.5 * self.leaky[m])  # f32, as the table is

    @staticmethod
    def top_two(items):
        first = second = (0.0, 0.0)
        for f, v in items:
            if v > first[1]:
                first, second = (f, v), first
            elif v > second[1]:
                second = (f, v)
        return first, second

    def partners(self, strong):
        if not strong[0] > 0.0:
            return (0.0, 0.0), (0.0, 0.0)
        ref = self.chains[math.floor(hz_to_note(strong[0]) + 0.5)]
        items = []
        for m in range(self.lowest, self.highest + 1):
            if not self.freq[m] > 20.0 or not self.chains[m]:
                continue
            all_ = sum(math.sqrt(h) for _, h in self.chains[m])
            un = sum(math.sqrt(h) for f, h in self.chains[m] if not any(abs(f - q) < 20.0 for q, _ in ref))
            items.append((self.freq[m], self.freq[m] * all_ * un))
        return self.top_two(items)

    # -- hypotheses --------------------------------------------------------
    @staticmethod
    def put(m, key, value):
        s = f32(sum(np.float32(k) for k in key)) if key else 0.0
        for e in m:
            if e[2] == s:
                e[1] = value
                return
        m.append([tuple(key), value, s])
        m.sort(key=lambda e: e[2])

    def covers(self, m, h):
        return all(any(abs(x - y) < 0.5 for e in m for y in e[0]) for x in h)

    def suspect(self, c):
        for x in c:
            own = self.energy([x], 1)
            if self.odd_ratio(x) < 0.2:
                return True
            if x - 19 >= 28 and median(*(self.energy([x - d], 1) for d in (7, 12, 19))) > own:
                return True
            if median(*(self.energy([x + d], 1) for d in (7, 12, 19))) > own:
                return True
        return False

    def count_ok(self, x):
        return int(self.leaky[math.floor(x + 0.5)]) != 0

    def path_step(self):
        cand = []
        self.put(cand, (), 0.1)
        last = self.maps[2]
        singles = [e for e in last if len(e[0]) <= 1 and e[1][1] > 0.0]
        if singles:
            best = singles[0]
            for e in singles:
                if e[1][1] > best[1][1]:
                    best = e
            e_ = self.energy(list(best[0]), 1)
            if e_ > 0.0:
                self.put(cand, best[0], e_)
        scores = sorted((e[1][1] for e in last), reverse=True)
        if scores:
            s2 = scores[1] if len(scores) > 1 else scores[0]
            for e in last:
                if e[1][1] >= s2 and e[1][1] > 0.0:
                    e_ = self.energy(list(e[0]), 1)
                    if e_ > 0.0:
                        self.put(cand, e[0], e_)
                    if len(cand) >= 5:
                        break
        for strong in (self.strongest, self.second):
            if strong[1] > 0.0:
                x = hz_to_note(strong[0])
                self.put(cand, (x,), self.energy([x], 2 if strong[0] > 110.0 else 1))
        for strong, (p1, p2) in ((self.strongest, self.partners1), (self.second, self.partners2)):
            if strong[1] > 0.0 and p1[1] > 0.02:
                s, a = hz_to_note(strong[0]), hz_to_note(p1[0])
                self.put(cand, (s, a), self.energy([s, a], 1))
                if p2[1] > 0.02:
                    b = hz_to_note(p2[0])
                    self.put(cand, (s, b), self.energy([s, b], 1))
                    self.put(cand, (a, b), self.energy([a, b], 1))
        nxt = []
        for key, e_c, _ in cand:
            A = 1.0 if all(self.covers(m, key) for m in self.maps) else 2.0
            if len(key) >= 2:
                whole = self.energy(list(key), 1)
                if any(not self.count_ok(x) and 1.25 * self.energy([x], 1) > whole for x in key[:2]):
                    continue
            sus = self.suspect(key)
            best, pred = 0.0, ()
            for pkey, (_, s_p), _ in last:
                if abs(len(key) - len(pkey)) > 1:
                    continue
                if len(key) == 1 and len(pkey) == 1 and abs(key[0] - pkey[0]) > 0.5:
                    continue
                if len(key) >= 2 and not pkey:
                    continue
                new = [all(math.floor(x + 0.5) != math.floor(p + 0.5) for p in pkey) for x in key]
                if not (len(key) >= 2 and not any(new)):
                    if not all(self.count_ok(x) for x in key):
                        continue
                if any(new) and sus:
                    continue
                w = 1.0 if not key else 1.0 / (3.0 if any(new) else A) ** (1.0 - 1.0 / len(key))
                path = s_p + w * e_c
                if path >= best:
                    best, pred = path, pkey
            if best != 0.0 or not key:
                self.put(nxt, key, (pred, best))
        chosen = None
        for e in nxt:
            if chosen is None or e[1][1] >= chosen[1][1]:
                chosen = e
        if chosen is None or chosen[1][1] == 0.0:
            nxt = [[(), ((), 0.0), 0.0]]
            notes = ()
        else:
            notes = chosen[0]
        self.maps = [self.maps[1], self.maps[2], nxt]
        return notes

    # -- voices --------------------------------------------------------------
    def measure(self, s, f):
        amps = [self.at(s, k * f) if k * f < 20000.0 else 0.0 for k in range(1, 12)]
        return math.sqrt(sum(amps)) * 200.0, amps

    def track(self, notes):
        kept = set()
        for x in notes:
            f = note_to_hz(x)
            if f > 3000.0:
                continue
            k = math.floor(x + 0.5)
            handled = False
            for v in self.work:
                fp = note_to_hz(v.pitch)
                ratio = max(f, fp) / min(f, fp)
                if not (ratio < 1.04 or int(math.copysign(math.floor(abs(v.pitch) + 0.5), v.pitch)) == k):
                    continue
                L, parts = self.measure(self.spec[1], f)
                back = v.amps[-9]
                T = 0.5 * back if back > 1.0 else 0.5
                handled = True
                if any(p > self.floor_gain(1.0) for p in parts) and L >= T:
                    if abs(k - math.floor(v.pitch + 0.5)) == 1 and ratio > 1.03:
                        v.id += 10000
                        v.note = int(math.copysign(math.floor(abs(x) + 0.5), x))
                        v.amps += [L] * 16
                        v.partials = parts
                        v.age = 0
                        v.push(x, L)
                    else:
                        v.partials = parts
                        v.push(x, L)
                    kept.add(v.id)
                else:
                    self.maps[2] = [e for e in self.maps[2] if not any(abs(y - x) < 0.5 for y in e[0])]
            if not handled:
                L, parts = self.measure(self.spec[2], f)
                if L > 1.0:
                    vid = self.next_id
                    self.next_id += 1
                    n = math.floor(hz_to_note(f) + 0.5)
                    if L <= 10000.0 and 11 <= n <= 127 and len(self.work) < 8:
                        v = Voice(vid, n, float(n), L)
                        v.age = 0
                        v.partials = parts
                        v.push(x, L)
                        self.work.append(v)
                        kept.add(vid)
        self.work = [v for v in self.work if v.id in kept]
        while len(self.work) >= 3:
            q = min(range(len(self.work)), key=lambda i: (max(self.work[i].amp, 1.0), i))
            del self.work[q]

    def publish(self):
        ids = {v.id: v for v in self.work}
        self.result = [r for r in self.result if r.id in ids]
        for r in self.result:
            w = ids[r.id]
            r.push(w.pitch, max(w.amp, 1.0))
        n = len(self.work)
        have = {r.id for r in self.result}
        for i, w in enumerate(self.work):
            if w.id in have:
                continue
            a = max(w.amp, 1.0)
            ok = 11 <= w.note <= 127 and a <= 10000.0 and len(self.result) <= 7
            if n == 1:
                if ok:
                    self.result.append(self.admitted(w, a))
            elif n == 2:
                other = self.work[1 - i]
                if not self.result and a < max(other.amp, 1.0):
                    continue
                F0, F1 = note_to_hz(self.work[0].pitch), note_to_hz(self.work[1].pitch)
                U0, U1 = self.unshared(F0, F1), self.unshared(F1, F0)
                if (U0 > 0.5 * U1 if i == 0 else U1 > 0.5 * U0) and w.age >= 2:
                    if ok:
                        self.result.append(self.admitted(w, a))
                    return

    @staticmethod
    def admitted(w, a):
        r = Voice(w.id, w.note, float(w.note), a)
        r.age = 0
        r.push(w.pitch, a)
        return r

    def spectra_of(self, samples):
        self.history = np.concatenate([self.history[256:], samples.astype(np.float64)])
        out = []
        for L, w in zip(self.lengths, self.windows):
            buf = np.zeros(N)
            buf[:L] = self.history[-L:] * w
            s = np.zeros(N, dtype=np.float32)
            s[:BINS] = (2.0 * np.abs(np.fft.rfft(buf))[:BINS] / L).astype(np.float32)
            out.append(s)
        return out

    def hop(self, samples, given=None):
        """One hop; the stages after the spectra read `given` (the traced
        stage's spectra) when it is passed, so that rounding noise of two FFTs
        cannot make the later stages part ways."""
        self.own_spec = self.spectra_of(samples)
        self.spec = self.own_spec if given is None else padded(given, N)
        self.region_maps = [None, self.regions(self.spec[1]), self.regions(self.spec[2])]
        self.lists = [self.pick(self.spec[0], 20), self.pick(self.spec[1], 20), self.pick(self.spec[2], 10)]
        self.scan()
        self.strongest, self.second = self.top_two((self.freq[m], self.strength[m]) for m in range(128))
        self.partners1 = self.partners(self.strongest)
        self.partners2 = self.partners(self.second)
        self.chosen = self.path_step()
        self.track(self.chosen)
        self.publish()


def read_cello_dump(path):
    def other(cur, w):
        if w[0] == "table":
            cur["table"][int(w[1])] = [float(v) for v in w[2:]]
        elif w[0] == "summary":
            cur["summary"] = [float(v) for v in w[1:]]
        elif w[0] == "path":
            cur["path"].append((float(w[1]), [float(v) for v in w[2:]]))
        elif w[0] == "choice":
            cur["choice"] = [float(v) for v in w[1:]]
        elif w[0] in ("work", "result"):
            cur[w[0]].append(voice_row(w))

    return read_dump(path, lambda: {"table": {}, "summary": [], "path": [], "choice": [], "work": [], "result": []},
                     other)


def main():
    audio = np.fromfile(sys.argv[1], dtype="<f4")
    peer = Peer(float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
    dump = read_cello_dump(sys.argv[6])
    result = Comparison(("spectra", "chain_tables", "strongest_and_partners", "path_map", "choice", "work_voices",
                         "result_voices"))
    verbose = len(sys.argv) > 7

    for h, ours in enumerate(dump):
        peer.hop(hop_audio(audio, h), [ours["spectrum"][r] for r in range(3)])
        result.spectra(peer.own_spec, ours["spectrum"], BINS, h)
        td = 0.0
        for m in range(128):
            mine = ours["table"].get(m)
            if mine is None:
                td = max(td, 1.0 if peer.strength[m] > 0.0 else 0.0)
                continue
            td = max(td, abs(mine[0] - peer.score[m]) / max(1.0, peer.score[m]),
                     abs(mine[2] - peer.freq[m]) / max(1.0, peer.freq[m]), 0.0 if int(mine[3]) == len(peer.chains[m])
                     else 1.0)
        result.note("chain_tables", td, h, 1e-3)
        s = ours["summary"]
        mine = [peer.strongest, peer.second, *peer.partners1, *peer.partners2]
        sd = 0.0
        for i, (f, v) in enumerate(mine):
            sd = max(sd, abs(s[2 * i] - f) / max(1.0, f), abs(s[2 * i + 1] - v) / max(1.0, abs(v)))
        result.note("strongest_and_partners", sd, h, 1e-3)
        last = peer.maps[2]
        best = max((e[1][1] for e in last), default=0.0)
        pd = 0.0 if len(last) == len(ours["path"]) else 1.0
        if pd == 0.0:
            # Ours are held relative to the chosen path, which voice tracking may
            # have removed since: both sides are compared relative to their best.
            ours_best = max((score for score, _ in ours["path"]), default=0.0)
            for (score, key), e in zip(ours["path"], last):
                score -= ours_best
                if len(key) != len(e[0]):
                    pd = 1.0
                    continue
                pd = max([pd, abs(score - (e[1][1] - best)) / max(1.0, best)] +
                         [abs(a - b) for a, b in zip(key, e[0])])
        result.note("path_map", pd, h, 1e-3)
        c = ours["choice"]
        result.note("choice", list_difference(c, peer.chosen), h, 1e-3)
        result.note("work_voices", voice_difference(peer.work, ours["work"]), h, 1e-3)
        result.note("result_voices", voice_difference(peer.result, ours["result"]), h, 1e-3)
        if verbose:
            print("#", h, "ours", c, ours["work"], "peer", peer.chosen, [(v.id, v.note, v.pitch, v.age) for v in
                                                                      peer.work])
    result.report(len(dump))


if __name__ == "__main__":
    main()
