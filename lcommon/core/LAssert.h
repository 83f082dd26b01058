#pragma once

// Internal checks. They stay active in every build: a failed check throws an
// LMessageException whose message is "Assertion failed, " followed by the text
// of the tested condition (cut to its first 236 characters), with the location
// and line of the check.
//
//   L_ASSERT(cond)              the condition text is #cond, the location
//                               __PRETTY_FUNCTION__.
//   L_ASSERT_TEXT(cond, "text") the condition text is given literally (use it
//                               where the text must stay exact whatever the
//                               formatting of the expression).
//   L_ASSERT_AT(cond, "text", "location")  both given literally.

// Raises the assertion exception; never returns. `condition` is the text of the
// tested expression, for example "!IsLocked()".
[[noreturn]] void AssertFailed(const char* location, unsigned int line, const char* condition);

#define L_ASSERT_AT(cond, text, location)                                                                    \
    do                                                                                                       \
    {                                                                                                        \
        if (!(cond))                                                                                         \
        {                                                                                                    \
            AssertFailed((location), __LINE__, (text));                                                      \
        }                                                                                                    \
    } while (0)

#define L_ASSERT_TEXT(cond, text) L_ASSERT_AT(cond, text, __PRETTY_FUNCTION__)
#define L_ASSERT(cond) L_ASSERT_AT(cond, #cond, __PRETTY_FUNCTION__)

// A point that must never be reached: fails with the given condition text.
#define L_ASSERT_FAIL(text) AssertFailed(__PRETTY_FUNCTION__, __LINE__, (text))
