/*
 * Turns guitar samples into one result per hop, built around a single sounding note. Samples
 * collect in the spectrum processor; once a hop is complete, RunHop analyses its magnitudes,
 * pushes per-note harmonic sums into history rings, derives rise ratios and onset scores from them
 * and lets the filter pick a result. Doubtful new notes are held back, and a note the filter drops
 * can stay while the spectrum still shows it. The current hop must be in the rings before they are
 * read, and the previous-hop fields are replaced last.
 */
#include "recognition/GuitarMonoRecognitionProcessor.h"

#include <algorithm>
#include <cstring>

#include "core/OndrelFrame.h"
#include "core/STFT.h"
#include "recognition/HopSpectra.h"
#include "recognition/NoteSetChoice.h"
#include "recognition/NoteTracker.h"
#include "recognition/Salience.h"
#include "recognition/SpectrumAnalysis.h"

namespace
{
constexpr int kFirst = SpectrumFrame::kFirstNote;
constexpr int kLast = SpectrumFrame::kLastNote;
constexpr int kSlots = NoteHistoryRing::kSlots;
constexpr int kNewNotes = 6;

// Takes the larger count, so several failed checks in one hop do not add up and a longer hold is
// never cut short.
void Hold(int32_t* holdOff, int note, int hops)
{
    holdOff[note] = std::max(holdOff[note], hops);
}
} // namespace

GuitarMonoRecognitionProcessor::GuitarMonoRecognitionProcessor(int instrumentKind, int rate)
{
    (void)instrumentKind;
    SalienceGrid44100();
    SalienceGrid48000();
    for (int n = 0; n < 128; ++n)
        noteWeight[n] = n < 40 ? 0.7f : std::min(1.0f, 0.7f + 0.3f * static_cast<float>(n - 40) / 47.0f);
    SetSampleRate(rate);
}

GuitarMonoRecognitionProcessor::~GuitarMonoRecognitionProcessor() = default;

// Clears the holds, fills the three sum histories with silence and builds a new spectrum
// processor, so samples still waiting for a hop are dropped. If the constructor gets a rate that
// FindRateFamily rejects, there is no processor and Process returns false.
void GuitarMonoRecognitionProcessor::SetSampleRate(int rate)
{
    sampleRate = rate;
    std::fill(holdOff, holdOff + SpectrumFrame::kNotes, 0);
    const float zeros[kSlots] = {};
    for (int i = 0; i < NoteHistoryRing::kHops; ++i)
    {
        magnitudeHistory.Push(zeros);
        compressedHistory.Push(zeros);
        sharpenedHistory.Push(zeros);
    }
    samplesSinceHop = 0;

    RateFamily family;
    if (!FindRateFamily(rate, family))
        return;
    baseRate = family.baseRate;
    spectrumProcessor = std::make_shared<GuitarSpectrumProcessor>(family, kWindowBase);
}

void GuitarMonoRecognitionProcessor::SetMaxNotes(int n)
{
    maxNotes = n;
    SetSampleRate(sampleRate);
}

void GuitarMonoRecognitionProcessor::SetNoteWeight(int note, float weight)
{
    if (note >= 0 && note < 128)
        noteWeight[note] = weight;
}

void GuitarMonoRecognitionProcessor::GetOpenStrings(int lowest, std::vector<int>& out)
{
    out.clear();
    out.push_back(lowest);
    for (int note : {45, 50, 55, 59, 64})
        out.push_back(note);
}

// Advances the same processor and sample counter as Process, so samples given here are used up and
// should not be passed to Process too. The output arrays need room for kBins values each and, like
// the widths, stay untouched when no hop completes.
bool GuitarMonoRecognitionProcessor::ComputeSpectrum(const float* samples, int count, float* magnitudesOut,
                                                     float* secondOut, double& width, double& secondWidth)
{
    const std::shared_ptr<GuitarSpectrumProcessor> processor = spectrumProcessor;
    if (!processor || !ComputeSpectrum(*processor, samples, count))
        return false;
    std::copy(magnitudes, magnitudes + SpectrumFrame::kBins, magnitudesOut);
    std::copy(secondMagnitudes, secondMagnitudes + SpectrumFrame::kBins, secondOut);
    width = binWidth;
    secondWidth = secondBinWidth;
    return true;
}

bool GuitarMonoRecognitionProcessor::ComputeSpectrum(GuitarSpectrumProcessor& processor, const float* samples,
                                                     int count)
{
    binWidth = static_cast<double>(sampleRate) / static_cast<double>(processor.GetFftSize());
    // Counted on calls that complete no hop as well, because the period covers all samples since
    // the last hop: 256 samples at 44100 Hz give 256 / 44.1, about 5.8 ms.
    samplesSinceHop += count;
    if (processor.ProcessSamples(samples, count, 2.0f * inputGain, magnitudes) == 0)
        return false;
    std::copy(magnitudes, magnitudes + SpectrumFrame::kBins, secondMagnitudes);
    secondBinWidth = binWidth;
    inputRms = processor.GetSTFT().InputRms();
    hopPeriodMs = static_cast<float>(samplesSinceHop) / (static_cast<float>(sampleRate) / 1000.0f);
    samplesSinceHop = 0;
    return true;
}

