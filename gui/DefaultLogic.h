#pragma once

// The built-in companion object of the GUI: it keeps the built-in GUI it was
// given. It works only with the built-in GUI; any other GUI (or none) is the
// fatal assertion "m_gui != NULL".

#include "sdk/IGui.h"
#include "sdk/ILogic.h"

class DefaultGui;

class DefaultLogic : public ILogic
{
public:
    DefaultLogic() : m_gui(nullptr) {}
    virtual ~DefaultLogic() {}

    DefaultLogic(const DefaultLogic&) = delete;
    DefaultLogic& operator=(const DefaultLogic&) = delete;

    void SetGui(IGui* gui) override;

    // Null until SetGui.
    DefaultGui* GetGui() const { return m_gui; }

private:
    DefaultGui* m_gui;
};
