#pragma once

// Base of the reference-counted interfaces of the GUI (windows).
//
// An object behind this interface starts with one reference, held by its
// creator. AddRef and Release change the count atomically; the Release that
// brings it to zero deletes the object. Nobody deletes such an object directly.

class IReferenceCounter
{
public:
    virtual ~IReferenceCounter() {}

    // Adds one reference and returns the new count.
    virtual unsigned int AddRef() = 0;
    // Gives up one reference; the last one deletes the object.
    virtual void Release() = 0;
};
