#!/usr/bin/python3
"""Independent peer of the guitar tracker's expressive post-stage.

Reads a hop trace written by HighwayTraceTest (the audio of every hop, the
recogniser's voices and mono hint, the post-stage's voice list before and
after the hop and its peak lists) and recomputes every hop with numpy from
the stage's own rules: the three Kaiser-windowed spectra, the peak-region
maps, the stability, the peak and harmonic-support lists, the candidate
voice lists and their scores, and the start / continue / end decisions. Each
hop starts from the traced voice list, so one differing decision does not
spill into later hops.

Prints rows "name value..." (the largest differences per stage and the hops
whose decisions differ) for the test to judge.
"""
import math
import sys

import numpy as np

NONE = 99999.0
WHY = [""]  # why the last judgement scored 0 (diagnostics)
OUTCOMES = {}  # start candidates by outcome (diagnostics)


def tally(tag):
    OUTCOMES[tag] = OUTCOMES.get(tag, 0) + 1
BIG = 3.4028234663852886e38  # the largest float: a ratio with a zero value


# ---------------------------------------------------------------- helpers

def freq_to_note(f):
    return 12.0 * math.log2(f / 6.875) - 3.0 if f >= 1.0 else 0.0


def note_to_freq(n):
    return 6.875 * 2.0 ** ((n + 3.0) / 12.0)


def ratio(x, y):
    if not (x > 0 and y > 0):
        return BIG
    return max(x / y, y / x)


def round_half_up(x):
    return int(math.floor(x + 0.5))


def round_away(x):
    return int(math.floor(abs(x) + 0.5)) * (1 if x >= 0 else -1)


def interp(spectrum, pos):
    b = int(math.floor(pos))
    if b < 0 or b + 1 >= len(spectrum):
        return 0.0
    q = pos - b
    return float(spectrum[b]) * (1 - q) + float(spectrum[b + 1]) * q


def measure(f, spectrum, bph, gain=1.0):
    """Amplitudes of harmonics 1..11 and the loudness sqrt(sum) x 200."""
    amps = []
    for k in range(1, 12):
        if k * f >= 20000.0:
            amps.append(0.0)
        else:
            amps.append(interp(spectrum, k * f * bph) * gain)
    return amps, math.sqrt(max(sum(amps), 0.0)) * 200.0


class Voice:
    def __init__(self, fields=None):
        self.age = 0
        self.id = 0
        self.note = 0
        self.velocity = 0.0
        self.pitch = 0.0
        self.amp = 0.0
        self.bright = 0.0
        self.pf = [0.0] * 11  # partial frequencies
        self.pa = [0.0] * 11  # partial amplitudes
        self.pr = [0.0] * 11  # second amplitudes
        if fields is not None:
            (self.age, self.id, self.note, _extra, self.velocity, self.pitch, self.amp,
             self.bright) = (int(fields[0]), int(fields[1]), int(fields[2]), int(fields[3]),
                             fields[4], fields[5], fields[6], fields[7])
            for h in range(11):
                self.pf[h], self.pa[h], self.pr[h] = fields[8 + 3 * h:11 + 3 * h]

    def copy(self):
        v = Voice()
        v.__dict__.update({k: (list(x) if isinstance(x, list) else x) for k, x in self.__dict__.items()})
        return v

    def start(self, vid, note, pitch, amplitude, brightness):
        self.age, self.id, self.note, self.velocity = 1, vid, note, amplitude
        self.pitch, self.amp, self.bright = pitch, amplitude, brightness
        self.pf, self.pa, self.pr = [0.0] * 11, [0.0] * 11, [0.0] * 11

    def update_from_spectrum(self, pitch, spectrum, bph):
        f = note_to_freq(pitch)
        amps, loud = measure(f, spectrum, bph)
        if self.age <= 9:
            self.pf = [k * f for k in range(1, 12)]
            self.pa = list(amps)
            self.pr = list(amps)
        else:
            self.pf = [k * f for k in range(1, 12)]
            self.pa = [min(a, old * 1.03) for a, old in zip(amps, self.pa)]
            self.pr = list(amps)
        self.pitch, self.amp = pitch, loud
        self.age += 1

    def loudness(self):
        return math.sqrt(max(sum(self.pa), 0.0)) * 200.0

    def freq(self):
        return note_to_freq(self.pitch)


