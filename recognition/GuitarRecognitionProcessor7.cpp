/*
 * Recognises sets of notes from guitar samples, hop by hop. Process feeds the spectrum processor,
 * and RunHop takes each finished hop onwards: the spectrum becomes per-note sums in history rings,
 * rises are read from those, a hypothesis search leads to a chosen set, and holds and an
 * acceptance test thin that set into the output. The two sets are kept apart: tracker energies and
 * hold updates use the chosen one, while the mask history stores the output. FinishHop comes last
 * because earlier steps compare with the previous hop.
 */
#include "recognition/GuitarRecognitionProcessor7.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/OndrelFrame.h"
#include "core/STFT.h"
#include "recognition/HopSpectra.h"
#include "recognition/HypothesisEvaluation.h"
#include "recognition/NoteSetChoice.h"
#include "recognition/NoteTracker.h"
#include "recognition/OnsetDetection.h"
#include "recognition/Salience.h"
#include "recognition/SpectrumAnalysis.h"

namespace
{
constexpr int kFirst = SpectrumFrame::kFirstNote;
constexpr int kLast = SpectrumFrame::kLastNote;
constexpr int kSlots = NoteHistoryRing::kSlots;
constexpr int kRiseLag = 11;
} // namespace

GuitarRecognitionProcessor7::GuitarRecognitionProcessor7(const StringTuning& tuningIn, int rate)
    : search(this, tuningIn), tuning(tuningIn)
{
    // Build the salience grids now rather than in the first hop.
    SalienceGrid44100();
    SalienceGrid48000();
    SetSampleRate(rate);
    std::fill(previousEnvelope, previousEnvelope + SpectrumFrame::kBins, 0.0f);
}

GuitarRecognitionProcessor7::~GuitarRecognitionProcessor7() = default;

void GuitarRecognitionProcessor7::SetSampleRate(int rate)
{
    sampleRate = rate;
    std::fill(shapeHold, shapeHold + kNoteSlots, 0);
    std::fill(peakHold, peakHold + kNoteSlots, 0);
    std::fill(holdOff, holdOff + SpectrumFrame::kNotes, 0);

    const float zeros[kSlots] = {};
    for (int i = 0; i < kHistoryHops; ++i)
    {
        magnitudeSum.Push(zeros);
        sharpenedSum.Push(zeros);
        compressedSum.Push(zeros);
        rootSum.Push(zeros);
        ridgeSum.Push(zeros);
    }

    RateFamily family;
    if (!FindRateFamily(rate, family))
    {
        // Dropping the processor makes Process return false until a known rate is set, rather than
        // analysing with the former rate's family.
        spectrumProcessor.reset();
        return;
    }
    baseRate = family.baseRate;
    spectrumProcessor = std::make_shared<GuitarSpectrumProcessor>(family, kWindowBase);
}

bool GuitarRecognitionProcessor7::Process(const float* samples, int count, int ignored, OndrelFrame* out,
                                          HopReport* report)
{
    if (sampleRate == 0)
        return false;
    // Held for the whole call, so a processor replaced meanwhile stays alive.
    const std::shared_ptr<GuitarSpectrumProcessor> processor = spectrumProcessor;
    if (!processor)
        return false;

    const int samplesInHop = processor->ProcessSamples(samples, count, kInputGain, hopMagnitudes);
    if (samplesInHop == 0)
        return false;

    RunHop(*processor, samplesInHop, out, report);
    return true;
}

void GuitarRecognitionProcessor7::RunHop(GuitarSpectrumProcessor& processor, int samplesInHop, OndrelFrame* out,
                                         HopReport* report)
{
    inputRms = processor.GetSTFT().InputRms();
    hopPeriodMs = static_cast<float>(samplesInHop) / (static_cast<float>(sampleRate) / 1000.0f);

    ComputeHopSpectra(hopMagnitudes, rootMagnitudes, compressedMagnitudes);

    // The gate is read once per hop.
    AnalyseSpectrum(frame, hopMagnitudes, baseRate, kSharpenExponent, 10.0f * gate.load(std::memory_order_relaxed));

    extensionCount = std::min(static_cast<int>(frame.accepted.size()), kExtensionCandidates);
    std::copy(frame.accepted.begin(), frame.accepted.begin() + extensionCount, extensionCandidates);

    UpdateTriggerLevel();
    PushNoteFeatures();
    ComputeRiseRatio();
    DetectHopOnsets();
    // Read before UpdateSpectralChange adds this hop's value, so the search sees changes up to the
    // previous hop only.
    recentChange = RecentChange();
    search.Search(frame, extensionCandidates, extensionCount, riseRatio, maxNotes, recentChange);

    const NoteMask chosen = ChooseNoteSet();
    // From here chosen stays as it is, for the energies and FinishHop, and only output loses
    // notes.
    NoteMask output = RemoveHeldNotes(chosen, maskHistory[maskIndex], holdOff);
    UpdateSpectralChange();
    output = AcceptanceTest(output);

    // The harmonic energies of the chosen set, for the note tracker.
    AttributeHarmonicEnergies(frame, chosen, trackerTables);
    clarity = NoteClarity(frame, output);

    // Has to precede FinishHop, which makes output the newest mask; the changed flag would
    // otherwise compare it with itself.
    if (report != nullptr)
        FillReport(*report, output);
    if (out != nullptr)
        TrackNotes(out->notes, output, ageBlock,
                   static_cast<double>(sampleRate) / static_cast<double>(processor.GetFftSize()), trackingModeA,
                   trackingModeB, frame, trackerTables.energy, sampleRate, processor);
    FinishHop(chosen, output);
}

