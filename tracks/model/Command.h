#pragma once

// An undoable change of a document. Do performs it and reports whether it
// took effect (a command that fails leaves nothing changed); Undo takes it
// back. Used by one thread at a time.
class Command
{
public:
    virtual ~Command() = default;
    virtual bool Do() = 0;
    virtual bool Undo() = 0;
};
