#include "recognition/NonRealTimeFilter.h"

NonRealTimeFilter::NonRealTimeFilter(TemporalTracking* historyIn, const StringTuning& tuningIn)
    : history(historyIn), tuning(tuningIn)
{
    Reset();
}

void NonRealTimeFilter::Reset()
{
    hypotheses.Clear();
    NoteHypothesis* empty = hypotheses.Append();
    empty->score = 1.0;
    hopCounter = 0;
    frame = nullptr;
}
