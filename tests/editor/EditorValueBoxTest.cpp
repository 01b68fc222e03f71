// The editor's value boxes: text typed into any knob's box that is no number changes no parameter.

#include "MessagePump.h"
#include "TemporaryHome.h"
#include "editor/PluginEditor.h"
#include "editor/SordelCaseFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
juce::Label* valueBoxOf(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

// Opens the slider's value box, replaces its text and presses Return, as the user does.
void typeIntoValueBox(juce::Slider& slider, const juce::String& text)
{
    auto* box = valueBoxOf(slider);
    ASSERT_NE(box, nullptr);
    box->showEditor();
    auto* field = box->getCurrentTextEditor();
    ASSERT_NE(field, nullptr);
    field->setText(text, false);
    field->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    testpump::pumpMessages(); // the field hands Return on through a posted message
}

// Every knob of the main panel and the drawers with a value box: "abc" changes no parameter.
TEST(EditorValueBoxes, EveryKeepsTheValueForTextThatIsNoNumber)
{
    testutil::TemporaryHome home;
    CaseFileOverlay::markSeen(SordelCaseFile::caseId);
    SordelProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    juce::Array<juce::Slider*> sliders;
    std::function<void(juce::Component&)> collect = [&](juce::Component& c)
    {
        if (auto* s = dynamic_cast<juce::Slider*>(&c);
            s != nullptr && s->getTextBoxPosition() != juce::Slider::NoTextBox)
            sliders.add(s);
        for (auto* child : c.getChildren())
            collect(*child);
    };
    collect(*editor);
    ASSERT_GT(sliders.size(), 30);

    const auto values = [&processor]
    {
        juce::Array<float> v;
        for (auto* p : processor.getParameters())
            v.add(p->getValue());
        return v;
    };
    const auto before = values();
    for (auto* s : sliders)
    {
        SCOPED_TRACE(s->getParentComponent() != nullptr ? s->getParentComponent()->getName() : juce::String());
        typeIntoValueBox(*s, "abc");
    }
    EXPECT_EQ(values(), before);
    editor.reset();
}
} // namespace
