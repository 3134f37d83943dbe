#pragma once

#include "core/Sprite.h"

class SpriteServer;

// What the render loop needs of the component that owns it and its sprite
// server: the server (to forward the display questions) and the program-wide
// keyboard shortcuts (every pushed key is offered to them). The main render
// component implements it.
//
// Threads: GetSpriteServer from any thread while the owner lives;
// HandleShortcutKey on the message thread.
class SpriteServerHost
{
public:
    virtual ~SpriteServerHost() = default;
    // Null while no server exists.
    virtual SpriteServer* GetSpriteServer() = 0;
    // True when the key was a shortcut (the key still reaches the views).
    virtual bool HandleShortcutKey(const Keys::KeyPress& key) = 0;
};
