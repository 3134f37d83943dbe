/*
 * Pulls a FLAC file through libFLAC's callbacks into a one-frame buffer and serves it in whatever
 * sizes Read is asked for. Open starts the decoder and runs it until Metadata has stored the rate,
 * channels and length; it must succeed before Read is called. Read empties pending and steps
 * libFLAC only when nothing is left in it. Write refills it inside that step, on the same thread,
 * so the shared fields need no lock.
 */
#include "core/juce/FlacFileDecoder.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>

namespace
{
FLAC__StreamDecoder* AsDecoder(void* decoder)
{
    return static_cast<FLAC__StreamDecoder*>(decoder);
}
} // namespace

struct FlacFileDecoder::Callbacks
{
    static FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[], void* client)
    {
        auto& self = *static_cast<FlacFileDecoder*>(client);
        const int frames = static_cast<int>(frame->header.blocksize);
        const int bits = static_cast<int>(frame->header.bits_per_sample);
        // channels stays 0 until STREAMINFO has been seen. Aborting makes the step in Read fail,
        // which ends the data.
        if (self.channels < 1 || bits < 1 || bits > 32)
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        // A frame may carry another channel count than the header names:
        // missing channels are silent, extra ones are dropped.
        const int carried = std::min(self.channels, static_cast<int>(frame->header.channels));
        // The last argument keeps the existing allocation when it is large enough, so frames of
        // equal size do not reallocate.
        self.pending.setSize(self.channels, frames, false, false, true);
        // Uses the frame's own bit depth: at 16 bits the scale is 1 / 32768, so -32768 gives -1.0.
        // The 64-bit one keeps the shift by 31 for 32-bit samples in range.
        const double scale = 1.0 / static_cast<double>(int64_t{1} << (bits - 1));
        for (int ch = 0; ch < self.channels; ++ch)
        {
            float* out = self.pending.getWritePointer(ch);
            if (ch >= carried)
            {
                std::fill(out, out + frames, 0.0f);
                continue;
            }
            for (int i = 0; i < frames; ++i)
                out[i] = static_cast<float>(buffer[ch][i] * scale);
        }
        // Overwriting loses nothing, because Read asks for a frame only when pendingCount is 0.
        self.pendingStart = 0;
        self.pendingCount = frames;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
    {
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        auto& self = *static_cast<FlacFileDecoder*>(client);
        const auto& info = metadata->data.stream_info;
        self.sampleRate = static_cast<double>(info.sample_rate);
        self.channels = static_cast<int>(info.channels);
        self.claimedLength = static_cast<int64_t>(info.total_samples);
    }

    // Lost sync, bad headers and CRC mismatches: libFLAC looks for the next
    // frame by itself; only the frames it decodes count.
    static void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}
};

FlacFileDecoder::FlacFileDecoder() : decoder(FLAC__stream_decoder_new())
{
}

FlacFileDecoder::~FlacFileDecoder()
{
    if (decoder != nullptr)
        FLAC__stream_decoder_delete(AsDecoder(decoder));
}

bool FlacFileDecoder::Open(const juce::File& file)
{
    if (decoder == nullptr)
        return false;
    // libFLAC keeps this as the client pointer, so the object must stay at its address while the
    // decoder is in use.
    if (FLAC__stream_decoder_init_file(AsDecoder(decoder), file.getFullPathName().toRawUTF8(), &Callbacks::Write,
                                       &Callbacks::Metadata, &Callbacks::Error,
                                       this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;
    // Metadata runs within this call, so the fields tested below are set by the time it returns.
    if (!FLAC__stream_decoder_process_until_end_of_metadata(AsDecoder(decoder)))
        return false;
    return channels > 0 && sampleRate > 0.0;
}

int FlacFileDecoder::Read(juce::AudioBuffer<float>& destination, int startFrame, int frames)
{
    // Channels the destination lacks are not copied, but their frames still count as consumed.
    const int copyChannels = std::min(channels, destination.getNumChannels());
    int done = 0;
    while (done < frames)
    {
        if (pendingCount == 0)
        {
            if (ended)
                break;
            // One frame (or a metadata block, or nothing at the end).
            if (!FLAC__stream_decoder_process_single(AsDecoder(decoder)))
                ended = true;
            const auto state = FLAC__stream_decoder_get_state(AsDecoder(decoder));
            if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED ||
                state == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR || state == FLAC__STREAM_DECODER_SEEK_ERROR)
                ended = true;
            // Goes round again because the step may have filled pending and also set ended; those
            // samples are still handed out, as ended is looked at only when pending is empty.
            // After a metadata block the next pass simply steps again.
            continue;
        }
        // With 4096-frame blocks and reads of 1000, the fifth read takes the last 96 frames, then
        // 904 from the next block.
        const int n = std::min(pendingCount, frames - done);
        for (int ch = 0; ch < copyChannels; ++ch)
            destination.copyFrom(ch, startFrame + done, pending, ch, pendingStart, n);
        pendingStart += n;
        pendingCount -= n;
        done += n;
    }
    return done;
}
