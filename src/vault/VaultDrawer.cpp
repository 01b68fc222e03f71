/*
 * Side drawer that lists the processor's vault captures: construction rescans the vault from disk,
 * fills the take list and starts the timer, and the list reads its rows straight from
 * processor.vaultCaptures.
 */
#include "vault/VaultDrawer.h"

#include "editor/Palette.h"

VaultDrawer::VaultDrawer(SordelProcessor& p) : processor(p)
{
    closeButton.onClick = [this]
    {
        // Audition is stopped before hiding, so nothing plays on behind a closed drawer.
        processor.auditionPlaying.store(false);
        setVisible(false);
        if (onClose)
            onClose();
    };
    addAndMakeVisible(closeButton);
    addAndMakeVisible(takeList);
    // Rescan before updateContent, so the first row count matches the disk.
    processor.vaultRescanFromDisk();
    takeList.updateContent();
    startTimer(kTimerMs);
}

VaultDrawer::~VaultDrawer()
{
    stopTimer();
    processor.auditionPlaying.store(false);
    // Detaches this drawer as the list's model before its members are destroyed.
    takeList.setModel(nullptr);
}

void VaultDrawer::paint(juce::Graphics& g) { g.fillAll(VtCol::bg); }

void VaultDrawer::resized()
{
    closeButton.setBounds(getWidth() - 80, 8, 70, 22);
    takeList.setBounds(10, 40, 300, getHeight() - 50);
}

int VaultDrawer::getNumRows() { return static_cast<int>(processor.vaultCaptures.size()); }

void VaultDrawer::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    // Rows outside vaultCaptures are skipped rather than indexed.
    if (row < 0 || row >= getNumRows())
        return;
    g.setColour(selected ? VtCol::textGold : VtCol::textAmber);
    g.drawText(processor.vaultCaptures[static_cast<std::size_t>(row)].name, 4, 0, width - 8, height,
               juce::Justification::centredLeft, true);
}

void VaultDrawer::timerCallback() {}
