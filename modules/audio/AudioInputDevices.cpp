/*
 * Lists input device names and makes devices by name, in both cases by filling a new
 * juce::AudioDeviceManager with JUCE's types and then the registered extra ones. The registry is
 * one static vector that AddDeviceType and RemoveDeviceType change and FillTypes reads, without a
 * lock. A name that two types list is made by the earlier type.
 */
#include "modules/audio/AudioInputDevices.h"

#include <utility>

namespace
{
struct ExtraType
{
    int id;
    AudioInputDevices::TypeMaker maker;
};

std::vector<ExtraType>& ExtraTypes()
{
    static std::vector<ExtraType> types;
    return types;
}

// JUCE's types (scanned) and then the added ones (scanned here).
void FillTypes(juce::AudioDeviceManager& manager)
{
    // Called for its side effect, and first: JUCE creates its own types only while the manager's
    // list is still empty.
    manager.getAvailableDeviceTypes();
    for (const ExtraType& extra : ExtraTypes())
        if (auto type = extra.maker())
        {
            // The manager's own scan has already run by now and is not repeated for a type added
            // later.
            type->scanForDevices();
            manager.addAudioDeviceType(std::move(type));
        }
}
} // namespace

namespace AudioInputDevices
{
std::vector<std::string> ListInputNames()
{
    juce::AudioDeviceManager manager;
    FillTypes(manager);
    std::vector<std::string> names;
    for (juce::AudioIODeviceType* type : manager.getAvailableDeviceTypes())
        for (const juce::String& name : type->getDeviceNames(true))
            names.push_back(name.toStdString());
    return names;
}

InputDevice CreateInputDevice(const std::string& name)
{
    InputDevice made;
    made.types = std::make_unique<juce::AudioDeviceManager>();
    FillTypes(*made.types);
    const juce::String wanted = juce::String::fromUTF8(name.c_str());
    for (juce::AudioIODeviceType* type : made.types->getAvailableDeviceTypes())
        if (type->getDeviceNames(true).contains(wanted))
        {
            // The empty first name means no output device.
            made.device.reset(type->createDevice({}, wanted));
            break;
        }
    return made;
}

int AddDeviceType(TypeMaker maker)
{
    // Ids start at 1 and are not reused after a removal, so an old id cannot remove a newer type.
    static int nextId = 0;
    ExtraTypes().push_back({++nextId, std::move(maker)});
    return nextId;
}

void RemoveDeviceType(int id)
{
    auto& types = ExtraTypes();
    for (auto it = types.begin(); it != types.end(); ++it)
        if (it->id == id)
        {
            types.erase(it);
            return;
        }
}
} // namespace AudioInputDevices