# ---------------------------------------------------------------- front end

def bessel_i0(y):
    total, term, k = 1.0, 1.0, 1
    while True:
        term = ((y / 2.0) ** k / math.factorial(k)) ** 2
        total += term
        if term <= 1e-6 * total:
            return total
        k += 1


def kaiser(length):
    return np.array([bessel_i0(4.0 * math.sqrt(max(0.0, 1.0 - (2.0 * c / (length - 1) - 1.0) ** 2)))
                     / bessel_i0(4.0) for c in range(length)])


LENGTHS = [int(math.floor(4096 / 1.19 ** (10 - i) + 0.5)) for i in range(11)]
SHORT, MEDIUM, LONG = 0, 1, 2  # list order used below
WINDOWS = {r: kaiser(LENGTHS[i]) for r, i in ((SHORT, 2), (MEDIUM, 6), (LONG, 10))}


def spectra_of(history):
    out = []
    for r in (SHORT, MEDIUM, LONG):
        w = WINDOWS[r]
        work = np.zeros(4096)
        work[:len(w)] = history[-len(w):] * w
        out.append(np.abs(np.fft.rfft(work))[:2048] * 2.0 / len(w))
    return out


def region_map(v):
    starts = []
    s = 0
    for i in range(1, 2046):
        if v[i - 1] >= v[i] and v[i] < v[i + 1]:
            s = i + 1
        if v[i - 1] < v[i] and (v[i] > v[i + 1] or (v[i] == v[i + 1] and v[i] > v[i + 2])):
            starts.append(s)
    m = np.zeros(2048, dtype=int)
    for k, st in enumerate(starts):
        end = starts[k + 1] if k + 1 < len(starts) else 2048
        m[st:end] = k
    return m


def level_above_floor(x, floor):
    if not x > 10.0 ** (floor / 20.0):
        return 0.0
    return (20.0 * math.log10(x) - floor) / -floor


def interpolate_peak(v, i):
    if not (v[i] > v[i - 1] and v[i] > v[i + 1]):
        return None
    a, b, c = math.log(v[i - 1]), math.log(v[i]), math.log(v[i + 1])
    p = 0.5 * (a - c) / (a - 2 * b + c)
    return i + p, math.exp(b - 0.25 * (a - c) * p)


def peak_list(spectrum, confirm, keep, rate, floor):
    found = []
    for i in range(3, 511):
        pk = interpolate_peak(spectrum, i)
        if pk is not None and level_above_floor(pk[1], floor) > 0:
            found.append((pk[0] * rate / 4096.0, pk[1]))
    found.sort(key=lambda p: -p[1])
    if confirm is None:
        return found[:keep]
    kept = []
    for f, a in found[:keep]:
        if f > 20000.0:
            continue
        s = interp(confirm, f * 4096.0 / rate)
        if 0.5 * a < s < 2.0 * a:
            kept.append((f, a))
    return kept[:keep]


def harmonic_support(peaks):
    out = []
    for b, ba in peaks:
        rec = [NONE] * 12
        for k in range(1, 6):
            base = b / k
            for q, qa in peaks:
                if q == b and qa == ba:
                    continue
                c = round_half_up(q / base)
                if 1 <= c <= 7:
                    rec[k] = min(rec[k], ratio(q, c * base))
        out.append(rec)
    return out


# ---------------------------------------------------------------- scoring

class Hop:
    pass


