#pragma once

// Timestamps of the start-up steps, for the application benchmark.
//
// When the environment variable KELVARN_STARTUP_TRACE names a file, Mark
// records the performance counter with the name of the step that has just
// ended, and Write stores the records in that file: a first line
// "frequency <counts per second>", then one line "<counter> <step>" per mark,
// in the order of the marks. Without the variable, Mark and Write only test a
// flag (the variable is looked up once, at the first mark).
//
// Only the first thread calls these, before Run; nothing is locked.

namespace StartupTrace
{

// `step` must be a literal: only the pointer is kept.
void Mark(const char* step);

// Writes the file; a failure to write it is ignored (the benchmark then reports
// that the marks are missing).
void Write();

} // namespace StartupTrace
