#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class UIResources;

// The program's JUCE look-and-feel, for what JUCE itself draws (dialogs,
// alert windows, file choosers, the standalone program's device settings,
// and the sprite renderer's fonts looked up by name): JUCE's fourth-generation
// look with native alert windows and the product's typefaces from the UI
// archive. A font's typeface name is matched as a whole, case-sensitive
// text: "bebas", "Optima", "Prosto-One" and "Xolonium" get the archive's
// typefaces; every other name (JUCE's default sans-serif name included) gets
// JUCE's default typeface.
//
// Threads: built and installed on the message thread; getTypefaceForFont is
// answered on any thread that resolves a font (the render thread too). The
// typefaces do not change after construction.
class TvkLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // Reads the four ".font" entries; an entry the archive lacks leaves its
    // name on the default typeface.
    explicit TvkLookAndFeel(UIResources& resources);
    ~TvkLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;

private:
    juce::Typeface::Ptr bebas;
    juce::Typeface::Ptr prostoOne;
    juce::Typeface::Ptr xolonium;
    juce::Typeface::Ptr optima;
    juce::Typeface::Ptr defaultTypeface;

    JUCE_DECLARE_NON_COPYABLE(TvkLookAndFeel)
};
