/*
 * Builds the gate-and-echo drawer and keeps what it shows in step with the parameter tree. The
 * constructor styles every control, hides those the face paints (alpha 0 or transparent colours),
 * binds TIME and R TIME through SyncDivisionKnobBinding and starts a 33 ms timer. Each tick reads
 * raw parameter values and compares them with the "Shown" fields and signature strings; these
 * start at -1 or empty, so the first visible tick applies everything. After that, only the panel
 * regions whose content changed are repainted. layoutEchoRow switches the echo row between its
 * nine-slot normal and Dual Mono arrangements, and the destructor detaches look-and-feels and
 * drops the bindings before the members go.
 */
#include "drawers/GateDrawer.h"

#include "drawers/DrawerFrame.h"
#include "drawers/GateArming.h"
#include "ui/FieldColours.h"
#include "ui/ParameterControl.h"
#include "ui/VtFont.h"
#include "ui/lookandfeel/FolderKnobLAF.h"

#include "BinaryData.h"

namespace
{
constexpr int kKnobWidth = 64;
constexpr int kKnobHeight = 95;
constexpr int kEchoRowY = 389;
constexpr juce::uint8 kComboOutlineAlpha = 0x8c;

// Dimmed controls are drawn at 0.35 alpha; they are not disabled here, and callers pair this with
// setEnabled.
void setDimmed(juce::Component& c, bool dimmed) { c.setAlpha(dimmed ? GateDrawer::kDimmedAlpha : 1.0f); }

const juce::Colour kPopupBackground{0xff100b06};
const juce::Colour kPopupText{0xfff1cf8e};
const juce::Colour kPopupHighlight{0xff543a19};

// The popup colours go on both the box and `popup`, since the open list takes its colours from the
// look-and-feel; the highlighted text colour is set only on the shared popupLook in the
// constructor.
void styleSelector(juce::ComboBox& box, juce::Colour accent, juce::LookAndFeel& popup)
{
    box.setColour(juce::ComboBox::backgroundColourId, juce::Colour(0xff171009));
    box.setColour(juce::ComboBox::textColourId, juce::Colour(0xfff0c879));
    box.setColour(juce::ComboBox::outlineColourId, accent.withAlpha(kComboOutlineAlpha));
    box.setColour(juce::ComboBox::arrowColourId, juce::Colour(0xffe6bd68));
    box.setColour(juce::PopupMenu::backgroundColourId, kPopupBackground);
    box.setColour(juce::PopupMenu::textColourId, kPopupText);
    box.setColour(juce::PopupMenu::highlightedBackgroundColourId, kPopupHighlight);
    box.setLookAndFeel(&popup);
}

// A readout field: nothing of its own shows until it opens for typing (the face paints the readout under it), then
// it looks like the readout box.
void styleReadoutField(juce::Label& field)
{
    field.setFont(VtFont::mono(9.5f, 1));
    field.setJustificationType(juce::Justification::centred);
    for (const auto id : {juce::Label::textColourId, juce::Label::backgroundColourId, juce::Label::outlineColourId})
        field.setColour(id, juce::Colours::transparentBlack);
    applyFieldColours(field, FieldColours::brassReadout());
}

// A click toggles the bound parameter, while all three colours stay transparent so only the
// drawer's painted switch is seen.
void stylePowerSwitch(juce::TextButton& button)
{
    button.setButtonText({});
    button.setClickingTogglesState(true);
    button.setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour(juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    button.setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
}
} // namespace

juce::StringArray GateDrawer::detectorSourceItems(juce::AudioProcessorValueTreeState& tree)
{
    // The detector's fifth source is "Noise" to the host; the selector names it "Sidechain".
    auto items = choiceLabels(tree, Param::gateDetectorSource);
    // Only the entry at index kSidechainSource is renamed; the other labels and the item count
    // stay as choiceLabels gives them.
    items.set(GateProcessor::kSidechainSource, "Sidechain");
    return items;
}

GateDrawer::GateDrawer(SordelProcessor& p) : processor(p), parameters(p.parameters)
{
    // Children and the drawer both take clicks, so a click on the drawer's own area reaches
    // mouseDown for the outside-click close.
    setInterceptsMouseClicks(true, true);
    // Both faces fill the whole drawer first, so the editor under it never needs painting when the meter repaints.
    setOpaque(true);
    popupLook.setColour(juce::PopupMenu::backgroundColourId, kPopupBackground);
    popupLook.setColour(juce::PopupMenu::textColourId, kPopupText);
    popupLook.setColour(juce::PopupMenu::highlightedBackgroundColourId, kPopupHighlight);
    popupLook.setColour(juce::PopupMenu::highlightedTextColourId, kPopupText);
    // Both pictures come through the image cache, so reopening a drawer reuses the decoded images.
    nanoMaterial = juce::ImageCache::getFromMemory(SordelImages::gate_delay_nano_material_jpg,
                                                   SordelImages::gate_delay_nano_material_jpgSize);
    nanoBackdrop = juce::ImageCache::getFromMemory(SordelImages::gate_delay_nano_backdrop_jpg,
                                                   SordelImages::gate_delay_nano_backdrop_jpgSize);

    const auto ledAccent = [this](LEDButton& b)
    {
        b.ledColour = accentColour;
        b.useLedColour = true;
    };

    stylePowerSwitch(gatePowerButton);
    addAndMakeVisible(gatePowerButton);

    styleSelector(detectorSourceBox, accentColour, popupLook);
    addAndMakeVisible(detectorSourceBox);

    ledAccent(listenButton);
    addAndMakeVisible(listenButton);

    for (auto* knob :
         {&thresholdKnob, &rangeKnob, &attackKnob, &holdKnob, &releaseKnob, &hysteresisKnob, &curveKnob, &blendKnob})
        addAndMakeVisible(*knob);

    // Dragging THRESHOLD or RELEASE switches the gate on through armGate, and it does nothing when
    // the gate is already on.
    thresholdKnob.slider.onDragStart = [this] { armGate(); };
    releaseKnob.slider.onDragStart = [this] { armGate(); };

    ledAccent(autoButton);
    addAndMakeVisible(autoButton);

    // greyState starts at -1, which no code (0, 1 or 3) equals, so this first call always sets the
    // enabled and dimmed state.
    startTimer(kTimerMs);
    applyGateGreyState();

    stylePowerSwitch(echoPowerButton);
    addAndMakeVisible(echoPowerButton);

    ledAccent(syncButton);
    addAndMakeVisible(syncButton);

    ledAccent(linkButton);
    // LINK is added hidden; layoutEchoRow shows it only in Dual Mono.
    addChildComponent(linkButton);

    for (auto* box : {&echoModeBox, &echoRoutingBox})
    {
        styleSelector(*box, accentColour, popupLook);
        addAndMakeVisible(*box);
    }

    for (auto* knob :
         {&timeKnob, &feedbackKnob, &mixKnob, &hpfKnob, &lpfKnob, &toneKnob, &modKnob, &widthKnob, &duckKnob})
        addAndMakeVisible(*knob);
    // The right-channel knobs start hidden; layoutEchoRow shows them only in Dual Mono.
    addChildComponent(timeRKnob);
    addChildComponent(feedbackRKnob);

    // This covers all 19 knobs, including the hidden R ones, and the destructor walks the same
    // list to take the look-and-feel off again.
    for (auto* knob : knobsInSetupOrder())
    {
        knob->nameLabel.setVisible(false);
        knob->slider.setLookAndFeel(&gateKnobLAF);
        knob->slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    }

    // TIME and R TIME are made without a parameter, so each binding ties its slider to a time, a
    // division and the shared gateDelaySync parameter.
    timeBinding = std::make_unique<SyncDivisionKnobBinding>(parameters, timeKnob.slider, paramId(Param::gateDelayTime),
                                                            paramId(Param::gateDelayDivision),
                                                            paramId(Param::gateDelaySync), processor.hostBpm, false);
    timeRBinding = std::make_unique<SyncDivisionKnobBinding>(
        parameters, timeRKnob.slider, paramId(Param::gateDelayTimeR), paramId(Param::gateDelayDivisionR),
        paramId(Param::gateDelaySync), processor.hostBpm, false);
    timeBinding->menuLookAndFeel = &popupLook;
    timeRBinding->menuLookAndFeel = &popupLook;
    // The knobs have no text box: their readouts open the division menu.
    styleReadoutField(timeReadout);
    styleReadoutField(timeRReadout);
    addAndMakeVisible(timeReadout);
    addChildComponent(timeRReadout);
    timeBinding->openMenuFromReadout(timeReadout);
    timeRBinding->openMenuFromReadout(timeRReadout);

    FolderUI::styleCloseButton(closeButton);
    closeButton.onClick = [this] { close(); };
    addAndMakeVisible(closeButton);

    // These controls stay clickable at alpha 0; the face paints what the user sees of them.
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&detectorSourceBox, &listenButton, &autoButton, &echoModeBox,
                                                 &syncButton, &echoRoutingBox, &linkButton, &closeButton})
        c->setAlpha(0.0f);
}

