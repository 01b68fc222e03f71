/*
 * Keeps the test hook and the forced-link-rename flag in process-wide atomics, so tests may set
 * them while the writing code reads them.
 */
#include "vault/WriteHooks.h"

#include <atomic>

namespace WriteHooks
{
namespace
{
std::atomic<Hook> current{nullptr};
std::atomic<bool> linkRename{false};
} // namespace

void set(Hook hook) { current.store(hook); }

void reach(Point point)
{
    // Loading the pointer once means a hook cleared between the check and the call is still
    // called, never a null one.
    if (const auto hook = current.load())
        hook(point);
}

void forceLinkRename(bool force) { linkRename.store(force); }
bool linkRenameForced() { return linkRename.load(); }
} // namespace WriteHooks