def score_hypothesis(voices, res, hop, code):
    n = len(voices)
    spectrum, peaks, support, cache, regions = res.spectrum, res.peaks, res.support, res.cache, res.regions
    bph = hop.bph
    f = [v.freq() for v in voices]
    A = [[0] * 12 for _ in range(n)]
    for l in range(n):
        for h in range(1, 12):
            for m in range(n):
                if m == l or not f[m] >= f[l]:
                    continue
                for j in range(1, 12):
                    if ratio(h * f[l], j * f[m]) < 1.02 or abs(h * f[l] - j * f[m]) < 20.0:
                        A[l][h] += 1
    match = []
    for v in voices:
        if v.id not in cache:
            dist = [NONE] * 12
            for m in range(1, 6):
                P = v.pf[m - 1]
                if P == 0 or not peaks:
                    continue
                best = None
                for p, (pf, pa) in enumerate(peaks):
                    d = abs(pf - P)
                    if d > 5.0:
                        continue
                    if v.age <= 1 and not support[p][m] <= 1.01:
                        continue
                    if best is None or d < best:
                        best = d
                if best is not None:
                    dist[m] = best
            cache[v.id] = dist
        match.append(cache[v.id])
    est = list(f)
    done = [False] * n
    for _ in range(n):
        win, wv = None, None
        for l in range(n):
            if done[l]:
                continue
            for m in range(1, 6):
                G = NONE
                for o in range(n):
                    if o != l:
                        for i in range(1, 4):
                            G = min(G, ratio(m * est[l], i * f[o]))
                D = match[l][m]
                val = G / D if D > 0 else math.inf
                if win is None or val > wv:
                    win, wv = l, val
        v = win
        done[v] = True
        voice = voices[v]
        E = f[v]
        a = max(voice.amp, 1.0)
        cost = [100.0] * 12
        slot = [None] * 12
        passed = 0
        reached = 0  # diagnostics: the furthest test a peak passed
        passed_slots = []
        for pf, pa in peaks:
            if passed >= 2:
                break
            c = round_half_up(pf / E)
            if c < 1 or c > 7 or A[v][c] != 0:
                continue
            reached = max(reached, 1)
            H = pf / c
            I = ratio(H, E)
            if not I <= 1.02:
                continue
            reached = max(reached, 2)
            sf, s = voice.pf[c - 1], voice.pa[c - 1]
            if sf == 0 or s == 0:
                continue
            reached = max(reached, 3)
            if not (abs(pf - sf) <= 2.0 or ratio(pf, sf) <= 1.02):
                continue
            reached = max(reached, 4)
            J = pa
            if voice.age >= 11:
                ok = s <= 1.15 * J and s >= J / 1.06 ** math.sqrt(n)
            else:
                ok = 0.5 * J <= s <= 2 * J
            if not ok:
                continue
            reached = 5
            passed_slots.append(c)
            passed += 1
            _, K = measure(H, spectrum, bph)
            cst = I * I * ratio(K, a)
            if cst < cost[c]:
                cost[c], slot[c] = cst, pf
        F, best = None, 0.0
        for e in range(1, 6):
            if voice.pf[e - 1] == 0 or slot[e] is None:
                continue
            V = slot[e] / e
            _, Q = measure(V, spectrum, bph)
            val = Q / ratio(V, E) ** 2 / ratio(Q, a)
            if val > best:
                best, F = val, V
        if F is None:
            WHY[0] = 'no fundamental (step 3) for %s voice, furthest test passed: %s' % (
                "the new" if voice.age == 0 else "a sounding", ["none", "harmonic number", "within 1.02",
                "stored partial", "near stored frequency", "amplitude"][reached]) + (
                " (harmonics %s)" % passed_slots if passed_slots else "")
            return 0.0, None
        est[v] = F
    notes = [round_half_up(freq_to_note(x)) for x in est]
    if len(set(notes)) < n:
        WHY[0] = 'two voices on one semitone (step 4)'
        return 0.0, None
    B = [[0] * 12 for _ in range(n)]
    for l in range(n):
        for h in range(1, 12):
            for m in range(n):
                if m == l or not est[m] >= est[l]:
                    continue
                for j in range(1, 12):
                    if abs(h * est[l] - j * est[m]) < 20.0:
                        B[l][h] += 1
    harmonics = []
    for l in range(n):
        F = est[l]
        nearest = [None] * 12
        nd = [math.inf] * 12
        for pf, pa in peaks:
            c = round_half_up(pf / F)
            if 1 <= c <= 11:
                d = abs(pf / c - F)
                if d < nd[c]:
                    nd[c], nearest[c] = d, (pf, pa)
        acc = [None] * 12
        for h in range(1, 12):
            if nearest[h] is None or B[l][h] != 0:
                continue
            pf = nearest[h][0]
            if abs(pf / h - F) < 2.0 or ratio(pf, h * F) < 1.02:
                acc[h] = nearest[h]
        if all(x is None for x in acc):
            WHY[0] = 'a voice without accepted harmonic (step 6)'
            return 0.0, None
        harmonics.append(acc)
    young = 12 if code == 1 else 6
    for l in range(n):
        voice, F = voices[l], est[l]
        e = ok = 0
        for h in range(1, 12):
            if harmonics[l][h] is None:
                continue
            s = voice.pa[h - 1]
            if s == 0:
                continue
            if any(m != l and est[m] >= F and any(abs(h * F - j * est[m]) < 20.0 for j in (1, 2, 3))
                   for m in range(n)):
                continue
            e += 1
            pf, D = harmonics[l][h]
            s2 = D if (voice.age < young and s < D) else s
            if ratio(pf, voice.pf[h - 1]) * ratio(D, s2) < 1.18 ** math.sqrt(n):
                ok += 1
        if ok < max(1, int(math.floor(0.1 * e + 0.5))):
            WHY[0] = 'inconsistent with stored partials (step 7)'
            return 0.0, None
    energy = {}
    for l in range(n):
        F = note_to_freq(freq_to_note(est[l]))
        amps, _ = measure(F, spectrum, bph)
        for k in range(1, 12):
            b = int(math.floor(k * F * bph + 0.5))
            if b > 2047:
                continue
            r = int(regions[b])
            if r <= 255:
                energy[r] = max(energy.get(r, 0.0), amps[k - 1])
    return sum(math.sqrt(x) for x in energy.values()), (est, harmonics)


