// Kept apart from the JUCE code: Xlib's headers define macros (None, Bool, Status...) that clash with JUCE's names.

#include "XErrors.h"

#include <X11/Xlib.h>

namespace
{
int ignoreError(Display*, XErrorEvent*) { return 0; }
} // namespace

void XErrors::ignoreErrors() { XSetErrorHandler(ignoreError); }