GateDrawer::~GateDrawer()
{
    // The knobs and selectors drop the look-and-feel members here, so none of them still points at
    // one during member destruction.
    for (auto* knob : knobsInSetupOrder())
        knob->slider.setLookAndFeel(nullptr);
    for (auto* box : {&detectorSourceBox, &echoModeBox, &echoRoutingBox})
        box->setLookAndFeel(nullptr);
    // The bindings go first of all members: they listen to sliders and to the tree.
    timeRBinding.reset();
    timeBinding.reset();
}

std::array<SordelKnob*, 19> GateDrawer::knobsInSetupOrder()
{
    return {&thresholdKnob, &rangeKnob, &attackKnob,   &holdKnob,  &releaseKnob,  &hysteresisKnob, &curveKnob,
            &blendKnob,     &timeKnob,  &feedbackKnob, &mixKnob,   &hpfKnob,      &lpfKnob,        &toneKnob,
            &modKnob,       &widthKnob, &duckKnob,     &timeRKnob, &feedbackRKnob};
}

// Same 19 knobs, but with TIME, FEEDBACK, R TIME and R FEEDBACK adjacent as in the Dual Mono row;
// the order only has to stay fixed between ticks for the signature to compare.
std::array<SordelKnob*, 19> GateDrawer::knobsInReadoutOrder()
{
    return {&thresholdKnob, &rangeKnob, &attackKnob,   &holdKnob,  &releaseKnob,   &hysteresisKnob, &curveKnob,
            &blendKnob,     &timeKnob,  &feedbackKnob, &timeRKnob, &feedbackRKnob, &mixKnob,        &hpfKnob,
            &lpfKnob,       &toneKnob,  &modKnob,      &widthKnob, &duckKnob};
}

