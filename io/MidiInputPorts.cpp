/*
 * Passes the port interface on to juce::MidiInput. System hands out the one SystemInputs, whose
 * Open wraps an opened device in a SystemInput that owns it; the device delivers nothing until
 * Start is called.
 */
#include "io/MidiInputPorts.h"

namespace
{
class SystemInput : public MidiInputPorts::OpenInput
{
public:
    explicit SystemInput(std::unique_ptr<juce::MidiInput> opened) : input(std::move(opened)) {}
    // juce::MidiInput stops itself and waits for its callback when deleted.
    ~SystemInput() override = default;

    juce::String GetName() const override { return input->getName(); }
    void Start() override { input->start(); }

private:
    std::unique_ptr<juce::MidiInput> input;
};

class SystemInputs : public MidiInputPorts
{
public:
    juce::Array<juce::MidiDeviceInfo> List() override { return juce::MidiInput::getAvailableDevices(); }

    std::unique_ptr<OpenInput> Open(const juce::MidiDeviceInfo& info, juce::MidiInputCallback& callback) override
    {
        std::unique_ptr<juce::MidiInput> opened = juce::MidiInput::openDevice(info.identifier, &callback);
        // Stopped here, since SystemInput uses its pointer without a check.
        if (opened == nullptr)
            return nullptr;
        return std::make_unique<SystemInput>(std::move(opened));
    }
};
} // namespace

MidiInputPorts& MidiInputPorts::System()
{
    // Built once, on the first call, even when several threads make it together.
    static SystemInputs inputs;
    return inputs;
}
