#pragma once

// Points in the writing of a take where a test may step in (to kill the process there, as a crash would). The
// product sets no hook: reaching a point then does nothing but read one atomic pointer.

namespace WriteHooks
{
enum class Point
{
    partWritten, // a part of the samples is written, more follow (the header's sizes are not patched yet)
    beforeRename // the file is written whole and closed, not yet given its name
};

using Hook = void (*)(Point point);

// Sets the hook (nullptr: none). Tests only.
void set(Hook hook);

// Calls the hook, when one is set, with the point reached.
void reach(Point point);
} // namespace WriteHooks