juce::Point<int> GateDrawer::panelOrigin() const
{
    return DrawerFrame::panelBounds(*this, kPanelWidth, kPanelHeight).getPosition();
}

bool GateDrawer::isOn(const char* id) const
{
    // A missing parameter reads as off; otherwise anything above 0.5 counts as on.
    const auto* raw = parameters.getRawParameterValue(id);
    return raw != nullptr && raw->load() > 0.5f;
}

int GateDrawer::choiceOf(const char* id) const
{
    const auto* raw = parameters.getRawParameterValue(id);
    // The raw value is truncated to an index (2.0 gives 2), and a missing parameter gives choice
    // 0.
    return raw != nullptr ? static_cast<int>(raw->load()) : 0;
}

void GateDrawer::close() { DrawerFrame::close(*this, onClose); }

void GateDrawer::mouseDown(const juce::MouseEvent& e)
{
    DrawerFrame::closeOnClickOutside(*this, e, kPanelWidth, kPanelHeight, onClose);
}

void GateDrawer::resized()
{
    // Every position below is in panel coordinates, shifted by the panel's top-left on the drawer.
    const auto o = panelOrigin();
    const auto place = [o](juce::Component& c, int x, int y, int w, int h) { c.setBounds(o.x + x, o.y + y, w, h); };
    place(closeButton, 770, 10, 80, 26);
    place(detectorSourceBox, 24, 64, 184, 24);
    place(listenButton, 232, 64, 74, 24);
    place(gatePowerButton, 712, 55, 121, 38);
    place(autoButton, 472, 280, 100, 26);

    const std::array<SordelKnob*, 4> upper{&thresholdKnob, &rangeKnob, &attackKnob, &holdKnob};
    const std::array<SordelKnob*, 4> lower{&releaseKnob, &hysteresisKnob, &curveKnob, &blendKnob};
    // Four columns of knobs, upper row at y 121 and lower at 226; e.g. HOLD spans x 364 to 428 of
    // the panel.
    constexpr std::array<int, 4> columnX{60, 162, 263, 364};
    for (std::size_t i = 0; i < columnX.size(); ++i)
    {
        place(*upper[i], columnX[i], 121, kKnobWidth, kKnobHeight);
        place(*lower[i], columnX[i], 226, kKnobWidth, kKnobHeight);
    }

    place(echoModeBox, 24, 350, 176, 24);
    place(syncButton, 297, 350, 54, 24);
    place(echoRoutingBox, 485, 350, 142, 24);
    place(linkButton, 652, 350, 60, 24);
    place(echoPowerButton, 712, 343, 121, 38);
    // The echo knobs depend on the routing choice, so they are placed by layoutEchoRow, which the
    // timer also calls.
    layoutEchoRow();
}

