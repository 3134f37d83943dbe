#pragma once

class Track;

// Grip segments, then fingers (not for a track whose trackCode is 9), then
// chord roots, each keeping an existing annotation when its flag says so. A
// failed grip or finger search does not stop the later passes. Returns the
// root pass's result (true). Caller's thread; allocates two search pools of
// 100,000 nodes one after the other.
bool AnnotateTrack(Track& track, bool keepGrips, bool keepFingers, bool keepRoots);