void GuitarRecognitionProcessor7::DetectHopOnsets()
{
    float onset[SpectrumFrame::kNotes];
    DetectOnsets(*this, frame, onset);
    onsetHistory.Push(onset + kFirst);
    std::copy(onset, onset + SpectrumFrame::kNotes, frame.onsetStrength);
}

NoteMask GuitarRecognitionProcessor7::ChooseNoteSet()
{
    NoteMask chosen = 0;
    PickBestHypothesis(search, chosen, ageBlock);

    const int lowest = tuning.LowestNote();
    // The lowest note goes first, so the loop can stop at the first one in range: with a lowest
    // string of 40, notes 38, 39 and 45 leave 45.
    while (chosen != 0 && NoteMaskLowestNote(chosen) < lowest)
        chosen = NoteMaskWithoutLowest(chosen);

    // A weak frame keeps only notes established over the last outputs, and so
    // does the next hop's search.
    if (NoteClarity(frame, chosen) <= kWeakClarity)
    {
        const NoteMask established = EstablishedNotes(maskHistory, maskIndex, kHistoryHops, kPersistenceHops);
        chosen &= established;
        search.RestrictHypotheses(established);
    }

    // previousChosen still holds the last hop's set, as FinishHop replaces it later. The onset
    // step works on the counts this call leaves, so the order of the two matters.
    UpdateHoldOff(search, chosen, previousChosen, holdOff, IsSingleStep(chosen, previousChosen));
    AdjustHoldOffForOnsets(chosen, previousChosen, frame.onsetStrength, holdOff);
    return chosen;
}

// Measures change as 1 minus the cosine similarity of this hop's and the last hop's peak
// envelopes. Equal shapes give 0, even when one is twice as large, and envelopes with no non-zero
// bin in common give 1. The clamp removes rounding beyond 0 to 1, and an all-zero envelope gives 0
// instead of a division by 0.
void GuitarRecognitionProcessor7::UpdateSpectralChange()
{
    float envelope[SpectrumFrame::kBins];
    DecayingPeakEnvelope(frame.magnitude, envelope, SpectrumFrame::kBins, kEnvelopeDecay);
    double aa = 0.0, bb = 0.0, ab = 0.0;
    for (int i = 0; i < SpectrumFrame::kBins; ++i)
    {
        aa += static_cast<double>(envelope[i]) * envelope[i];
        bb += static_cast<double>(previousEnvelope[i]) * previousEnvelope[i];
        ab += static_cast<double>(envelope[i]) * previousEnvelope[i];
    }
    float change = 0.0f;
    if (aa != 0.0 && bb != 0.0)
        change = static_cast<float>(std::min(1.0, std::max(0.0, 1.0 - ab / (std::sqrt(aa) * std::sqrt(bb)))));
    const float previous = changeRing[changeIndex];
    changeIndex = (changeIndex + 1) % kChangeRingLength;
    // Lets a peak fade slowly: an entry of 0.8 followed by a change of 0 stores 0.8 times
    // kChangeDecay.
    changeRing[changeIndex] = std::max(previous * kChangeDecay, change);
    std::copy(envelope, envelope + SpectrumFrame::kBins, previousEnvelope);
}

// Passes a set that is a single step from the last output. Other sets are judged by clarity, the
// largest change at ages 3 to 9 and whether any of ten output sets holds a note. On failure new
// notes are cut: 40 and 47 after an output of 40 leave 40, and after an empty output nothing is
// left.
NoteMask GuitarRecognitionProcessor7::AcceptanceTest(NoteMask output) const
{
    const NoteMask last = maskHistory[maskIndex];
    if (IsSingleStep(output, last))
        return output;
    bool recent = false;
    for (int k = 0; k < 10; ++k)
        recent = recent || GetOutputSet(k) != 0;
    float z = 0.0f;
    for (int k = 3; k <= 9; ++k)
        z = std::max(z, GetSpectralChange(k));
    if (PassesAcceptance(NoteClarity(frame, output), z, recent))
        return output;
    // Not convincing: only notes already sounding survive.
    return output & last;
}