bool GuitarMonoRecognitionProcessor::Process(const float* samples, int count, int ignored, OndrelFrame* out,
                                             HopReport* report)
{
    (void)ignored;
    // Held for the whole call, so a processor replaced meanwhile stays alive.
    const std::shared_ptr<GuitarSpectrumProcessor> processor = spectrumProcessor;
    if (!processor || !ComputeSpectrum(*processor, samples, count))
        return false;
    RunHop(*processor, out, report);
    return true;
}

void GuitarMonoRecognitionProcessor::ComputeOnsetScores(const NoteHistoryRing& compressed,
                                                        const NoteHistoryRing& sharpened, float* scores)
{
    std::fill(scores, scores + SpectrumFrame::kNotes, 0.0f);

    // Notes whose compressed sum rose at each of the last three hops, by the
    // product of the rises, largest first (insertion keeps equal products in
    // note order).
    float product[kSlots];
    int order[kSlots];
    int rising = 0;
    for (int n = kFirst; n <= kLast; ++n)
    {
        const float d1 = compressed.Get(n, 0) - compressed.Get(n, 1);
        const float d2 = compressed.Get(n, 1) - compressed.Get(n, 2);
        const float d3 = compressed.Get(n, 2) - compressed.Get(n, 3);
        if (!(d1 > 0.0f && d2 > 0.0f && d3 > 0.0f))
            continue;
        const float p = d1 * d2 * d3;
        int i = rising++;
        // Products 2, 5 and 3 for notes 40, 41 and 42 end up in the order 41, 42, 40.
        while (i > 0 && product[i - 1] < p)
        {
            product[i] = product[i - 1];
            order[i] = order[i - 1];
            --i;
        }
        product[i] = p;
        order[i] = n;
    }

    for (int n = kFirst; n <= kLast; ++n)
    {
        const float n0 = sharpened.Get(n, 0), n1 = sharpened.Get(n, 1), n2 = sharpened.Get(n, 2),
                    n3 = sharpened.Get(n, 3);
        // Sums of 1.0, 1.05, 1.12 and 1.25 from oldest to newest pass; ending at 1.18 they would
        // still rise at each hop but miss the 1.2 total. Silence gives 0 / 0, a NaN, which fails.
        if (n0 / n3 > 1.2f && n2 / n3 > 1.0f && n1 / n2 > 1.0f && n0 / n1 > 1.0f)
            scores[n] += 0.5f;
    }
    for (int i = 0; i < std::min(rising, 3); ++i)
        scores[order[i]] += 0.1f;
}

// Needs the harmonic bins and sharpened values from this hop's AnalyseSpectrum and the compressed
// magnitudes from ComputeHopSpectra. Note n goes into slot n - kFirst, and a harmonic whose bin is
// 0 is left out of the sums.
void GuitarMonoRecognitionProcessor::PushNoteSums()
{
    float magnitude[kSlots], compressed[kSlots], sharpenedValues[kSlots];
    for (int n = kFirst; n <= kLast; ++n)
    {
        const int32_t* b = frame.harmonicBin[n];
        float m = 0.0f, l = 0.0f, sh = 0.0f;
        for (int h = 1; h <= 11; ++h)
        {
            if (b[h] == 0)
                continue;
            m += magnitudes[b[h]];
            l += compressedMagnitudes[b[h]];
            sh += frame.sharpened[b[h]];
        }
        magnitude[n - kFirst] = m;
        compressed[n - kFirst] = l;
        sharpenedValues[n - kFirst] = sh;
    }
    magnitudeHistory.Push(magnitude);
    compressedHistory.Push(compressed);
    sharpenedHistory.Push(sharpenedValues);
}

// Checks only notes absent from the previous hop's result, at most the six lowest. A failed check
// sets a hold of 1, which RunHop counts down to 0 at its end; by then the note is in lastResult
// and is not checked again. A doubtful note that stays in the result is therefore delayed by one
// hop, not refused.
void GuitarMonoRecognitionProcessor::UpdateHoldOff(NoteMask result)
{
    int notes[kNewNotes];
    int count = 0;
    for (NoteMask rest = result & ~lastResult; rest != 0 && count < kNewNotes; rest = NoteMaskWithoutLowest(rest))
        notes[count++] = NoteMaskLowestNote(rest);
    if (count == 0)
        return;
    if (ExplainedPeakRatio(frame, result) < 0.75f)
        for (int i = 0; i < count; ++i)
            Hold(holdOff, notes[i], 1);
    for (int i = 0; i < count; ++i)
    {
        if (HarmonicDipRatio(frame, notes[i], result) < 1.75f)
            Hold(holdOff, notes[i], 1);
        if (PeakShapeShare(frame, notes[i]) < 0.499f)
            Hold(holdOff, notes[i], 1);
    }
}

