/*
 * Keeps a module's parameter records and the effect table's shared values in step. For uncabled
 * parameters the shared value is the source and is copied into the record; for cabled ones the
 * record is the source, and FollowCabledRecords pushes its value to the table. The table's get and
 * set entries are called without a null check, so both must be filled in.
 */
#include "modules/audio/ScriptedParameterRecords.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "framework/OndrelModule.h"
#include "modules/audio/ScriptedEffect.h"

#include <algorithm>

namespace ScriptedParameterRecords
{
void SetShared(OndrelModule& module, ScriptedEffect& effect, int count, int i, double value)
{
    if (i < 0 || i >= count)
        return;
    effect.entries.setParameterValue(i, value);
    // Reads the value back instead of storing the argument, so the record shows what the table
    // kept.
    if (module.modulations[i].kind != kCableKind)
        module.modulations[i].SetValue(effect.entries.getParameterValue(i));
}

void CopySharedToRecords(OndrelModule& module, const ScriptedEffect& effect, int count)
{
    for (int i = 0; i < count; ++i)
        if (module.modulations[i].kind != kCableKind)
            module.modulations[i].SetValue(std::clamp(effect.entries.getParameterValue(i), 0.0, 1.0));
}

void SaveShared(OndrelModule& module, ScriptedEffect& effect, int count, ByteBuffer& writer,
                const std::function<std::string(int)>& key)
{
    // Must come before the writing, or uncabled records could be saved with outdated values.
    CopySharedToRecords(module, effect, count);
    for (int i = 0; i < effect.GetParameterCount() && i < count; ++i)
        module.SaveParameterCable(writer, key(i).c_str(), i);
}

void LoadShared(OndrelModule& module, ScriptedEffect& effect, int count, const StateTextNode& node,
                const std::function<std::string(int)>& key)
{
    for (int i = 0; i < effect.GetParameterCount() && i < count; ++i)
    {
        const StateTextNode* entry = node.FindChild(key(i));
        if (entry == nullptr)
            continue;
        // The shared value must follow a successful load, because the next CopySharedToRecords
        // would otherwise overwrite an uncabled record with the old one.
        if (OndrelModule::LoadParameterState(module, entry, i, ParameterRecord()))
            effect.entries.setParameterValue(i, module.modulations[i].Value());
    }
}

void FollowCabledRecords(const ParameterRecord* records, ScriptedEffect& effect, double* followed, int count)
{
    if (records == nullptr)
        return;
    for (int i = 0; i < count; ++i)
    {
        const ParameterRecord& record = records[i];
        if (record.kind != kCableKind)
            continue;
        const double value = record.Value();
        // Calls the table only on a change: with followed at 0.5, a record at 0.5 does nothing and
        // one at 0.6 sets the value once.
        if (value != followed[i])
        {
            followed[i] = value;
            effect.entries.setParameterValue(i, value);
        }
    }
}
} // namespace ScriptedParameterRecords