def playable(voices):
    E = A = D = False
    for p in sorted(v.pitch for v in voices):
        if p < 44.67:
            if E:
                return False
            E = True
        elif p < 49.67:
            if not A:
                A = True
            elif not E:
                E = True
            else:
                return False
        elif p < 54.67:
            if not D:
                D = True
            elif not A:
                A = True
            elif not E:
                E = True
            else:
                return False
    return True


def evaluate(voices, hop):
    """Score and resolution; on a score above 0 the voices have moved one hop."""
    hop.evaluations += 1
    n = len(voices)
    short_allowed = False
    if n:
        y = min(v.age for v in voices)
        if y == 0 and not playable(voices):
            WHY[0] = 'unplayable on the low strings'
            return 0.0, 0
        short_allowed = y <= 9
    f = g = 0.0
    result, res_code = None, None
    short_tried = False
    if short_allowed and n == 1 and note_to_freq(max(voices[0].pitch, 0.0)) > 112.0:
        short_tried = True
        f, r = score_hypothesis(voices, hop.res[SHORT], hop, 3)
        if f > 0:
            result, res_code, best = r, 0, f
    if hop.prev == 1 or (n == 1 and (not short_tried or hop.prev > 0)) or n == 2:
        g, r = score_hypothesis(voices, hop.res[MEDIUM], hop, 2)
        if g > f:
            result, res_code, best = r, 1, g
    if hop.prev == 2:
        h, r = score_hypothesis(voices, hop.res[LONG], hop, 1) if n else (0.0, None)
        result, res_code, best = r, 2, h
    elif (result is None or best <= 0) and n >= 2:
        h, r = score_hypothesis(voices, hop.res[LONG], hop, 1)
        if h > max(f, g):
            result, res_code, best = r, 2, h
    if result is None or best <= 0:
        WHY[0] = WHY[0] or 'no resolution scored above 0'
        return 0.0, 0
    est, harmonics = result
    spectrum = hop.res[(SHORT, MEDIUM, LONG)[res_code]].spectrum
    for i, v in enumerate(voices):
        F = est[i]
        if n == 1 and hop.stability < 0.8 and round_half_up(freq_to_note(F)) != round_away(v.pitch):
            WHY[0] = 'lone note changed semitone'
            return 0.0, 0
        v.update_from_spectrum(freq_to_note(F), spectrum, hop.bph)
        for h in range(1, 12):
            pk = harmonics[i][h]
            v.pf[h - 1], v.pa[h - 1] = (pk if pk is not None else (0.0, 0.0))
            v.pr[h - 1] = 0.0 if h * F > 20000 else max(interp(r.spectrum, h * F * hop.bph) for r in hop.res)
    return best, res_code


