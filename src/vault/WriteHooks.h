#pragma once

// Points in the writing of a take, in its recovery and in the renaming and removing of the vault's own files by
// name where a test may step in: to kill the process there, as a crash would, or to put another file at a name
// between the check that the name still gives the vault's file and the act on that name (the window a
// descriptor-relative call cannot close; see EntryActs.h). The product sets no hook: reaching a point then does
// nothing but read one atomic pointer.

namespace WriteHooks
{
enum class Point
{
    partWritten,        // a part of the samples is written, more follow (the header's sizes are not patched yet)
    beforeRename,       // the file is written whole and closed, not yet given its name
    nameChecked,        // a name was just found to give the file about to be renamed or removed by it, which follows
    linkedBeforeUnlink, // a rename without RENAME_NOREPLACE linked the file at its new name; its old one goes next
    headerPatched,      // recovery wrote a cut-short take's header for its whole frames; the cut follows
    cutToFrames,        // recovery cut the file to its whole frames; its modification time is set back next
    timeKept            // recovery set the fixed file's modification time back; it gets its name next
};

using Hook = void (*)(Point point);

// Sets the hook (nullptr: none). Tests only.
void set(Hook hook);

// Calls the hook, when one is set, with the point reached.
void reach(Point point);

// Makes every rename that must not replace a file take the way of systems without RENAME_NOREPLACE (a hard link
// at the new name, then the old name removed), as on a kernel or a file system that refuses the flag. Tests only.
void forceLinkRename(bool force);
bool linkRenameForced();
} // namespace WriteHooks