void GateDrawer::layoutEchoRow()
{
    const bool dualMono = choiceOf(paramId(Param::gateDelayRouting)) == GateProcessor::kDualMonoRouting;
    // Recording the arrangement here stops the timer from laying the row out again on the next
    // tick.
    dualMonoShown = dualMono ? 1 : 0;

    struct Slot
    {
        SordelKnob* knob;
        int x;
    };
    // Each normal slot's x is its centre minus half the 64-wide knob: slot 0 centre 77 gives x 45,
    // the same x TIME has in Dual Mono.
    const std::array<Slot, 9> normal{{{&timeKnob, kEchoSlotCx[0] - 32},
                                      {&feedbackKnob, kEchoSlotCx[1] - 32},
                                      {&mixKnob, kEchoSlotCx[2] - 32},
                                      {&hpfKnob, kEchoSlotCx[3] - 32},
                                      {&lpfKnob, kEchoSlotCx[4] - 32},
                                      {&toneKnob, kEchoSlotCx[5] - 32},
                                      {&modKnob, kEchoSlotCx[6] - 32},
                                      {&widthKnob, kEchoSlotCx[7] - 32},
                                      {&duckKnob, kEchoSlotCx[8] - 32}}};
    // Dual Mono puts R TIME and R FEEDBACK after FEEDBACK and drops WIDTH and DUCK, keeping nine
    // slots.
    const std::array<Slot, 9> dual{{{&timeKnob, 45},
                                    {&feedbackKnob, 134},
                                    {&timeRKnob, 222},
                                    {&feedbackRKnob, 311},
                                    {&mixKnob, 414},
                                    {&hpfKnob, 498},
                                    {&lpfKnob, 582},
                                    {&toneKnob, 664},
                                    {&modKnob, 758}}};

    const auto o = panelOrigin();
    // The loop only shows the knobs it places; the lines after it hide the ones the other
    // arrangement uses.
    for (const auto& slot : dualMono ? dual : normal)
    {
        slot.knob->setBounds(o.x + slot.x, o.y + kEchoRowY, kKnobWidth, kKnobHeight);
        slot.knob->setVisible(true);
    }
    timeRKnob.setVisible(dualMono);
    feedbackRKnob.setVisible(dualMono);
    // The readout fields take the strip the timer repaints for the readouts, 3 units above and below each box.
    const auto placeReadout = [o](juce::Label& field, int cx)
    { field.setBounds(o.x + cx - 28, o.y + kEchoReadoutY - 3, 56, 20); };
    placeReadout(timeReadout, kEchoSlotCx[0]);
    placeReadout(timeRReadout, kTimeRReadoutCx);
    timeRReadout.setVisible(dualMono);
    linkButton.setVisible(dualMono);
    widthKnob.setVisible(!dualMono);
    duckKnob.setVisible(!dualMono);

    // Raised above the knobs in z-order without taking keyboard focus.
    for (juce::Component* c : std::initializer_list<juce::Component*>{&echoModeBox, &echoPowerButton, &syncButton,
                                                                      &echoRoutingBox, &linkButton})
        c->toFront(false);
}

// The global qualifier is needed: unqualified, the name would find this member, which takes no
// tree.
void GateDrawer::armGate() { ::armGate(parameters); }

void GateDrawer::refreshSyncBindings()
{
    for (auto* binding : {timeBinding.get(), timeRBinding.get()})
    {
        // A binding may be null once the destructor has reset it.
        if (binding == nullptr)
            continue;
        const bool sync = isOn(binding->syncId.toRawUTF8());
        // setSyncMode is called only on a change of the sync parameter, not on every tick.
        if (sync != binding->syncMode)
            binding->setSyncMode(sync);
        // The knobs have no text box: the face paints their readouts, and the tick repaints those when the
        // text (the division length at the host tempo) changes.
        if (binding->syncMode)
            binding->slider.updateText();
    }
}

void GateDrawer::visibilityChanged()
{
    // Opening the drawer applies the sync state before its first frame; painting itself changes nothing.
    if (isVisible())
        refreshSyncBindings();
}

