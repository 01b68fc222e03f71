#include "drawers/SyncDivisionKnobBinding.h"

#include "params/ParamIds.h"
#include "ui/widgets/TypedNumber.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kLastPosition = SyncGear::kNumDivisions - 1;
constexpr int kWideKnobWidth = 130;  // wider than this: the long readout
constexpr int kPopupZoneHeight = 20; // bottom strip of the knob (its text box) that opens the division menu
constexpr int kSyncTextBoxWidth = 96;
constexpr int kTimeTextBoxWidth = 58;
constexpr int kTextBoxHeight = 14;
constexpr int kFocusTickMs = 33;

int clampChoice(int choice) { return juce::jlimit(0, kLastPosition, choice); }
} // namespace

SyncDivisionKnobBinding::SyncDivisionKnobBinding(juce::AudioProcessorValueTreeState& t, juce::Slider& s,
                                                 const juce::String& timeParamId, const juce::String& divisionParamId,
                                                 const juce::String& syncParamId, const std::atomic<float>& hostBpm,
                                                 bool resize)
    : tree(t), slider(s), resizeTextBox(resize), timeId(timeParamId), divisionId(divisionParamId), syncId(syncParamId),
      bpm(hostBpm), divisionParam(t.getParameter(divisionParamId)),
      self(std::make_shared<SyncDivisionKnobBinding*>(this))
{
    slider.addListener(this);
    slider.addMouseListener(this, true);
    // Keys meant for the open text box reach the box (modal while it is open) and then the slider.
    slider.addKeyListener(&typing);
    tree.addParameterListener(divisionId, this);
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(tree, timeId, slider);
    keepValueOnTextThatIsNoNumber(slider);
}

SyncDivisionKnobBinding::~SyncDivisionKnobBinding()
{
    if (dragging && divisionParam != nullptr)
        divisionParam->endChangeGesture();
    cancelPendingUpdate();
    stopTimer();
    tree.removeParameterListener(divisionId, this);
    if (auto* r = readout.getComponent())
    {
        r->onTextChange = nullptr;
        r->removeKeyListener(&typing);
        r->removeMouseListener(this);
    }
    slider.removeKeyListener(&typing);
    slider.removeMouseListener(this);
    slider.removeListener(this);
    attachment.reset();
}

int SyncDivisionKnobBinding::positionOfChoice(int choice)
{
    // "1/64" (choice 12) sits at position 0, and so does any choice beyond the table.
    if (choice > kLastPosition - 1)
        return 0;
    choice = juce::jmax(0, choice);
    const auto& order = SyncGear::kMusicalOrder;
    const auto it = std::find(order.begin(), order.end(), choice);
    return static_cast<int>(it - order.begin());
}

int SyncDivisionKnobBinding::choiceAtPosition(int position)
{
    return SyncGear::kMusicalOrder[static_cast<std::size_t>(juce::jlimit(0, kLastPosition, position))];
}

juce::String SyncDivisionKnobBinding::divisionText(int choice, float tempo, bool wide)
{
    const auto index = static_cast<std::size_t>(clampChoice(choice));
    const juce::String name(SyncGear::kNames[index]);
    if (!(tempo > 0.0f))
        return name + (wide ? " TEMPO N/A" : " T:N/A");

    const float ms = 60000.0f / tempo * SyncGear::mult[index];
    const juce::String msText(juce::roundToInt(ms)); // ties to even
    const juce::String tempoText = tempo < 100.0f ? juce::String(tempo, 1) : juce::String(tempo, 0);
    return wide ? name + " - " + msText + " ms @ " + tempoText : name + " " + msText + "ms@" + tempoText;
}

int SyncDivisionKnobBinding::currentChoice() const
{
    const float value = divisionParam->convertFrom0to1(divisionParam->getValue());
    return static_cast<int>(std::roundf(value));
}

bool SyncDivisionKnobBinding::active(const juce::Slider* s) const
{
    return s == &slider && syncMode && divisionParam != nullptr;
}