def try_add(base, cands, hop, diag=None):
    """diag, when given, receives (frequency, outcome) per candidate."""
    best, best_list, best_res = 0.0, None, 0
    note_outcome = (lambda fr, o: diag.append((fr, o))) if diag is not None else (lambda fr, o: None)
    for fr in cands:
        if fr >= 1400.0:
            note_outcome(fr, "at or above 1400 Hz")
            continue
        t = freq_to_note(fr)
        _, u = measure(fr, hop.res[SHORT].spectrum, hop.bph)
        if u < 1:
            note_outcome(fr, "loudness below 1")
            continue
        if base:
            near = min(base, key=lambda v: abs(v.pitch - t))
            if abs(near.pitch - t) < 48 and abs(near.pitch - t) < 0.66:
                note_outcome(fr, "within 0.66 of a voice")
                continue
        copy = [v.copy() for v in base]
        vid = hop.next_id
        hop.next_id += 1
        note = round_half_up(t)
        if not (0 < u <= 10000 and 11 <= note <= 127 and len(copy) <= 7):
            note_outcome(fr, "outside the voice limits")
            continue
        nv = Voice()
        nv.start(vid, note, float(note), u, 0.5)
        nv.age -= 1
        nv.update_from_spectrum(t, hop.res[MEDIUM].spectrum, hop.bph)
        nv.age -= 1
        copy.append(nv)
        WHY[0] = ""
        s, r = evaluate(copy, hop)
        note_outcome(fr, ("scored, id %d" % vid) if s > 0 else "rejected: " + WHY[0])
        if s > 0 and s > best:
            best, best_list, best_res = s, copy, r
    return best, best_list, best_res


# ---------------------------------------------------------------- the trace

def read_trace(path):
    """The hops of a trace; each carries the blocks the front end took before it."""
    hops, cur, head, blocks = [], None, {}, []
    for line in open(path):
        w = line.split()
        if not w:
            continue
        key, vals = w[0], w[1:]
        if key == "rate":
            head[key] = float(vals[0])
        elif key == "block":
            blocks.append(np.array([float(x) for x in vals]))
        elif key == "hop":
            cur = {"before": [], "after": [], "peaks": {}, "support": {}, "input": [], "second": [],
                   "blocks": blocks}
            blocks = []
            hops.append(cur)
        elif key in ("before", "after"):
            cur[key].append(Voice([float(x) for x in vals]))
        elif key == "peaks":
            r = int(vals[0])
            xs = [float(x) for x in vals[1:]]
            cur["peaks"][r] = list(zip(xs[0::2], xs[1::2]))
        elif key == "support":
            cur["support"][int(vals[0])] = [float(x) for x in vals[1:]]
        elif key in ("input", "second"):
            cur[key].append((int(float(vals[0])), float(vals[1])))
        else:
            cur[key] = [float(x) for x in vals]
    return head, hops


