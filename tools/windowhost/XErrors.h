#pragma once

// A plug-in host on X11 installs an X error handler of its own. Xlib's default one ends the process on any error,
// and a window can always go away between an event naming it and a request about it (a popup menu closed while the
// pointer still moved over it): the request then fails with BadWindow, which a host must survive. JUCE installs
// such a handler only for its own stand-alone applications, not for a host built around it.
namespace XErrors
{
// Makes X errors of every display of the process non-fatal (they are ignored, as JUCE's stand-alone apps do).
void ignoreErrors();
} // namespace XErrors