void SyncDivisionKnobBinding::setSyncMode(bool sync)
{
    // A drag that was writing divisions ends its gesture here: after the switch nothing else would end it.
    if (dragging && divisionParam != nullptr)
        divisionParam->endChangeGesture();
    const bool wasSync = syncMode;
    syncMode = sync;
    dragging = false;

    if (sync)
    {
        attachment.reset();
        // A new range without the time parameter's skew: the 13 positions lie evenly along the knob's travel.
        slider.setNormalisableRange(juce::NormalisableRange<double>(0.0, static_cast<double>(kLastPosition), 1.0));
        slider.setNumDecimalPlacesToDisplay(0);
        if (resizeTextBox)
            slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, kSyncTextBoxWidth, kTextBoxHeight);
        slider.setTextValueSuffix({});
        // A click on the text box opens the division menu, not the editor as well; the menu offers typing.
        if (!wasSync)
            textBoxWasEditable = slider.isTextBoxEditable();
        slider.setTextBoxIsEditable(false);
        slider.textFromValueFunction = [this](double)
        {
            if (divisionParam == nullptr)
                return juce::String();
            return divisionText(currentChoice(), bpm.load(), slider.getWidth() > kWideKnobWidth);
        };
        slider.valueFromTextFunction = [this](const juce::String& text) { return valueFromTypedText(text); };
        if (divisionParam != nullptr)
            showPositionOfCurrentChoice();
    }
    else
    {
        slider.textFromValueFunction = nullptr;
        slider.valueFromTextFunction = nullptr;
        if (resizeTextBox)
            slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, kTimeTextBoxWidth, kTextBoxHeight);
        if (wasSync)
            slider.setTextBoxIsEditable(textBoxWasEditable);
        auto next = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(tree, timeId, slider);
        attachment = std::move(next);
        // A time typed in milliseconds that is no number keeps the time, as a division that names none does.
        keepValueOnTextThatIsNoNumber(slider);
    }
}

// Text typed into the knob's box in sync mode: a division name ("1/8", "1/16T", any letter case, the readout's
// tail ignored) or a knob position 0..12. Anything else keeps the current division.
double SyncDivisionKnobBinding::valueFromTypedText(const juce::String& text) const
{
    const auto word = text.trim().upToFirstOccurrenceOf(" ", false, false);
    for (int choice = 0; choice <= kLastPosition; ++choice)
        if (word.equalsIgnoreCase(SyncGear::kNames[static_cast<std::size_t>(choice)]))
            return static_cast<double>(positionOfChoice(choice));
    if (word.isNotEmpty() && word.containsOnly("0123456789"))
        return static_cast<double>(juce::jlimit(0, kLastPosition, word.getIntValue()));
    return slider.getValue();
}

void SyncDivisionKnobBinding::showPositionOfCurrentChoice()
{
    const bool previous = updatingSlider;
    updatingSlider = true;
    slider.setValue(static_cast<double>(positionOfChoice(currentChoice())), juce::dontSendNotification);
    slider.updateText();
    updatingSlider = previous;
}

void SyncDivisionKnobBinding::writePosition(int position, bool ownGesture)
{
    const float value = divisionParam->convertTo0to1(static_cast<float>(choiceAtPosition(position)));
    if (ownGesture)
        divisionParam->beginChangeGesture();
    divisionParam->setValueNotifyingHost(value);
    if (ownGesture)
        divisionParam->endChangeGesture();
}

void SyncDivisionKnobBinding::sliderValueChanged(juce::Slider* s)
{
    if (!active(s) || updatingSlider)
        return;
    const int position = juce::jlimit(0, kLastPosition, static_cast<int>(std::lround(slider.getValue())));
    writePosition(position, !dragging);
}

void SyncDivisionKnobBinding::sliderDragStarted(juce::Slider* s)
{
    if (!active(s))
        return;
    dragging = true;
    divisionParam->beginChangeGesture();
}

void SyncDivisionKnobBinding::sliderDragEnded(juce::Slider* s)
{
    if (!active(s))
        return;
    dragging = false;
    divisionParam->endChangeGesture();
}

void SyncDivisionKnobBinding::parameterChanged(const juce::String&, float) { triggerAsyncUpdate(); }

void SyncDivisionKnobBinding::handleAsyncUpdate()
{
    if (syncMode && divisionParam != nullptr)
        showPositionOfCurrentChoice();
}

