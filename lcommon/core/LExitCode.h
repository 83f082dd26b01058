#pragma once

// Exit codes of the process.
namespace LExitCode
{
// The process failed: an exception reached a top-level handler (of the process or of a
// thread), or the GUI thread could not go on.
constexpr unsigned int kFailure = 0xC0000001u;
} // namespace LExitCode
