/*
 * Wraps a player's video surface in a desktop window and routes the close button to the player,
 * which owns the window and deletes it later.
 */
#include "modules/audio/MediaVideoWindow.h"

#include "modules/audio/MediaPlayer.h"

MediaModule::VideoWindow::VideoWindow(Player& owner)
    : juce::DocumentWindow(owner.GetFile().getFileName(), juce::Colours::black, juce::DocumentWindow::allButtons, true),
      player(owner), surface(VideoSurface::Create())
{
    surface->Load(owner.GetFile());
    surface->SetAudioVolume(0.0f);
    setUsingNativeTitleBar(true);
    setContentNonOwned(surface.get(), false);
    setResizable(true, true);
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio(kAspect);
    centreWithSize(kWidth, kHeight);
    setVisible(true);
}

MediaModule::VideoWindow::~VideoWindow()
{
    // The surface member is destroyed before the window base, so it is detached while both still
    // exist.
    clearContentComponent();
}

void MediaModule::VideoWindow::closeButtonPressed()
{
    player.CloseVideoWindow();
}
