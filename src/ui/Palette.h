#pragma once

#include <juce_graphics/juce_graphics.h>

// The interface palette: every drawing class of the editor, its widgets, the drawers and the look-and-feels
// reads its colours from here. Some names share a value on purpose; each stays its own constant.
namespace VtCol
{
inline const juce::Colour bg{0xff000000};
inline const juce::Colour panelFace{0xff0a0a0a};
inline const juce::Colour panelDeep{0xff050505};
inline const juce::Colour panelBorder{0xff1a1a1a};
inline const juce::Colour panelSection{0xff080808};
inline const juce::Colour divider{0xff2a2a2a};
inline const juce::Colour highlight{0xff3a3a3a};
inline const juce::Colour vtBlue{0xff4e92bc};
inline const juce::Colour vtBlueDim{0xff2e5a78};
inline const juce::Colour manila{0xffcdb98c};
inline const juce::Colour manilaDeep{0xff8a7a55};
inline const juce::Colour knobBrass1{0xffd9a94a};
inline const juce::Colour knobBrass2{0xff9a7430};
inline const juce::Colour knobBrass3{0xff4a4a4a};
inline const juce::Colour knobBrass4{0xff0a0a0a};
inline const juce::Colour knobInner1{0xff2a2015};
inline const juce::Colour knobInner2{0xff0a0805};
inline const juce::Colour goldAccent1{0xffc9a961};
inline const juce::Colour goldAccent2{0xff8b7a45};
inline const juce::Colour dispBg{0xff050403};
inline const juce::Colour dispBorder{0xff1a1815};
inline const juce::Colour textGold{0xffe9c46a};
inline const juce::Colour textAmber{0xffc9a25a};
inline const juce::Colour textDim{0xffa08048};
inline const juce::Colour textSub{0xff6e5a34};
inline const juce::Colour textDisplay{0xffe9c46a};
inline const juce::Colour faderTrack{0xff0a0a0a};
inline const juce::Colour faderThumb1{0xff4a4a4a};
inline const juce::Colour faderThumb2{0xffc9a25a};
inline const juce::Colour faderFill{0xff6a5a20};
inline const juce::Colour btnDark{0xff141210};
inline const juce::Colour btnOff{0xff0a0a0a};
inline const juce::Colour btnOn{0xff1a1410};
inline const juce::Colour btnOnBorder{0xffe9c46a};
inline const juce::Colour btnLED{0xffffd24a};
inline const juce::Colour safeRed{0xffff3020};
inline const juce::Colour gateAccent1{0xff6ba3d0};
inline const juce::Colour gateAccent2{0xff4a7590};
inline const juce::Colour driftAccent{0xff6a4820};
inline const juce::Colour vaultWell{0xff0e0b07}; // behind the vault strip's take list and its waveform
// The gate drawer's brass readouts, and the field that opens over one.
inline const juce::Colour brassReadoutText{0xffffd37b};
inline const juce::Colour brassReadoutBg{0xff130c06};
inline const juce::Colour brassReadoutBorder{0xc9c48d42};
inline const juce::Colour brassReadoutSelect{0xff543a19};
} // namespace VtCol
