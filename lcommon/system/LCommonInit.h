#pragma once

// Start and stop of the foundation library, called by the program's entry point
// on its first thread before any other thread exists and after they all ended.

namespace LCommon
{

// In this order: fills the OS version cache (with RtlGetNtVersionNumbers allowed
// when `useNtVersionNumbers` is non-zero), looks up IsDebuggerPresent, creates
// the memory manager, sets up the character-set layer, creates
// LCommon::System::Manager.
void Initialize(unsigned int useNtVersionNumbers);

// In this order: destroys LCommon::System::Manager, destroys the memory manager.
void Uninitialize();

} // namespace LCommon