void GuitarMonoRecognitionProcessor::RunHop(GuitarSpectrumProcessor& processor, OndrelFrame* out, HopReport* report)
{
    meterLevel = std::max(0.0f, meterLevel * kLevelDecay);
    for (float& level : noteLevel)
        level = std::max(0.0f, level * kLevelDecay);

    // Compressed magnitudes over all bins, then bin 0 of both cleared.
    ComputeHopSpectra(magnitudes, rootMagnitudes, compressedMagnitudes);

    // The gate is read once per hop.
    const float gateNow = gate.load(std::memory_order_relaxed);
    AnalyseSpectrum(frame, magnitudes, baseRate, kSharpenExponent, 10.0f * gateNow);

    // Divided by 10 to share the gate's scale: a first score of 1.5 gives 0.15, the default gate.
    triggerLevel.store(frame.candidates.empty() ? 0.0f : frame.candidates.front().score / 10.0f,
                       std::memory_order_relaxed);

    PushNoteSums();

    // Plain division: a silent history gives infinity or NaN, which never fades a note.
    std::fill(riseRatio, riseRatio + SpectrumFrame::kNotes, 0.0f);
    for (int n = kFirst; n <= kLast; ++n)
        riseRatio[n] = magnitudeHistory.Get(n, 0) / magnitudeHistory.Get(n, kRiseLag);

    float scores[SpectrumFrame::kNotes];
    ComputeOnsetScores(compressedHistory, sharpenedHistory, scores);
    onsetScoreHistory.Push(scores + kFirst);
    std::fill(heldOnset, heldOnset + SpectrumFrame::kNotes, 0.0f);
    for (int n = kFirst; n <= kLast; ++n)
    {
        // The ring already contains this hop, so a score of 0.5 stays visible now and for the next
        // ten hops.
        float held = 0.0f;
        for (int k = 0; k < kOnsetHoldHops; ++k)
            held = std::max(held, onsetScoreHistory.Get(n, k));
        heldOnset[n] = held;
    }
    std::copy(heldOnset, heldOnset + SpectrumFrame::kNotes, frame.onsetStrength);

    // The empty test comes first because front() needs an element. At the default gate the limit
    // is 1.5: a first score of 1.2 is below the gate, one equal to the limit is not.
    const bool belowGate = frame.candidates.empty() || 10.0f * gateNow > frame.candidates.front().score;

    filter.Step(frame, riseRatio, belowGate);
    const NoteMask result = filter.PickResult(ageBlock);
    // Runs before the mask below, so a hold set now already hides the note in this hop. Only the
    // copy d loses held notes; result stays whole for lastResult.
    UpdateHoldOff(result);

    NoteMask d = result;
    for (int n = kFirst; n <= kLast; ++n)
        if (holdOff[n] > 0)
            d &= ~NoteMaskBit(n);
    NoteMask output = 0;
    if (d != 0)
    {
        output = d;
    }
    else if (frame.firstValidNote >= kFirst && NoteMaskHas(lastOutput, frame.firstValidNote))
    {
        // The filter let go while the spectrum still shows the note: keep it.
        // Its age continues from the previous hop; counting on from the empty
        // result's 0 would make the tracker strike it again every other hop.
        output = lastOutput;
        // The age stops at 255: 254 and 255 both lead to 255, where a plain increment of 255 would
        // wrap the byte to 0. lastOutput cannot be empty here, since the condition above found a
        // note in it.
        const int kept = NoteMaskLowestNote(lastOutput);
        ageBlock[kept] = static_cast<uint8_t>(std::min<int>(previousAges[kept], 254) + 1);
    }

    AttributeHarmonicEnergies(frame, output, energyTables);
    if (out != nullptr)
        TrackNotes(out->notes, output, ageBlock, binWidth, trackingModeA, trackingModeB, frame, energyTables.energy,
                   sampleRate, processor);

    if (report != nullptr)
    {
        report->mask = output;
        report->spareInt = 0;
        report->inputRms = inputRms;
        report->spareWord = 0;
        report->hopPeriodMs = static_cast<double>(hopPeriodMs);
        report->changed = d != lastOutput;
        std::fill(report->noteScore, report->noteScore + 128, 0.0f);
        for (const NoteScore& entry : frame.accepted)
            report->noteScore[entry.note] = entry.score;
        report->spectralChange = 0.0f;
        report->clarity = 0.0f;
    }

    // Saved last, because the steps above compare with the previous hop. lastOutput is the
    // reported mask and lastResult the filter's choice before holds, so the two can differ.
    lastOutput = output;
    lastResult = result;
    std::copy(ageBlock, ageBlock + SpectrumFrame::kNotes, previousAges);
    for (int n = kFirst; n <= kLast; ++n)
        holdOff[n] = holdOff[n] > 1 ? holdOff[n] - 1 : 0;
}
