#pragma once

// Root of the exception hierarchy and the narrow-message family. Include
// "lcommon/core/LException.h" for the whole hierarchy and its helpers.

#include "lcommon/core/LAssert.h"

// One record of an exception's caller trail: the signature and line of a
// function the exception passed through on its way out, and the next record.
class LCallerRecord
{
public:
    LCallerRecord(const char* location, unsigned int line)
        : m_location(location), m_line(line), m_next(nullptr)
    {
    }

    const char* GetLocation() const { return m_location; }
    unsigned int GetLine() const { return m_line; }
    const LCallerRecord* GetNext() const { return m_next; }

private:
    friend class LBaseException;
    const char* m_location;
    unsigned int m_line;
    LCallerRecord* m_next;
};

// Root of every exception the system throws. It carries where it was raised
// (the raising function's signature as a static narrow string, never owned,
// and the source line) and the trail of caller records it gathered while being
// rethrown. Copies copy the location, the line and the whole trail; the
// exception owns its records, so they live as long as the exception.
//
// A raising function constructs the exception with its own signature and line
// and throws it by value:
//     throw LMessageException("Bad thing", __PRETTY_FUNCTION__, __LINE__);
// A function that wants to appear in the trail wraps its body in a try block closed by
// L_CATCH_ADD_CALLER (LException.h).
class LBaseException
{
public:
    LBaseException() : m_firstCaller(nullptr), m_lastCaller(nullptr), m_location(nullptr), m_line(0) {}
    LBaseException(const char* location, unsigned int line)
        : m_firstCaller(nullptr), m_lastCaller(nullptr), m_location(location), m_line(line)
    {
    }
    LBaseException(const LBaseException& other);
    LBaseException& operator=(const LBaseException& other);
    virtual ~LBaseException();

    // Appends a caller record after the current last one.
    void AddCaller(const LCallerRecord& record);
    void AddCaller(const char* location, unsigned int line) { AddCaller(LCallerRecord(location, line)); }

    const char* GetLocation() const { return m_location; }
    unsigned int GetLine() const { return m_line; }
    // The trail, in the order in which the exception passed outward (null when empty).
    const LCallerRecord* GetFirstCaller() const { return m_firstCaller; }
    const LCallerRecord* GetLastCaller() const { return m_lastCaller; }
    // Number of records in the trail.
    unsigned int GetCallerCount() const;

private:
    void CopyTrail(const LBaseException& other);
    void FreeTrail();

    LCallerRecord* m_firstCaller;
    LCallerRecord* m_lastCaller;
    const char* m_location;
    unsigned int m_line;
};

// An exception with a narrow message of at most 255 characters (longer
// messages are cut), always NUL-terminated. Failed assertions are of this class.
class LMessageException : public LBaseException
{
public:
    enum
    {
        kMessageCapacity = 256
    };

    LMessageException(const char* message, const char* location, unsigned int line);

    // The stored message (never null).
    const char* GetMessageText() const { return m_message; }

private:
    char m_message[kMessageCapacity];
};
