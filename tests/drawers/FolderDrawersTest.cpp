// What the six folder drawers share: their controls bound both ways to the right parameters, their combo lists,
// opening and closing with `onClose`, the panel origin, their layout over the canvas and their painted panel.

#include "drawers/FolderDrawerLayouts.h"
#include "drawers/FolderDrawerTestAccess.h"

#include "MessagePump.h"
#include "editor/MouseSim.h"
#include "editor/Snapshot.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace
{
// The canvas size the drawers are laid out in; each drawer is given these bounds and centres its
// panel in them.
constexpr int kCanvasWidth = 900;
constexpr int kCanvasHeight = 652;

// A control and the id of the parameter it is expected to move and follow.
struct Bound
{
    juce::Component* control;
    juce::String paramId;
};

// A control and the layout rectangle it takes, relative to the panel origin.
struct Placed
{
    juce::Component* control;
    DrawerLayout::Box box;
};

// One drawer class, reached through its concrete type by the lambdas made in `makeCase`.
struct DrawerCase
{
    // The drawer's name, which also names the parameterised test instance.
    std::string name;
    int panelWidth, panelHeight;
    // Builds the drawer for a processor; every other field reaches into the concrete drawer type
    // through a `juce::Component&`.
    std::function<std::unique_ptr<juce::Component>(SordelProcessor&)> make;
    std::function<juce::TextButton&(juce::Component&)> closeButton;
    std::function<std::function<void()>&(juce::Component&)> onClose;
    std::function<juce::Image&(juce::Component&)> panelImage;
    std::function<std::vector<Bound>(juce::Component&)> controls;
    std::function<std::vector<Placed>(juce::Component&)> placed;
};

template <typename Drawer>
using Access = FolderDrawerTestAccess<Drawer>;

// Wraps typed accessors so the suite can hold all six drawer classes as one type; each lambda
// casts the component back to `Drawer`, so it must only be given a component made by this case's
// own `make`.
template <typename Drawer>
DrawerCase makeCase(std::string name, std::function<std::vector<Bound>(Access<Drawer>)> controls,
                    std::function<std::vector<Placed>(Access<Drawer>)> placed)
{
    DrawerCase c;
    c.name = std::move(name);
    c.panelWidth = Drawer::kPanelWidth;
    c.panelHeight = Drawer::kPanelHeight;
    c.make = [](SordelProcessor& p) -> std::unique_ptr<juce::Component>
    {
        // Some drawers take the whole processor and others only its parameters; `if constexpr`
        // instantiates only the branch the constructor fits.
        if constexpr (std::is_constructible_v<Drawer, SordelProcessor&>)
            return std::make_unique<Drawer>(p);
        else
            return std::make_unique<Drawer>(p.parameters);
    };
    const auto access = [](juce::Component& d) { return testutil::internals(static_cast<Drawer&>(d)); };
    c.closeButton = [access](juce::Component& d) -> juce::TextButton& { return access(d).closeButton(); };
    // Returns a reference so a test can assign or clear the drawer's callback.
    c.onClose = [](juce::Component& d) -> std::function<void()>& { return static_cast<Drawer&>(d).onClose; };
    c.panelImage = [access](juce::Component& d) -> juce::Image& { return access(d).panelImage(); };
    c.controls = [controls, access](juce::Component& d) { return controls(access(d)); };
    c.placed = [placed, access](juce::Component& d) { return placed(access(d)); };
    return c;
}

// The order here only sets the order of the test instances; each case's `Bound` ids are the
// parameter ids each control is expected to move.
std::vector<DrawerCase> allDrawers()
{
    return {
        makeCase<NoiseDrawer>(
            "Noise",
            [](Access<NoiseDrawer> d) -> std::vector<Bound>
            {
                return {{&d.typeCombo(), "noiseType"},
                        {&d.amountKnob().slider, "noise"},
                        {&d.highPassKnob().slider, "noiseHP"},
                        {&d.lowPassKnob().slider, "noiseLP"}};
            },
            [](Access<NoiseDrawer> d) -> std::vector<Placed>
            {
                const auto& l = kNoiseLayout;
                return {{&d.closeButton(), l.close},
                        {&d.typeCombo(), l.type},
                        {&d.amountKnob(), l.amount.box},
                        {&d.highPassKnob(), l.highPass.box},
                        {&d.lowPassKnob(), l.lowPass.box}};
            }),
        makeCase<JitterDrawer>(
            "Jitter",
            [](Access<JitterDrawer> d) -> std::vector<Bound>
            {
                return {{&d.depthKnob().slider, "jitter"},
                        {&d.rateKnob().slider, "jitterRate"},
                        {&d.transientKnob().slider, "jitterTrans"},
                        {&d.blendKnob().slider, "jitterBlend"}};
            },
            [](Access<JitterDrawer> d) -> std::vector<Placed>
            {
                const auto& l = kJitterLayout;
                return {{&d.closeButton(), l.close},
                        {&d.depthKnob(), l.depth.box},
                        {&d.rateKnob(), l.rate.box},
                        {&d.transientKnob(), l.transient.box},
                        {&d.blendKnob(), l.blend.box}};
            }),
        makeCase<FilterDrawer>(
            "Filter",
            [](Access<FilterDrawer> d) -> std::vector<Bound>
            {
                return {{&d.modelCombo(), "filterModel"},         {&d.positionCombo(), "filterPosition"},
                        {&d.cutoffKnob().slider, "filterCutoff"}, {&d.resKnob().slider, "filterRes"},
                        {&d.driveKnob().slider, "filterDrive"},   {&d.movementKnob().slider, "filterMovement"},
                        {&d.mixKnob().slider, "filterMix"},       {&d.enableButton(), "filterEnabled"}};
            },
            [](Access<FilterDrawer> d) -> std::vector<Placed>
            {
                const auto& l = kFilterLayout;
                return {{&d.closeButton(), l.close},      {&d.modelCombo(), l.model},
                        {&d.positionCombo(), l.position}, {&d.enableButton(), l.enable},
                        {&d.cutoffKnob(), l.cutoff.box},  {&d.resKnob(), l.res.box},
                        {&d.driveKnob(), l.drive.box},    {&d.movementKnob(), l.movement.box},
                        {&d.mixKnob(), l.mix.box}};
            }),
        makeCase<ToneDrawer>(
            "Tone",
            [](Access<ToneDrawer> d) -> std::vector<Bound> {
                return {{&d.modelCombo(), "toneModel"}, {&d.amountKnob().slider, "toneAmount"}};
            },
            [](Access<ToneDrawer> d) -> std::vector<Placed>
            {
                const auto& l = kToneLayout;
                return {{&d.closeButton(), l.close}, {&d.modelCombo(), l.model}, {&d.amountKnob(), l.amount.box}};
            }),
        makeCase<QualityDrawer>(
            "Quality",
            [](Access<QualityDrawer> d) -> std::vector<Bound>
            {
                return {{&d.modeCombo(), "sliderQualityMode"},      {&d.bodyKnob().slider, "pitchBody"},
                        {&d.antiThinKnob().slider, "antiThin"},     {&d.smoothKnob().slider, "pitchSmooth"},
                        {&d.recoverKnob().slider, "analogRecover"}, {&d.transientKnob().slider, "transientHold"}};
            },
            [](Access<QualityDrawer> d) -> std::vector<Placed>
            {
                const auto& l = kQualityLayout;
                return {{&d.closeButton(), l.close},          {&d.modeCombo(), l.mode},
                        {&d.bodyKnob(), l.body.box},          {&d.antiThinKnob(), l.antiThin.box},
                        {&d.smoothKnob(), l.smooth.box},      {&d.recoverKnob(), l.recover.box},
                        {&d.transientKnob(), l.transient.box}};
            }),
        makeCase<StutterDrawer>(
            "Stutter",
            // With sync off the RATE knob stands for the time parameter.
            [](Access<StutterDrawer> d) -> std::vector<Bound>
            {
                // Sync is switched off first, with a notification and on the binding too, so the
                // RATE slider is bound to the time parameter; this happens on every call of
                // `controls`.
                d.syncButton().setToggleState(false, juce::sendNotificationSync);
                d.rateBinding()->setSyncMode(false);
                return {{&d.stutterButton(), "stutterEnable"},
                        {&d.syncButton(), "stutterSync"},
                        {&d.modeCombo(), "recycleMode"},
                        {&d.rateKnob().slider, "stutterRateMs"},
                        {&d.blendKnob().slider, "recycleBlend"}};
            },
            [](Access<StutterDrawer> d) -> std::vector<Placed>
            {
                const auto& l = kStutterLayout;
                return {{&d.closeButton(), l.close}, {&d.stutterButton(), l.stutter}, {&d.syncButton(), l.sync},
                        {&d.modeCombo(), l.mode},    {&d.rateKnob(), l.rate.box},     {&d.blendKnob(), l.blend.box}};
            }),
    };
}

// Parameterised over the drawer cases: each test gets a fresh processor and a fresh drawer.
class FolderDrawer : public ::testing::TestWithParam<DrawerCase>
{
protected:
    void SetUp() override
    {
        // The drawer fills the canvas and is visible, and its `onClose` only counts calls into
        // `closes`, so tests can check how often it fired.
        drawer = GetParam().make(processor);
        drawer->setBounds(0, 0, kCanvasWidth, kCanvasHeight);
        drawer->setVisible(true);
        GetParam().onClose(*drawer) = [this] { ++closes; };
    }

    juce::Point<int> origin() const
    {
        // The panel is centred in the canvas with integer halving: a 700-unit-wide panel gives x =
        // (900 - 700) / 2 = 100, and an odd leftover truncates, e.g. (652 - 651) / 2 = 0.
        return {(kCanvasWidth - GetParam().panelWidth) / 2, (kCanvasHeight - GetParam().panelHeight) / 2};
    }

    // Sends the mouse-down straight to the drawer at drawer coordinates, so the drawer's own test
    // for inside or outside the panel decides.
    void clickAt(int x, int y)
    {
        const juce::Point<float> p(static_cast<float>(x), static_cast<float>(y));
        drawer->mouseDown(mousesim::event(*drawer, p, p, false));
    }

    // Dereferences without a check, so every id in a case must exist among the processor's
    // parameters.
    juce::RangedAudioParameter& param(const juce::String& id) { return *processor.parameters.getParameter(id); }

    SordelProcessor processor;
    std::unique_ptr<juce::Component> drawer;
    int closes = 0;
};

std::string caseName(const ::testing::TestParamInfo<DrawerCase>& info) { return info.param.name; }

TEST_P(FolderDrawer, EveryControlMovesItsParameterAndFollowsTheHost)
{
    drawer->setVisible(false); // the stutter drawer's timer leaves its RATE knob alone while hidden
    for (const auto& [control, id] : GetParam().controls(*drawer))
    {
        SCOPED_TRACE(id.toStdString());
        auto& p = param(id);

        if (auto* slider = dynamic_cast<juce::Slider*>(control))
        {
            // Moving the slider to 70% of its travel must move the parameter to the same value,
            // within a thousandth of the parameter's range.
            slider->setValue(slider->proportionOfLengthToValue(0.7), juce::sendNotificationSync);
            EXPECT_NEAR(p.convertFrom0to1(p.getValue()), slider->getValue(),
                        1.0e-3 * (p.getNormalisableRange().end - p.getNormalisableRange().start));

            // The other direction: the host sets the normalised value 0.25, messages are pumped so
            // updates delivered through the message loop arrive, and the slider must then show
            // that value.
            p.setValueNotifyingHost(0.25f);
            testpump::pumpMessages();
            EXPECT_NEAR(slider->getValue(), p.convertFrom0to1(p.getValue()),
                        1.0e-3 * (p.getNormalisableRange().end - p.getNormalisableRange().start));
        }
        else if (auto* box = dynamic_cast<juce::ComboBox*>(control))
        {
            // The list repeats the parameter's choices item for item.
            auto* choice = dynamic_cast<juce::AudioParameterChoice*>(&p);
            ASSERT_NE(choice, nullptr);
            // The item ids run 1, 2, 3… because JUCE keeps id 0 for no selection.
            ASSERT_EQ(box->getNumItems(), choice->choices.size());
            for (int i = 0; i < box->getNumItems(); ++i)
            {
                EXPECT_EQ(box->getItemText(i), choice->choices[i]);
                EXPECT_EQ(box->getItemId(i), i + 1);
            }

            const int last = box->getNumItems() - 1;
            // Choosing the last item must set the choice parameter to that same index.
            box->setSelectedItemIndex(last, juce::sendNotificationSync);
            EXPECT_EQ(choice->getIndex(), last);

            // `convertTo0to1(1.0f)` asks for choice index 1, so after the pump the box must show
            // its second item.
            p.setValueNotifyingHost(p.convertTo0to1(1.0f));
            testpump::pumpMessages();
            EXPECT_EQ(box->getSelectedItemIndex(), 1);
        }
        else if (auto* button = dynamic_cast<juce::Button*>(control))
        {
            const bool was = button->getToggleState();
            button->setToggleState(!was, juce::sendNotificationSync);
            // A toggle turns the parameter on exactly when its normalised value goes above 0.5.
            EXPECT_EQ(p.getValue() > 0.5f, !was);

            // The host sets the parameter back to the button's first state, and the button must
            // follow it.
            p.setValueNotifyingHost(was ? 1.0f : 0.0f);
            testpump::pumpMessages();
            EXPECT_EQ(button->getToggleState(), was);
        }
        else
        {
            // Any control that is not a slider, combo box or button fails the test, so a new kind
            // of control needs its own branch here.
            ADD_FAILURE() << "unexpected control kind";
        }
    }
}

TEST_P(FolderDrawer, CloseButtonHidesTheDrawerAndCallsOnCloseOnce)
{
    // The click must hide the drawer and call `onClose` exactly once.
    mousesim::click(GetParam().closeButton(*drawer));
    EXPECT_FALSE(drawer->isVisible());
    EXPECT_EQ(closes, 1);
}

TEST_P(FolderDrawer, ClickOutsideThePanelClosesItAndOnTheEdgeInsideDoesNot)
{
    const auto o = origin();
    const int w = GetParam().panelWidth, h = GetParam().panelHeight;
    // The first three clicks fall on the panel, including its first and last pixel; the rest fall
    // one unit outside an edge, so for a panel of width w starting at o.x, column o.x + w is the
    // first column that closes it.
    const struct
    {
        int x, y;
        bool closes;
    } clicks[] = {
        {o.x, o.y, false},         {o.x + w - 1, o.y + h - 1, false}, {o.x + w / 2, o.y + h / 2, false},
        {o.x + w, o.y, true},      {o.x - 1, o.y + 10, true},         {o.x + 10, o.y - 1, true},
        {o.x + 10, o.y + h, true},
    };
    for (const auto& click : clicks)
    {
        SCOPED_TRACE(testing::Message() << "(" << click.x << ", " << click.y << ")");
        // A previous click may have closed the drawer, so it is shown again and the count reset
        // before each click.
        drawer->setVisible(true);
        closes = 0;
        clickAt(click.x, click.y);
        EXPECT_EQ(drawer->isVisible(), !click.closes);
        EXPECT_EQ(closes, click.closes ? 1 : 0);
    }
}

TEST_P(FolderDrawer, ClickOutsideWithoutOnCloseOnlyHides)
{
    // With no callback set, a click outside must still hide the drawer; the test fails if the
    // drawer calls the empty function.
    GetParam().onClose(*drawer) = nullptr;
    clickAt(0, 0);
    EXPECT_FALSE(drawer->isVisible());
}

// Every control takes its layout rectangle on the panel centred in the canvas: the rectangles the artwork paints
// the panel pictures around.
TEST_P(FolderDrawer, ControlsLieWhereTheLayoutPutsThem)
{
    const auto o = origin();
    // Layout boxes are relative to the panel origin, so each control's bounds are its box moved by
    // the origin.
    for (const auto& [control, box] : GetParam().placed(*drawer))
        EXPECT_EQ(control->getBounds(), juce::Rectangle<int>(o.x + box.x, o.y + box.y, box.w, box.h))
            << control->getName();
}

// Shrinking the drawer one unit below the panel size makes the halving give (-1) / 2, which C++
// truncates to 0, so the panel and its close button stay where they were at panel size.
TEST_P(FolderDrawer, PanelOriginHalvingTruncatesTowardZero)
{
    auto& close = GetParam().closeButton(*drawer);
    drawer->setSize(GetParam().panelWidth, GetParam().panelHeight);
    const auto atPanelSize = close.getBounds();

    // One unit narrower and lower than the panel: the origin stays at 0, not -1.
    drawer->setSize(GetParam().panelWidth - 1, GetParam().panelHeight - 1);
    EXPECT_EQ(close.getBounds(), atPanelSize);
    closes = 0;
    // With the origin at 0, (0, 0) is the panel's first pixel, so this click must not close the
    // drawer.
    clickAt(0, 0);
    EXPECT_TRUE(drawer->isVisible());
    EXPECT_EQ(closes, 0);
}

TEST_P(FolderDrawer, PopupListsTakeTheColoursSetOnTheirComboBox)
{
    // Each combo box must set the popup background, text and highlight colours, and its
    // look-and-feel must give back the same colours.
    const int ids[] = {juce::PopupMenu::backgroundColourId, juce::PopupMenu::textColourId,
                       juce::PopupMenu::highlightedBackgroundColourId};
    // Only direct children of the drawer are checked.
    for (auto* child : drawer->getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*>(child))
            for (const int id : ids)
            {
                ASSERT_TRUE(box->isColourSpecified(id));
                // The popup list draws with the combo box's look-and-feel colours.
                EXPECT_EQ(box->getLookAndFeel().findColour(id), box->findColour(id));
            }
}

TEST_P(FolderDrawer, PaintsThePictureIntoThePanelOverTheBackdrop)
{
    // The drawer is rendered with its children and the render is saved under the drawer's name.
    const auto image = snapshot::renderAndSave(*drawer, "folder-drawer-" + juce::String(GetParam().name));
    const auto& picture = GetParam().panelImage(*drawer);
    ASSERT_TRUE(picture.isValid());

    const auto o = origin();
    const int w = GetParam().panelWidth, h = GetParam().panelHeight;
    // The picture is stretched to the panel: its pixel under a panel point away from any control is drawn there.
    const struct
    {
        float fx, fy;
    } spots[] = {{0.5f, 0.015f}, {0.012f, 0.5f}, {0.5f, 0.985f}};
    for (const auto& spot : spots)
    {
        const int x = o.x + static_cast<int>(spot.fx * static_cast<float>(w));
        const int y = o.y + static_cast<int>(spot.fy * static_cast<float>(h));
        const auto source = picture.getPixelAt(static_cast<int>(spot.fx * static_cast<float>(picture.getWidth())),
                                               static_cast<int>(spot.fy * static_cast<float>(picture.getHeight())));
        EXPECT_TRUE(snapshot::pixelNear(image, x, y, source, 24));
    }
}

INSTANTIATE_TEST_SUITE_P(Drawers, FolderDrawer, ::testing::ValuesIn(allDrawers()), caseName);

// The knob rectangle JUCE hands to the look-and-feel: the knob's slider without its value box.
struct KnobGeometry
{
    juce::Point<float> centre;
    float radius;
};

// The slider's bounds are moved by the knob's position into drawer coordinates, and the text box
// height is taken off the bottom; the radius is half the shorter side, so an 80 by 100 slider with
// a 20-unit box gives 80 by 80 and a radius of 40.
KnobGeometry geometryOf(const SordelKnob& knob)
{
    const auto slider = knob.slider.getBounds() + knob.getPosition();
    const juce::Rectangle<int> rotary(slider.getX(), slider.getY(), slider.getWidth(),
                                      slider.getHeight() - knob.slider.getTextBoxHeight());
    return {rotary.toFloat().getCentre(), 0.5f * static_cast<float>(juce::jmin(rotary.getWidth(), rotary.getHeight()))};
}

class FolderDrawerPictures : public ::testing::Test
{
protected:
    SordelProcessor processor;
};

TEST_F(FolderDrawerPictures, JitterValueTextShowsTheLookAndFeelColourWithNoBox)
{
    // The drawer's full render is compared with `background`, which holds only the drawer's own
    // `paint`, so the knobs' value text can be told apart from the panel.
    JitterDrawer drawer(processor.parameters);
    drawer.setBounds(0, 0, kCanvasWidth, kCanvasHeight);
    drawer.setVisible(true);
    const auto image = snapshot::renderAndSave(drawer, "folder-drawer-jitter-values");
    auto d = testutil::internals(drawer);

    juce::Image background(juce::Image::ARGB, kCanvasWidth, kCanvasHeight, true);
    {
        juce::Graphics g(background);
        drawer.paint(g); // the panel alone, no knobs
    }

    const juce::Colour expected(0xffdac6f2);
    for (auto* knob : {&d.depthKnob(), &d.rateKnob(), &d.transientKnob(), &d.blendKnob()})
    {
        // The slider does not set the value text colour, so the label's colours must come from the
        // look-and-feel.
        EXPECT_FALSE(knob->slider.isColourSpecified(juce::Slider::textBoxTextColourId));
        // The first label among the slider's children is taken as its value box.
        juce::Label* box = nullptr;
        for (auto* child : knob->slider.getChildren())
            if ((box = dynamic_cast<juce::Label*>(child)) != nullptr)
                break;
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->findColour(juce::Label::textColourId), expected);
        EXPECT_EQ(box->findColour(juce::Label::backgroundColourId), juce::Colours::transparentBlack);
        EXPECT_EQ(box->findColour(juce::Label::outlineColourId), juce::Colours::transparentBlack);

        // The label's bounds are moved by the slider's and then the knob's position to reach
        // drawer coordinates.
        const auto area = box->getBounds() + knob->slider.getPosition() + knob->getPosition();
        // The text stands in the value colour ...
        int textPixels = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (snapshot::colourDistance(image.getPixelAt(x, y), expected) <= 24)
                    ++textPixels;
        // More than ten pixels in the box within a distance of 24 of the value colour count as
        // text being drawn in it.
        EXPECT_GT(textPixels, 10);
        // ... directly on the picture: the box's corner shows the panel as painted without the knobs.
        EXPECT_TRUE(snapshot::pixelNear(image, area.getX() + 1, area.getY() + 1,
                                        background.getPixelAt(area.getX() + 1, area.getY() + 1), 2));
    }
}

