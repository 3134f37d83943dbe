#include "modules/audio/StratumExpressorModule.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "modules/audio/ExpressorEntryPoints.h"
#include "modules/audio/ScriptedParameterRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr const char* kEffectName = "Stratum Expressor";
constexpr int32_t kExpressorAttackMs = 7;
constexpr int32_t kExpressorReleaseMs = 100;
constexpr double kExpressorQuality = 10.0;
} // namespace

StratumExpressorModule::StratumExpressorModule(ModuleAPI& moduleApi, const LoadData& data)
    : OndrelModule(moduleApi, kModuleKindAudio)
{
    name = kEffectName;
    attackMs = kExpressorAttackMs;
    releaseMs = kExpressorReleaseMs;
    quality = kExpressorQuality;
    entries = Expressor::Table();
    sliderTexture = api.CreateTexture(kTextureDrawn);
    GatherParameterNames();
    entries.construct();
    CopyValuesToRecords();
    if (data.state == nullptr || !LoadState(data))
        if (data.begin != nullptr && data.end > data.begin)
            ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin));
    for (int i = 0; i < kParameterCount; ++i)
        followed[i] = GetParameter(i);
}

// The textures belong to the API; the renderers to the effect.
StratumExpressorModule::~StratumExpressorModule() = default;

double StratumExpressorModule::GetParameter(int i) const
{
    return entries.getParameterValue(i);
}

void StratumExpressorModule::SetParameter(int i, double value)
{
    ScriptedParameterRecords::SetShared(*this, *this, kParameterCount, i, value);
}

void StratumExpressorModule::CopyValuesToRecords()
{
    ScriptedParameterRecords::CopySharedToRecords(*this, *this, kParameterCount);
}

// ---------------------------------------------------------------------------
// State

bool StratumExpressorModule::SaveState(ByteBuffer& writer, FileTree*)
{
    ScriptedParameterRecords::SaveShared(*this, *this, kParameterCount, writer,
                                         [this](int i) { return parameterNames[static_cast<size_t>(i)]; });
    return true;
}

bool StratumExpressorModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    ScriptedParameterRecords::LoadShared(*this, *this, kParameterCount, *data.state,
                                         [this](int i) { return parameterNames[static_cast<size_t>(i)]; });
    return true;
}

bool StratumExpressorModule::ReceiveData(const uint8_t* bytes, int32_t size)
{
    if (bytes == nullptr || size <= 0)
        return false;
    const int floats = std::min(GetParameterCount(), static_cast<int>(size / int32_t(sizeof(float))));
    for (int i = 0; i < floats; ++i)
    {
        float value = 0.0f;
        std::memcpy(&value, bytes + i * sizeof(float), sizeof value);
        SetParameter(i, value);
    }
    const auto* text = reinterpret_cast<const char*>(bytes + floats * sizeof(float));
    const size_t rest = static_cast<size_t>(size) - static_cast<size_t>(floats) * sizeof(float);
    freeText.assign(text, strnlen(text, rest));
    return true;
}

// ---------------------------------------------------------------------------
// Audio

void StratumExpressorModule::Prepare(bool, int32_t sampleRate, int32_t)
{
    ScriptedNHXEffect::Prepare(sampleRate);
}

OndrelFrame* StratumExpressorModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    // A cabled parameter follows its source into the shared value.
    ScriptedParameterRecords::FollowCabledRecords(renderModulations, *this, followed, kParameterCount);
    Process(block, frame);
    return frame;
}
