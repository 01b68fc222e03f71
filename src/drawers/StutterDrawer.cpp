/*
 * Builds the stutter drawer and keeps its RATE knob in step with the stutter sync parameter. No
 * attachment holds the knob; a SyncDivisionKnobBinding drives it and shows either a time or a
 * tempo division. refreshSync runs when the drawer becomes visible and on a 33 ms timer while it
 * stays shown.
 */
#include "drawers/StutterDrawer.h"

#include "drawers/DrawerFrame.h"
#include "processor/Parameters.h"

using namespace FolderDrawerParts;

namespace
{
const juce::Colour kBackdrop{0xff04070b};
const juce::Colour kAccent{0xff5fb4e8};
const juce::Colour kValueColour{0xff9ad4f2};
constexpr float kCornerRadius = 10.0f;
// The sync parameter counts as on only above half, so a raw 1.0 means sync and 0.0 means time.
constexpr float kSyncOnAbove = 0.5f;

const ComboColours kModeComboColours{
    juce::Colour(0xff0b1622), juce::Colour(0xff9ad4f2), juce::Colour(0x8c5fb4e8), juce::Colour(0xff9ad4f2),
    juce::Colour(0xff0a131e), juce::Colour(0xffcde8f7), juce::Colour(0xff255877), std::nullopt};
} // namespace

StutterDrawer::StutterDrawer(SordelProcessor& p)
    : FolderDrawer(kAccent, "drawer_stutter_png", kPanelWidth, kPanelHeight), accent(kAccent), processor(p),
      tree(p.parameters)
{
    // The two LED buttons take the drawer's accent and are added directly, not through the shared
    // part helpers.
    for (auto* button : {&stutterButton, &syncButton})
    {
        button->ledColour = accent;
        button->useLedColour = true;
    }
    addAndMakeVisible(stutterButton);
    addAndMakeVisible(syncButton);

    addCombo(*this, modeCombo, kModeComboColours, knobLAF);

    useGlowStyle(knobLAF, kStutterLayout.glow);

    addKnob(*this, rateKnob, knobLAF, kValueColour, true);
    addKnob(*this, blendKnob, knobLAF, kValueColour, true);

    // The binding reads the processor's host tempo for its division readout, and the true flag
    // lets it resize the text box for each mode.
    rateBinding = std::make_unique<SyncDivisionKnobBinding>(tree, rateKnob.slider, paramId(kStutterLayout.rate.param),
                                                            paramId(Param::stutterDivision),
                                                            paramId(Param::stutterSync), processor.hostBpm, true);

    addCloseButton(*this, closeButton, [this] { DrawerFrame::close(*this, onClose); });

    startTimer(kTimerMs);
}

StutterDrawer::~StutterDrawer()
{
    // The timer stops first, so no refreshSync can reach the binding once it is reset at the end.
    stopTimer();
    modeCombo.setLookAndFeel(nullptr);
    rateKnob.slider.setLookAndFeel(nullptr);
    blendKnob.slider.setLookAndFeel(nullptr);
    rateBinding.reset();
}

void StutterDrawer::refreshSync()
{
    if (rateBinding == nullptr)
        return;

    const auto* raw = rateBinding->tree.getRawParameterValue(rateBinding->syncId);
    // A missing parameter reads as 0, which leaves sync off.
    const bool sync = (raw != nullptr ? raw->load() : 0.0f) > kSyncOnAbove;
    // The mode is switched only on a change because setSyncMode rebuilds the knob's range and
    // attachment each time it runs.
    if (sync != rateBinding->syncMode)
        rateBinding->setSyncMode(sync);

    // The text box repaints itself when the division text (its length at the host tempo) changes, and only then.
    if (rateBinding->syncMode)
        rateBinding->slider.updateText();
}

void StutterDrawer::visibilityChanged()
{
    // Opening the drawer applies the sync state before its first frame; painting itself changes nothing.
    if (isVisible())
        refreshSync();
}

void StutterDrawer::timerCallback()
{
    if (isVisible())
        refreshSync();
}

void StutterDrawer::paint(juce::Graphics& g)
{
    paintPanel(g, *this, panelImage, kPanelWidth, kPanelHeight, kCornerRadius, kBackdrop);
}

void StutterDrawer::resized()
{
    const auto& l = kStutterLayout;
    placeOnPanel(*this, kPanelWidth, kPanelHeight,
                 {{closeButton, l.close},
                  {stutterButton, l.stutter},
                  {syncButton, l.sync},
                  {modeCombo, l.mode},
                  {rateKnob, l.rate.box},
                  {blendKnob, l.blend.box}});
    closeButton.toFront(false);
}