TEST_F(FolderDrawerPictures, FilterWashCoversThePanelInsideAOneUnitMargin)
{
    FilterDrawer drawer(processor.parameters);
    drawer.setBounds(0, 0, kCanvasWidth, kCanvasHeight);
    // Clearing the picture leaves only the backdrop and the wash, so the colours checked below
    // come from them alone.
    testutil::internals(drawer).panelImage() = {}; // the wash is painted whether or not the picture is
    juce::Image image(juce::Image::ARGB, kCanvasWidth, kCanvasHeight, true);
    {
        juce::Graphics g(image);
        drawer.paint(g);
    }
    const juce::Colour backdrop(0xff060a05);
    // The wash is a translucent colour laid over the backdrop; this is the colour the test expects
    // inside the panel's margin.
    const auto washed = backdrop.overlaidWith(juce::Colour(0x0e4e8130));
    EXPECT_TRUE(snapshot::pixelNear(image, 10, 10, backdrop, 0));
    EXPECT_TRUE(snapshot::pixelNear(image, 20, 300, backdrop, 1)); // the panel's first column is the margin
    EXPECT_TRUE(snapshot::pixelNear(image, 22, 300, washed, 1));
    EXPECT_TRUE(snapshot::pixelNear(image, 450, 326, washed, 1));
    // The wash must differ from the backdrop by more than 4, or checks with a tolerance of 1 could
    // not tell washed pixels from the backdrop.
    EXPECT_GT(snapshot::colourDistance(washed, backdrop), 4);
}

