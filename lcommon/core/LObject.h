#pragma once

// Root of the library's polymorphic classes. It has no data. Destructors in
// this hierarchy may report misuse by throwing, so they are noexcept(false).
class LObject
{
public:
    LObject() = default;
    virtual ~LObject() noexcept(false) {}

    // For a plain LObject: destroys the object.
    virtual void Release() { delete this; }
};
