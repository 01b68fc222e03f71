// The vault strip's take list: the list-box model, the row menu, the selection that follows the shown take when
// rows move, the rescan that keeps it, and the inline rename editor over a row.

#include "drawers/vault/VaultDrawer.h"

#include "vault/DesktopServices.h"

// ---- List model ------------------------------------------------------------------------------------

int VaultDrawer::getNumRows() { return static_cast<int>(processor.vaultCaptures().size()); }

void VaultDrawer::selectedRowsChanged(int)
{
    if (!quietSelection)
        loadSelected();
}

void VaultDrawer::listBoxItemDoubleClicked(int row, const juce::MouseEvent&) { beginRenameRow(row); }

void VaultDrawer::listBoxItemClicked(int row, const juce::MouseEvent& event)
{
    if (row < 0 || row >= getNumRows() || !event.mods.isPopupMenu())
        return;
    juce::PopupMenu menu;
    menu.addItem(kMenuRename, "Rename");
    menu.addItem(kMenuShowInFolder, "Show in Folder");
    menu.addSeparator();
    menu.addItem(kMenuRemoveFromTray, "Remove from Tray (keep file)");
    menu.addItem(kMenuMoveToTrash, "Delete File (Move to Trash)");
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&takeList),
                       menuResultHandler(processor.vaultCaptures()[static_cast<size_t>(row)].file));
}

std::function<void(int)> VaultDrawer::menuResultHandler(const juce::File& takeFile)
{
    juce::Component::SafePointer<VaultDrawer> drawer(this);
    return [drawer, takeFile](int result)
    {
        if (drawer == nullptr)
            return;
        const int row = drawer->rowOfFile(takeFile);
        if (row < 0)
            return;
        switch (result)
        {
        case kMenuRename:
            drawer->beginRenameRow(row);
            break;
        case kMenuShowInFolder:
            DesktopServices::revealFile(takeFile);
            break;
        case kMenuRemoveFromTray:
            drawer->removeRow(row, false);
            break;
        case kMenuMoveToTrash:
            drawer->removeRow(row, true);
            break;
        default:
            break;
        }
    };
}

int VaultDrawer::rowOfFile(const juce::File& file) const
{
    if (file == juce::File())
        return -1;
    const auto& takes = processor.vaultCaptures();
    for (size_t i = 0; i < takes.size(); ++i)
        if (takes[i].file == file)
            return static_cast<int>(i);
    return -1;
}

int VaultDrawer::selectedRow() const
{
    const int row = takeList.getSelectedRow(0);
    return row >= 0 && row < static_cast<int>(processor.vaultCaptures().size()) ? row : -1;
}

int VaultDrawer::shownRow() const { return currentFile != juce::File() ? rowOfFile(currentFile) : selectedRow(); }

SordelProcessor::VaultCapture* VaultDrawer::currentTake()
{
    const int row = rowOfFile(currentFile);
    return row >= 0 ? &processor.vaultCaptures()[static_cast<size_t>(row)] : nullptr;
}

void VaultDrawer::selectRowQuietly(int row)
{
    const juce::ScopedValueSetter<bool> quiet(quietSelection, true);
    if (row >= 0)
        takeList.selectRow(row);
    else
        takeList.deselectAllRows();
}

// After the list changed under the drawer (rows inserted, removed, renamed), the selection follows the take the
// drawer shows rather than staying on a row index that now holds another take.
void VaultDrawer::listChanged()
{
    {
        const juce::ScopedValueSetter<bool> quiet(quietSelection, true);
        takeList.updateContent();
    }
    if (currentFile != juce::File())
    {
        const int row = rowOfFile(currentFile);
        if (row != takeList.getSelectedRow(0))
            selectRowQuietly(row);
    }
    takeList.repaint();
}

void VaultDrawer::rescanKeepingSelection()
{
    auto keep = currentFile;
    if (keep == juce::File())
        if (const int row = selectedRow(); row >= 0)
            keep = processor.vaultCaptures()[static_cast<size_t>(row)].file;
    // A large folder is scanned on the vault's library thread; the selection is kept when the scan is taken in.
    if (!CaptureVault::rescansAtOnce(processor.vaultCapturesDir()))
    {
        juce::Component::SafePointer<VaultDrawer> self(this);
        if (processor.vault().rescanSoon(
                [self, keep]
                {
                    if (self != nullptr)
                        self->showRescan(keep);
                }))
        {
            rescanning = true;
            processor.vaultFollowLibrary();
            repaint();
        }
        return;
    }
    processor.vaultRescanFromDisk(); // edits not saved yet are kept over it and saved
    showRescan(keep);
}

void VaultDrawer::showRescan(const juce::File& keep)
{
    rescanning = false;
    {
        const juce::ScopedValueSetter<bool> quiet(quietSelection, true);
        takeList.updateContent();
    }
    const int row = rowOfFile(keep);
    if (row >= 0 && keep == currentFile && loadedLength > 0)
    {
        selectRowQuietly(row);
        // The record holds what the edits file holds now (another instance may have trimmed the take meanwhile),
        // or this instance's own edits not saved yet: the waveform and the audition show that.
        if (const auto* take = currentTake(); take != nullptr && !waveform.live)
        {
            showEditsOf(take->hasEdits ? *take : SordelProcessor::VaultCapture());
            waveform.repaint();
        }
        pushRegion(false);
    }
    else if (row >= 0)
    {
        takeList.selectRow(row);
        if (currentFile != keep)
            loadSelected();
    }
    else
    {
        selectRowQuietly(-1);
        currentFile = juce::File();
        clearLoadedTake();
    }
    if (noticeCause != juce::File() && rowOfFile(noticeCause) < 0)
        showNotice({});
    processor.vaultRetryNow(); // a rescan or a reopen tries a waiting take at once
    repaint();
}

void VaultDrawer::beginRenameRow(int row)
{
    if (row < 0 || row >= getNumRows())
        return;
    takeList.selectRow(row);
    renamingRow = row;
    renamingFile = processor.vaultCaptures()[static_cast<size_t>(row)].file;
    const auto area = getLocalArea(&takeList, takeList.getRowPosition(row, true));
    renameEditor.setBounds(area.getX() + 1, area.getY() + 1, std::max(0, area.getWidth() - 2),
                           std::max(0, kRowHeight - 2));
    renameEditor.setText(processor.vaultCaptures()[static_cast<size_t>(row)].name, juce::dontSendNotification);
    renameEditor.setVisible(true);
    renameEditor.toFront(false);
    renameEditor.selectAll();
    renameEditor.grabKeyboardFocus();
}

void VaultDrawer::finishRename()
{
    if (renamingRow < 0)
    {
        renameEditor.setVisible(false);
        return;
    }
    const auto file = renamingFile;
    renamingRow = -1;
    renamingFile = juce::File();
    renameEditor.setVisible(false); // may lose the focus: renamingRow is already clear, so nothing renames twice
    renameRow(rowOfFile(file), renameEditor.getText());
}

// While the rename editor is open, the focus belongs to it (see TypingFocus).
void VaultDrawer::keepRenameFocus() { renameKeys.keep(); }

void VaultDrawer::cancelRename()
{
    renamingRow = -1;
    renamingFile = juce::File();
    renameEditor.setVisible(false);
}