void GuitarRecognitionProcessor7::UpdateTriggerLevel()
{
    float level = 0.0f;
    if (!frame.candidates.empty())
    {
        const NoteScore first = frame.candidates.front();
        const int harmonics = static_cast<int>(5000.0 / NoteToFrequency(static_cast<double>(first.note)));
        level = 11.0f / static_cast<float>(std::min(harmonics, 11)) *
                (static_cast<float>(first.note - 40) / 47.0f * 0.3f + 0.7f) * first.score / 10.0f;
    }
    triggerLevel.store(level, std::memory_order_relaxed);
}

void GuitarRecognitionProcessor7::PushNoteFeatures()
{
    float magnitude[kSlots], sharpenedValues[kSlots], compressed[kSlots], root[kSlots], ridge[kSlots];
    for (int n = kFirst; n <= kLast; ++n)
    {
        const int32_t* b = frame.harmonicBin[n];
        float m = 0.0f, sh = 0.0f, l = 0.0f, s = 0.0f, r = 0.0f;
        for (int h = 1; h <= 11; ++h)
        {
            if (b[h] == 0)
                continue;
            m += hopMagnitudes[b[h]];
            sh += frame.sharpened[b[h]];
            l += compressedMagnitudes[b[h]];
            s += rootMagnitudes[b[h]];
        }
        // Adds the weakest of three neighbouring harmonics, so 4, 1 and 5 add 1 and a lone peak
        // between zeros adds nothing. Running h from 2 to 10 keeps both neighbours within 1 to 11.
        for (int h = 2; h <= 10; ++h)
        {
            if (b[h] == 0 || b[h - 1] == 0 || b[h + 1] == 0)
                continue;
            r += std::min(std::min(rootMagnitudes[b[h - 1]], rootMagnitudes[b[h]]), rootMagnitudes[b[h + 1]]);
        }
        const int slot = n - kFirst;
        magnitude[slot] = m;
        sharpenedValues[slot] = sh;
        compressed[slot] = l;
        root[slot] = s;
        ridge[slot] = r;
    }
    magnitudeSum.Push(magnitude);
    sharpenedSum.Push(sharpenedValues);
    compressedSum.Push(compressed);
    rootSum.Push(root);
    ridgeSum.Push(ridge);
}

void GuitarRecognitionProcessor7::ComputeRiseRatio()
{
    // Plain division: a silent history gives infinity or NaN, and a NaN fails
    // every later comparison, so it never counts as a rise.
    std::fill(riseRatio, riseRatio + SpectrumFrame::kNotes, 0.0f);
    for (int n = kFirst; n <= kLast; ++n)
        riseRatio[n] = magnitudeSum.Get(n, 0) / magnitudeSum.Get(n, kRiseLag);
}

float GuitarRecognitionProcessor7::RecentChange() const
{
    float largest = changeRing[changeIndex];
    // Adding the ring length before the modulo keeps the index from going negative: with
    // changeIndex 2, k = 5 reads slot kChangeRingLength - 3.
    for (int k = 1; k < 10; ++k)
        largest = std::max(largest, changeRing[(changeIndex + kChangeRingLength - k) % kChangeRingLength]);
    return largest;
}

void GuitarRecognitionProcessor7::FillReport(HopReport& report, NoteMask output) const
{
    report.mask = output;
    report.spareInt = 0;
    report.inputRms = inputRms;
    report.spareWord = 0;
    report.hopPeriodMs = static_cast<double>(hopPeriodMs);
    report.changed = output != maskHistory[maskIndex];
    std::fill(report.noteScore, report.noteScore + 128, 0.0f);
    for (const NoteScore& entry : frame.accepted)
        report.noteScore[entry.note] = entry.score;
    report.spectralChange = changeRing[changeIndex];
    report.clarity = clarity;
}

void GuitarRecognitionProcessor7::FinishHop(NoteMask chosen, NoteMask output)
{
    // Advancing before writing keeps maskIndex on the newest output. The holds are counted down
    // only now, after this hop has used them, and stop at 0.
    maskIndex = (maskIndex + 1) % kHistoryHops;
    maskHistory[maskIndex] = output;
    previousChosen = chosen;
    for (int n = kFirst; n <= kLast; ++n)
        holdOff[n] = holdOff[n] > 0 ? holdOff[n] - 1 : 0;
}
