#pragma once

#include "drawers/GateDrawerTestAccess.h"
#include "drawers/vault/VaultDrawerTestAccess.h"
#include "editor/PluginEditor.h"

#include <functional>
#include <vector>

// The one way the tests and the tools (sordel-screenshots, sordel-window-host, the paint benchmark) reach the
// editor's private widgets, state and steps: they drive the window as a user would and read what it shows. The
// drawers' own test-access structs come with it (testutil::internals of a gate drawer or a vault strip).
struct SordelEditorTestAccess
{
    SordelEditor& editor;

    // The processor and the look-and-feels.
    auto& audioProcessor() { return editor.audioProcessor; }
    auto& squareKnobLAF() { return editor.squareKnobLAF; }
    auto& pitchSliderLAF() { return editor.pitchSliderLAF; }

    // State flags: the SAFETY lamp, the vault lamp's glow, the hovered and the active tab, the vault strip, the scale.
    auto& safetyFlash() { return editor.safetyFlash; }
    auto& safetyHoldTicks() { return editor.safetyHoldTicks; }
    auto& vaultGlowLevel() { return editor.vaultGlowLevel; }
    auto& vaultGlowPhase() { return editor.vaultGlowPhase; }
    auto& hoveredTab() { return editor.hoveredTab; }
    auto& activeTab() { return editor.activeTab; }
    auto& vaultOpen() { return editor.vaultOpen; }
    auto& canvasScale() { return editor.canvasScale; }

    // The canvas, the tabs and the pictures.
    auto& canvas() { return editor.canvas; }
    auto& tabs() { return editor.tabs; }
    auto& headerArt() { return editor.headerArt; }
    auto& evidenceStrip() { return editor.evidenceStrip; }
    auto& grainTexture() { return editor.grainTexture; }
    auto& headerAnimation() { return editor.headerAnimation; }

    // The drawers.
    auto& noiseDrawer() { return editor.noiseDrawer; }
    auto& jitterDrawer() { return editor.jitterDrawer; }
    auto& filterDrawer() { return editor.filterDrawer; }
    auto& toneDrawer() { return editor.toneDrawer; }
    auto& qualityDrawer() { return editor.qualityDrawer; }
    auto& stutterDrawer() { return editor.stutterDrawer; }
    auto& vaultDrawer() { return editor.vaultDrawer; }
    auto& gateDrawer() { return editor.gateDrawer; }

    // The main panel's widgets.
    auto& bitDepthKnob() { return editor.bitDepthKnob; }
    auto& classicButton() { return editor.classicButton; }
    auto& speedFader() { return editor.speedFader; }
    auto& pitchFader() { return editor.pitchFader; }
    auto& speedReadout() { return editor.speedReadout; }
    auto& pitchReadout() { return editor.pitchReadout; }
    auto& musicalButton() { return editor.musicalButton; }
    auto& gridButton() { return editor.gridButton; }
    auto& musButton() { return editor.musButton; }
    auto& speedZeroButton() { return editor.speedZeroButton; }
    auto& speedBlendSlider() { return editor.speedBlendSlider; }
    auto& manualButton() { return editor.manualButton; }
    auto& openVaultButton() { return editor.openVaultButton; }
    auto& jitterScButton() { return editor.jitterScButton; }
    auto& driftKnob() { return editor.driftKnob; }
    auto& driveKnob() { return editor.driveKnob; }
    auto& mixKnob() { return editor.mixKnob; }
    auto& presetBox() { return editor.presetBox; }
    auto& prevPresetButton() { return editor.prevPresetButton; }
    auto& nextPresetButton() { return editor.nextPresetButton; }
    auto& outputMeter() { return editor.outputMeter; }
    auto& deltaButton() { return editor.deltaButton; }
    auto& gainMatchButton() { return editor.gainMatchButton; }

    // The static layer and what painting cost.
    auto& useStaticLayer() { return editor.useStaticLayer; }
    auto& staticLayer() { return editor.staticLayer; }
    auto& staticLayerBuilds() { return editor.staticLayerBuilds; }
    auto& freshlyPaintedArea() { return editor.freshlyPaintedArea; }

    // The editor's steps: a single 66 ms tick, the layout, the canvas's mouse handlers, the header menu.
    void timerCallback() { editor.timerCallback(); }
    void layoutCanvas() { editor.layoutCanvas(); }
    void canvasMouseDown(const juce::MouseEvent& e) { editor.canvasMouseDown(e); }
    void canvasMouseMove(const juce::MouseEvent& e) { editor.canvasMouseMove(e); }
    void canvasMouseExit(const juce::MouseEvent& e) { editor.canvasMouseExit(e); }
    // A left click at the centre of the named tab, as the canvas receives it; false when there is no such tab.
    bool clickTab(const juce::String& name)
    {
        for (const auto& tab : editor.tabs)
            if (tab.name == name)
            {
                const auto p = tab.bounds.getCentre().toFloat();
                const auto now = juce::Time::getCurrentTime();
                editor.canvasMouseDown(juce::MouseEvent(
                    juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys::leftButtonModifier,
                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                    juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                    juce::MouseInputSource::defaultTiltY, &editor.canvas, &editor.canvas, now, p, now, 1, false));
                return true;
            }
        return false;
    }
    std::function<void(int)> headerMenuCallback() { return editor.headerMenuCallback(); }
    void headerMenuResult(int result) { editor.headerMenuResult(result); }
    void sidechainTurnedOn() { editor.sidechainTurnedOn(); }

    // Painting and geometry.
    void paintCanvas(juce::Graphics& g) { editor.paintCanvas(g); }
    void paintUnderTabs(juce::Graphics& g) { editor.paintUnderTabs(g); }
    static juce::Image makeGrainTexture() { return SordelEditor::makeGrainTexture(); }
    int canvasHeight() const { return editor.canvasHeight(); }
    std::vector<juce::Component*> effectDrawers() const { return editor.effectDrawers(); }
};

namespace testutil
{
inline SordelEditorTestAccess internals(SordelEditor& editor) { return {editor}; }
} // namespace testutil
