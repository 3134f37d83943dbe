#include "tracks/model/TrackDocument.h"

TrackDocument::~TrackDocument()
{
    // The commands point at tracks: they go first. A track that outlives the
    // document through another reference must not reach it any more.
    history.clear(true);
    for (const Track::Ptr& track : tracks)
        if (track->document == this)
            track->document = nullptr;
}

void TrackDocument::AddTrack(const Track::Ptr& track)
{
    track->document = this;
    tracks.add(track);
}
