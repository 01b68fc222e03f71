#pragma once

#include "editor/CaseFileOverlay.h"

// The editor's first-run briefing.
namespace SordelCaseFile
{
inline const juce::String caseId{"Vt-001"};
inline const juce::String title{"SORDEL"};

std::vector<CaseFileOverlay::Page> pages();
} // namespace SordelCaseFile