juce::LookAndFeel& SyncDivisionKnobBinding::menuLook() const
{
    return menuLookAndFeel != nullptr ? *menuLookAndFeel : slider.getLookAndFeel();
}

juce::Label* SyncDivisionKnobBinding::textBox() const
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

void SyncDivisionKnobBinding::openMenuFromReadout(juce::Label& r)
{
    jassert(readout == nullptr); // one readout per binding
    readout = &r;
    r.addMouseListener(this, true); // with its typing field, so that clicks inside the field can be told apart
    r.addKeyListener(&typing);
    r.onTextChange = [this] { typedIntoReadout(); };
}

juce::Label* SyncDivisionKnobBinding::typingBox() const
{
    return readout != nullptr ? readout.getComponent() : textBox();
}

bool SyncDivisionKnobBinding::offersTyping() const
{
    return readout != nullptr || (textBox() != nullptr && textBoxWasEditable);
}

// A division typed into the readout, read as one typed into the knob's own text box; text that names no division
// writes nothing.
void SyncDivisionKnobBinding::typedIntoReadout()
{
    if (!syncMode || divisionParam == nullptr || readout == nullptr)
        return;
    const int position = juce::roundToInt(valueFromTypedText(readout->getText()));
    if (position != positionOfChoice(currentChoice()))
        writePosition(position, true);
}

void SyncDivisionKnobBinding::timerCallback()
{
    const auto* box = typingBox();
    if (box == nullptr || !box->isBeingEdited())
    {
        stopTimer();
        return;
    }
    typing.keep();
}

juce::PopupMenu SyncDivisionKnobBinding::divisionMenu() const
{
    const int current = clampChoice(currentChoice());
    juce::PopupMenu menu;
    menu.setLookAndFeel(&menuLook());
    for (int p = 0; p <= kLastPosition; ++p)
    {
        const int choice = choiceAtPosition(p);
        menu.addItem(p + 1, SyncGear::kNames[static_cast<std::size_t>(choice)], true, choice == current);
    }
    if (offersTyping())
    {
        menu.addSeparator();
        menu.addItem(kTypeDivisionItem, "Type a division...");
    }
    return menu;
}

void SyncDivisionKnobBinding::menuItemChosen(int result)
{
    if (result <= 0 || divisionParam == nullptr)
        return;
    if (result == kTypeDivisionItem)
    {
        // The field takes the typed text; Return hands it to the slider (or, from the readout, to the binding),
        // which reads it as a division. The field opens selected with the readout's text, as the text box does.
        auto* box = typingBox();
        if (box == nullptr || !syncMode || !slider.isEnabled())
            return;
        if (box == readout.getComponent())
            box->setText(slider.getTextFromValue(slider.getValue()), juce::dontSendNotification);
        box->showEditor();
        typing.keep();
        startTimer(kFocusTickMs);
        return;
    }
    writePosition(juce::jmin(result - 1, kLastPosition), true);
}

void SyncDivisionKnobBinding::mouseUp(const juce::MouseEvent& e)
{
    // A disabled (dimmed) knob takes no clicks, neither on itself nor on its text box.
    if (!syncMode || divisionParam == nullptr || !slider.isEnabled())
        return;
    const auto within = [&e](const juce::Component* c)
    { return c != nullptr && (e.eventComponent == c || c->isParentOf(e.eventComponent)); };
    // While the field is open, clicks inside it belong to it: they place the caret.
    if (const auto* box = typingBox(); box != nullptr && box->isBeingEdited() && within(box))
        return;

    juce::Component* target = readout.getComponent();
    if (target != nullptr)
    {
        // The readout shows the value: it opens the menu, and the knob itself does not.
        if (!within(target))
            return;
    }
    else
    {
        target = &slider;
        if (e.getEventRelativeTo(&slider).getPosition().y < slider.getHeight() - kPopupZoneHeight)
            return;
    }

    std::weak_ptr<SyncDivisionKnobBinding*> alive = self;
    divisionMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(target),
                                 [alive](int result)
                                 {
                                     if (const auto binding = alive.lock())
                                         (*binding)->menuItemChosen(result);
                                 });
}
