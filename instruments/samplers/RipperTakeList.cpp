/*
 * Gathers recorded blocks into one take for each note and velocity pair, and turns a take into
 * bytes and a file name. AppendBlock finds or creates the take, empties it when its pair returns
 * after another one, and then appends up to the frame limit.
 */
#include "instruments/samplers/RipperTakeList.h"

#include <algorithm>

namespace Ripper
{
TakeList::TakeList()
{
    takes.reserve(128);
}

void TakeList::AppendBlock(int note, int velocity, const float* left, const float* right, int frames)
{
    // Worked out before the last pair is overwritten. After blocks for 52/97, 60/80 and 52/97
    // again, the third finds this true, so the first take is emptied and refilled in its old
    // place.
    const bool changed = note != lastNote || velocity != lastVelocity;
    lastNote = note;
    lastVelocity = velocity;
    auto found = std::find_if(takes.begin(), takes.end(),
                              [&](const StereoSample& t) { return t.note == note && t.velocity == velocity; });
    if (found == takes.end())
    {
        StereoSample take;
        take.note = note;
        take.velocity = velocity;
        takes.push_back(std::move(take));
        found = takes.end() - 1;
    }
    else if (changed)
    {
        found->left.clear();
        found->right.clear();
    }
    // The appended count never exceeds the room, so left stays within kMaxTakeFrames and this
    // subtraction cannot wrap. With room for 100 frames, a block of 256 adds 100; a negative frame
    // count adds none.
    const size_t room = kMaxTakeFrames - found->left.size();
    const size_t n = std::min(room, static_cast<size_t>(std::max(frames, 0)));
    found->left.insert(found->left.end(), left, left + n);
    found->right.insert(found->right.end(), right, right + n);
}

void TakeList::Encode(const StereoSample& take, ByteBuffer& out)
{
    out.WriteUInt32(static_cast<uint32_t>(take.note));
    out.WriteUInt32(static_cast<uint32_t>(take.velocity));
    out.WriteUInt32(static_cast<uint32_t>(take.left.size()));
    for (float v : take.left)
        out.WriteFloat(v);
    out.WriteUInt32(static_cast<uint32_t>(take.right.size()));
    for (float v : take.right)
        out.WriteFloat(v);
}

std::string TakeList::FileName(const StereoSample& take)
{
    return std::to_string(take.note) + "_" + std::to_string(take.velocity) + ".stereo";
}
} // namespace Ripper