void GateDrawer::repaintPanelRegion(int x, int y, int w, int h)
{
    const auto o = panelOrigin();
    // The region is clipped to the drawer, and an empty one causes no repaint.
    const auto region = juce::Rectangle<int>(o.x + x, o.y + y, w, h).getIntersection(getLocalBounds());
    if (!region.isEmpty())
        repaint(region);
}

void GateDrawer::timerCallback()
{
    // A hidden drawer does no polling or painting.
    if (!isVisible())
        return;

    const bool autoThresh = isOn(paramId(Param::gateAutoThresh));
    if (autoThresh != autoThreshShown)
    {
        autoThreshShown = autoThresh;
        setDimmed(thresholdKnob, autoThresh);
        // With auto threshold on, THRESHOLD is dimmed and cannot be dragged.
        thresholdKnob.slider.setEnabled(!autoThresh);
    }

    const int sync = isOn(paramId(Param::gateDelaySync)) ? 1 : 0;
    const int link = isOn(paramId(Param::gateDelayLink)) ? 1 : 0;
    refreshSyncBindings();
    if (sync != syncShown || link != linkShown)
    {
        syncShown = sync;
        linkShown = link;
        // TIME always stays live; R TIME is dimmed and locked while LINK is on.
        setDimmed(timeKnob, false);
        timeKnob.slider.setEnabled(true);
        setDimmed(timeRKnob, link == 1);
        timeRKnob.slider.setEnabled(link == 0);
    }

    const int dualMono = choiceOf(paramId(Param::gateDelayRouting)) == GateProcessor::kDualMonoRouting ? 1 : 0;
    if (dualMono != dualMonoShown)
    {
        // A routing change moves knobs across the whole row, so the whole drawer repaints.
        layoutEchoRow();
        repaint();
    }

    const int gateOn = isOn(paramId(Param::gateEnable)) ? 1 : 0;
    if (gateOn != gateEnableShown)
    {
        gateEnableShown = gateOn;
        // This strip covers the gate power switch at 712,55 (121 by 38).
        repaintPanelRegion(700, 46, 145, 56);
    }

    applyGateGreyState();

    const int echoOn = isOn(paramId(Param::gateDelayEnable)) ? 1 : 0;
    if (echoOn != echoEnableShown)
    {
        echoEnableShown = echoOn;
        repaintPanelRegion(700, 334, 145, 56);
    }

    // Each knob adds its value text and a 1 or 0 for enabled, joined by "|"; a change in either
    // repaints the three readout strips (upper row, lower row, echo row).
    juce::String signature;
    for (auto* knob : knobsInReadoutOrder())
        signature << knob->slider.getTextFromValue(knob->slider.getValue()) << (knob->slider.isEnabled() ? "1" : "0")
                  << "|";
    if (signature != readoutSignature)
    {
        readoutSignature = signature;
        repaintPanelRegion(60, 192, 372, 20);
        repaintPanelRegion(60, 296, 372, 20);
        repaintPanelRegion(44, 493, 782, 20);
    }

    // The meter and status area repaints only when something it shows has changed, so an open drawer in
    // silence costs no painting.
    auto meter = updateMeter();
    // updateMeter also moves the peak hold, so it runs on every visible tick even when nothing is
    // repainted.
    if (meter != meterSignature)
    {
        meterSignature = std::move(meter);
        repaintPanelRegion(469, 106, 365, 161);
    }
}

void GateDrawer::applyGateGreyState()
{
    const bool gateOn = isOn(paramId(Param::gateEnable));
    const int source = gateOn ? choiceOf(paramId(Param::gateDetectorSource)) : 0;
    // Code 0 means gate off, 1 means on with the sidechain source, 3 means on with any other
    // source. Switching between two non-sidechain sources keeps 3 and returns early.
    const int code = !gateOn ? 0 : (source == GateProcessor::kSidechainSource ? 1 : 3);
    if (code == greyState)
        return;
    greyState = code;

    // THRESHOLD and RELEASE are left out, so they stay live while the gate is off and a drag can
    // switch it on.
    for (auto* knob : {&rangeKnob, &attackKnob, &holdKnob, &hysteresisKnob, &curveKnob, &blendKnob})
    {
        setDimmed(*knob, !gateOn);
        knob->slider.setEnabled(gateOn);
    }
    detectorSourceBox.setEnabled(gateOn);
    // AUTO is usable only with the gate on and a non-sidechain source (code 3).
    autoButton.setEnabled(code == 3);
    repaint();
}
