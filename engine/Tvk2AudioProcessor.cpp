#include "engine/Tvk2AudioProcessor.h"

Tvk2AudioProcessor::Tvk2AudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::mono(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
}

Tvk2AudioProcessor::~Tvk2AudioProcessor() = default;

void Tvk2AudioProcessor::prepareToPlay(double, int) {}

void Tvk2AudioProcessor::releaseResources() {}

bool Tvk2AudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void Tvk2AudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
    midi.clear();
}

juce::AudioProcessorEditor* Tvk2AudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}

void Tvk2AudioProcessor::getStateInformation(juce::MemoryBlock&) {}

void Tvk2AudioProcessor::setStateInformation(const void*, int) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Tvk2AudioProcessor();
}
