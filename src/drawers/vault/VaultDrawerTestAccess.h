#pragma once

#include "drawers/vault/VaultDrawer.h"

// The one way the tests and the tools (sordel-window-host) reach the vault strip's private controls and its
// loaded-take state: they drive the strip as a user would and read what it shows.
struct VaultDrawerTestAccess
{
    VaultDrawer& drawer;

    // The processor and what the strip remembers between ticks and operations.
    auto& processor() { return drawer.processor; }
    auto& wasCapturing() { return drawer.wasCapturing; }
    auto& notice() { return drawer.notice; }
    auto& noticeCause() { return drawer.noticeCause; }

    // The rename editor and the loaded take.
    auto& renameEditor() { return drawer.renameEditor; }
    auto& renamingRow() { return drawer.renamingRow; }
    auto& renameKeys() { return drawer.renameKeys; }
    auto& loadedBuffer() { return drawer.loadedBuffer(); }
    auto& loadedSamples() { return drawer.loadedSamples; }
    auto& loadedLength() { return drawer.loadedLength; }
    auto& loadedSampleRate() { return drawer.loadedSampleRate; }

    // The buttons and their switches.
    auto& captureButton() { return drawer.captureButton; }
    auto& stopButton() { return drawer.stopButton; }
    auto& playButton() { return drawer.playButton; }
    auto& haltButton() { return drawer.haltButton; }
    auto& loopButton() { return drawer.loopButton; }
    auto& autoTrimButton() { return drawer.autoTrimButton; }
    auto& resetButton() { return drawer.resetButton; }
    auto& exportButton() { return drawer.exportButton; }
    auto& folderButton() { return drawer.folderButton; }
    auto& clearButton() { return drawer.clearButton; }
    auto& closeButton() { return drawer.closeButton; }
    auto& processButton() { return drawer.processButton; }
    auto& loopOn() { return drawer.loopOn; }
    auto& processOn() { return drawer.processOn; }

    // The fade curve boxes, the name field, the take list, the waveform and the drag zone.
    auto& fadeInCurveBox() { return drawer.fadeInCurveBox; }
    auto& fadeOutCurveBox() { return drawer.fadeOutCurveBox; }
    auto& nameField() { return drawer.nameField; }
    auto& takeList() { return drawer.takeList; }
    auto& waveform() { return drawer.waveform; }
    auto& dragZone() { return drawer.dragZone; }
};

namespace testutil
{
inline VaultDrawerTestAccess internals(VaultDrawer& drawer) { return {drawer}; }
} // namespace testutil