def main(path):
    head, hops = read_trace(path)
    rate = head["rate"]
    bph = 4096.0 / rate
    history = np.zeros(4096)
    medium_hist = [np.zeros(2048) for _ in range(12)]
    level_hist = [np.zeros(256) for _ in range(9)]
    sims = [0.0] * 100
    hold = [0.0] * 128
    worst = {k: 0.0 for k in ("spectrum", "peak_hz", "peak_amp", "support", "stability", "score", "pitch",
                              "amplitude", "partial_hz", "partial_amp", "second_amp", "velocity")}
    differing_candidates = differing_regions = differing_tries = differing_hints = 0
    differing = []
    counts = {"hops": 0, "evaluations": 0, "starts": 0, "ends": 0, "hint_tries": 0, "start_tries": 0,
              "replacement_tries": 0, "short_wins": 0, "medium_wins": 0, "long_wins": 0}
    prev_ids = set()
    for index, hp in enumerate(hops):
        counts["hops"] += 1
        floor = hp["floor"][0]
        for samples in hp["blocks"]:
            history = np.concatenate([history[256:], samples])
        spectra = spectra_of(history)
        for r in range(3):
            key = "spectrum%d" % r
            if key in hp and float(np.max(spectra[r])) > 10.0 ** (floor / 20.0):
                # Relative to the spectrum's maximum, in hops that rise above the noise floor.
                ref = np.array(hp[key])
                worst["spectrum"] = max(worst["spectrum"],
                                        float(np.max(np.abs(ref - spectra[r]))) / float(np.max(spectra[r])))
        maps = [region_map(s) for s in spectra]
        for r in range(3):
            key = "regions%d" % r
            if key in hp:
                # The map of the traced spectrum itself (single precision spectra tie where double ones do not).
                theirs_map = np.array(hp[key], dtype=int)
                own = region_map(np.array(hp["spectrum%d" % r], dtype=np.float32))
                if not np.array_equal(theirs_map, own):
                    differing_regions += 1
                    k = int(np.argmax(theirs_map != own))
                    sys.stderr.write("regions %d differ from bin %d: %s vs %s\n" % (r, k, theirs_map[k-2:k+3], own[k-2:k+3]))
        medium_hist = medium_hist[1:] + [spectra[MEDIUM]]
        levels = np.array([level_above_floor(x, floor) for x in spectra[SHORT][:256]])
        level_hist = level_hist[1:] + [levels]
        older = level_hist[-5]
        nn, no = float(np.sum(levels * levels)), float(np.sum(older * older))
        sim = float(np.sum(levels * older)) / (math.sqrt(nn) * math.sqrt(no)) if nn > 0 and no > 0 else 0.0
        sims = sims[1:] + [sim]
        stability = min(sims[-20:])
        worst["stability"] = max(worst["stability"], abs(stability - hp["stability"][0]))
        peaks = [peak_list(spectra[SHORT], None, 10, rate, floor),
                 peak_list(spectra[MEDIUM], spectra[SHORT], 50, rate, floor),
                 peak_list(spectra[LONG], spectra[MEDIUM], 50, rate, floor)]
        same_peaks = True
        for r in range(3):
            theirs = hp["peaks"].get(r, [])
            if len(theirs) != len(peaks[r]):
                same_peaks = False
                continue
            for (fa, aa), (fb, ab) in zip(peaks[r], theirs):
                worst["peak_hz"] = max(worst["peak_hz"], abs(fa - fb))
                worst["peak_amp"] = max(worst["peak_amp"], abs(aa - ab) / max(aa, 1e-12))
        hop = Hop()
        hop.bph, hop.stability, hop.evaluations = bph, stability, 0
        hop.prev = int(hp["previous"][0]) if hp["before"] else 0
        hop.next_id = 1 << 30  # ids of voices started here; compared by place
        hop.res = []
        for r in range(3):
            res = Hop()
            res.spectrum, res.regions, res.peaks = spectra[r], maps[r], peaks[r]
            res.support, res.cache = harmonic_support(peaks[r]), {}
            theirs = hp["support"].get(r, [])
            ours = [x for rec in res.support for x in rec[1:6]]
            if len(theirs) == len(ours):
                for a, b in zip(ours, theirs):
                    worst["support"] = max(worst["support"], abs(a - b) / max(abs(a), 1e-9))
            hop.res.append(res)

        def attack_verdict(fr):
            """"" for a new attack, else why not."""
            note = round_half_up(freq_to_note(fr))
            if note < 0 or note > 127:
                return "not a new attack: outside the notes"
            amps, loud = measure(fr, spectra[SHORT], bph)
            gain = 10.0 ** (floor / 20.0) if floor > -100 else 0.0
            if all(gain > a for a in amps[:3]):
                return "not a new attack: first three partials below the noise floor"
            return "" if loud > 1.1 * hold[note] else "not a new attack: not above 1.1 x the loudness hold"

        def new_attack(fr):
            return attack_verdict(fr) == ""

        current = hp["before"]
        # Start candidates: the recogniser's voices of age 9 or less, in order, at most 8.
        cands = [note_to_freq(p) for age, p in hp["input"] if age <= 9][:8]
        if len(cands) != len(hp["cand"]) or any(abs(a - b) > 1e-4 * a for a, b in zip(cands, hp["cand"])):
            differing_candidates += 1
        cands = hp["cand"]  # the same values to the last bit
        best, best_list, best_res = 0.0, None, 0

        def consider(score, lst, res):
            nonlocal best, best_list, best_res
            if score > 0 and score > best:
                best, best_list, best_res = score, lst, res

        trial = [v.copy() for v in current]
        s, r = evaluate(trial, hop)
        consider(s, trial, r)
        hint_age, hint_pitch = int(hp["hint"][0]), hp["hint"][1]
        # The mono hint: the second opinion's one voice above 39.67, else none.
        second = hp["second"]
        hint = second[0] if len(second) == 1 and second[0][1] > 39.67 else (0, 0.0)
        if hint[0] != hint_age or abs(hint[1] - hint_pitch) > 1e-6:
            differing_hints += 1
        if not current and hint_pitch > 0 and hint_age <= 4 and new_attack(note_to_freq(hint_pitch)):
            counts["hint_tries"] += 1
            consider(*try_add([], [note_to_freq(hint_pitch)], hop))
        diag = []
        tried_starts = tried_replacements = 0
        if len(current) < 6:
            attacks = [c for c in cands if new_attack(c)]
            counts["start_tries"] += len(attacks)
            tried_starts = len(attacks)
            diag += [(c, attack_verdict(c)) for c in cands if c not in attacks]
            consider(*try_add(current, attacks, hop, diag))
        else:
            diag += [(c, "six voices sound") for c in cands]
        for V in current:
            R = [v.copy() for v in current if v.id != V.id]
            s, r = evaluate(R, hop)
            consider(s, R, r)
            if s > 0:
                R = [v.copy() for v in R]
                for v in R:
                    v.age -= 1
            pV = V.pitch
            reps = [c for c in cands if abs(freq_to_note(c) - pV) <= 3.5 and
                    round_half_up(freq_to_note(c)) != round_away(pV) and abs(freq_to_note(c) - pV) > 0.667]
            tried_replacements += len(reps)
            consider(*try_add(R, reps, hop))
        out = best_list if best > 0 else []
        counts["replacement_tries"] += tried_replacements
        if [tried_starts, tried_replacements] != [int(x) for x in hp["tried"]]:
            differing_tries += 1
        if best > 0:
            counts[("short_wins", "medium_wins", "long_wins")[best_res]] += 1
        while True:
            quiet = [v for v in out if v.loudness() < 1.0]
            if not quiet:
                break
            out = [v for v in out if v is not quiet[0]]
        newest, oldest = medium_hist[-1], medium_hist[0]
        decayed = []
        for v in out:
            fr = v.freq()
            now = sum(newest[b] for b in (int(math.floor(k * fr * bph + 0.5)) for k in range(1, 12)) if b <= 2047)
            then = sum(oldest[b] for b in (int(math.floor(k * fr * bph + 0.5)) for k in range(1, 12)) if b <= 2047)
            if (1.0 if then < 1e-6 else now / then) < 0.324:
                decayed.append(v.id)
        out = [v for v in out if v.id not in decayed]
        counts["evaluations"] += hop.evaluations
        # The loudness hold follows the traced list (the next hop starts from it).
        hold = [x * 0.95 for x in hold]
        for v in hp["after"]:
            n = round_away(v.pitch)
            if 1 <= n <= 126:
                hold[n] = max(hold[n], measure(v.freq(), spectra[SHORT], bph)[1])

        theirs = hp["after"]
        # Diagnostics: what became of each start candidate whose note no voice had before.
        held = {v.note for v in current}
        won = {v.id for v in out}
        for fr, outcome in diag:
            if round_half_up(freq_to_note(fr)) in held:
                continue
            if outcome.startswith("scored"):
                outcome = "started" if int(outcome.split()[-1]) in won else "scored but another list won"
            tally(outcome)
        known = {v.id for v in current}

        def same_voice(a, b):
            same_id = a.id == b.id if a.id in known else b.id not in known
            return same_id and a.note == b.note and a.age == b.age

        same = same_peaks and len(out) == len(theirs) and all(same_voice(a, b) for a, b in zip(out, theirs))
        if int(hp["evaluations"][0]) != hop.evaluations:
            same = False
        if not same:
            differing.append(index)
            sys.stderr.write("hop %d: ours %s theirs %s (evaluations %d / %d, best %.4f / %.4f)\n" % (
                index, [(v.id, v.note, v.age, round(v.pitch, 3)) for v in out],
                [(v.id, v.note, v.age, round(v.pitch, 3)) for v in theirs], hop.evaluations,
                int(hp["evaluations"][0]), best, hp["best"][0]))
            continue
        ids = {v.id for v in theirs}
        counts["starts"] += len(ids - prev_ids)
        counts["ends"] += len(prev_ids - ids)
        prev_ids = ids
        if best > 0:
            worst["score"] = max(worst["score"], abs(best - hp["best"][0]) / best)
        for a, b in zip(out, theirs):
            if abs(a.pitch - b.pitch) > 1e-3:
                sys.stderr.write("hop %d: voice %d pitch %.5f, traced %.5f\n" % (index, b.id, a.pitch, b.pitch))
            worst["pitch"] = max(worst["pitch"], abs(a.pitch - b.pitch))
            worst["amplitude"] = max(worst["amplitude"], abs(a.amp - b.amp) / max(a.amp, 1e-9))
            worst["velocity"] = max(worst["velocity"], abs(a.velocity - b.velocity) / max(a.velocity, 1e-9))
            for h in range(11):
                worst["partial_hz"] = max(worst["partial_hz"], abs(a.pf[h] - b.pf[h]))
                worst["partial_amp"] = max(worst["partial_amp"], abs(a.pa[h] - b.pa[h]) / max(a.pa[h], 1e-6))
                worst["second_amp"] = max(worst["second_amp"], abs(a.pr[h] - b.pr[h]) / max(a.pr[h], 1e-6))
    for k, v in sorted(worst.items()):
        print("worst_" + k, repr(float(v)))
    for k, v in sorted(counts.items()):
        print("count_" + k, v)
    print("differing_hops", len(differing), *differing[:20])
    print("differing_candidates", differing_candidates)
    print("differing_regions", differing_regions)
    print("differing_tries", differing_tries)
    print("differing_hints", differing_hints)
    for k, v in sorted(OUTCOMES.items(), key=lambda kv: -kv[1]):
        sys.stderr.write("candidate outcome: %6d  %s\n" % (v, k))


if __name__ == "__main__":
    main(sys.argv[1])