TEST_F(FolderDrawerPictures, GlowRingsFollowTheKnobValue)
{
    QualityDrawer drawer(processor.parameters);
    drawer.setBounds(0, 0, kCanvasWidth, kCanvasHeight);
    drawer.setVisible(true);
    auto& body = *processor.parameters.getParameter("pitchBody");
    auto d = testutil::internals(drawer);

    // The point tested is straight above the knob's centre, at the look-and-feel's ring radius as
    // a fraction of the knob radius.
    const auto knob = geometryOf(d.bodyKnob());
    // The top of the ring (angle 0) lies in the value arc once the knob is past half way.
    const auto top = knob.centre + juce::Point<float>(0.0f, -d.knobLAF().ringRadius * knob.radius);
    const int x = juce::roundToInt(top.x), y = juce::roundToInt(top.y);

    // The parameter goes to its lowest and then its highest normalised value, with messages pumped
    // each time so the knob follows before each render.
    body.setValueNotifyingHost(0.0f);
    testpump::pumpMessages();
    const auto atMin = snapshot::renderAndSave(drawer, "folder-drawer-quality-min");
    body.setValueNotifyingHost(1.0f);
    testpump::pumpMessages();
    const auto atMax = snapshot::renderAndSave(drawer, "folder-drawer-quality-max");

    // At full value the ring's top must be more than 60 brighter than at its lowest value.
    EXPECT_GT(snapshot::brightness(atMax, x, y), snapshot::brightness(atMin, x, y) + 60.0f);
    // Every knob of the quality drawer must carry the glow-ring property that its look-and-feel
    // reads.
    for (auto* k : {&d.bodyKnob(), &d.antiThinKnob(), &d.smoothKnob(), &d.recoverKnob(), &d.transientKnob()})
        EXPECT_TRUE(static_cast<bool>(k->slider.getProperties()[FolderKnobLAF::kGlowRingProperty]));
}

TEST_F(FolderDrawerPictures, ComboBoxesLieAboveTheKnobsTheyOverlap)
{
    FilterDrawer drawer(processor.parameters);
    drawer.setBounds(0, 0, kCanvasWidth, kCanvasHeight);
    drawer.setVisible(true);
    // Hit-tests the centre of where two controls overlap; the hit must be the expected control or
    // one of its children, since a combo box has child components of its own.
    const auto inFront = [&](juce::Component& expected, juce::Component& below)
    {
        const auto overlap = expected.getBounds().getIntersection(below.getBounds());
        // A fatal assertion inside this lambda returns from the lambda only, so the later pairs
        // are still checked.
        ASSERT_FALSE(overlap.isEmpty());
        auto* hit = drawer.getComponentAt(overlap.getCentre());
        EXPECT_TRUE(hit == &expected || expected.isParentOf(hit));
    };
    auto d = testutil::internals(drawer);
    inFront(d.modelCombo(), d.cutoffKnob());
    inFront(d.positionCombo(), d.driveKnob());
    inFront(d.enableButton(), d.mixKnob());
}
} // namespace
