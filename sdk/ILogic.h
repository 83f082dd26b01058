#pragma once

// The companion object of the GUI, created together with it (by the built-in
// GUI or by a plug-in's PSU_CreateObjects). The process gives it the GUI with
// SetGui right after creation and asks nothing else of it.

class IGui;

class ILogic
{
public:
    // `gui` must not be null.
    virtual void SetGui(IGui* gui) = 0;

protected:
    // The object is never deleted through this interface: the built-in logic is
    // deleted by its creator, a plug-in's by its PSU_DeleteObjects.
    ~ILogic() {}
};
