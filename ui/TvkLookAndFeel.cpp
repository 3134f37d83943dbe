#include "ui/TvkLookAndFeel.h"

#include "ui/UIResources.h"

namespace
{
juce::Typeface::Ptr ReadTypeface(UIResources& resources, const char* entry)
{
    const std::unique_ptr<juce::InputStream> stream = resources.OpenEntry(entry);
    // The archive is made with the program: a missing entry is a build fault.
    jassert(stream != nullptr);
    if (stream == nullptr)
        return nullptr;
    return juce::Typeface::Ptr(new juce::CustomTypeface(*stream));
}
} // namespace

TvkLookAndFeel::TvkLookAndFeel(UIResources& resources)
{
    // JUCE has no native alert windows on Linux and draws its own there.
    setUsingNativeAlertWindows(true);
    bebas = ReadTypeface(resources, "bebasneue.font");
    prostoOne = ReadTypeface(resources, "prosto-one.font");
    xolonium = ReadTypeface(resources, "xolonium.font");
    optima = ReadTypeface(resources, "optima.font");
    // The base's answer for a default font, asked directly: asking through
    // juce::Font would go back through the installed look-and-feel.
    defaultTypeface = juce::LookAndFeel_V4::getTypefaceForFont(juce::Font());
}

TvkLookAndFeel::~TvkLookAndFeel() = default;

juce::Typeface::Ptr TvkLookAndFeel::getTypefaceForFont(const juce::Font& font)
{
    const juce::String& name = font.getTypefaceName();
    juce::Typeface::Ptr found;
    if (name == "bebas")
        found = bebas;
    else if (name == "Optima")
        found = optima;
    else if (name == "Prosto-One")
        found = prostoOne;
    else if (name == "Xolonium")
        found = xolonium;
    return found != nullptr ? found : defaultTypeface;
}
