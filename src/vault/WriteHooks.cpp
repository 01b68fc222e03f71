#include "vault/WriteHooks.h"

#include <atomic>

namespace WriteHooks
{
namespace
{
std::atomic<Hook> current{nullptr};
} // namespace

void set(Hook hook) { current.store(hook); }

void reach(Point point)
{
    if (const auto hook = current.load())
        hook(point);
}
} // namespace WriteHooks
