#pragma once

// What this instance owes the edits files: the one owner of the take edits' state between the take list and the
// files. Message thread only (the vault's library thread gets copies of batches and hands back outcomes).
//
// The rules, all here:
// - Known: for each take name, what the edits file held when this instance last read or wrote it (its edits and
//   the time they were made). A rescan adopts what the file holds for every take this instance has not changed.
// - Pending: each change the user made here (edits of a take, a rename) and not written yet, stamped with the time
//   it was made. Only pending changes are ever written, merged into a fresh read of the file under its lock: a
//   change replaces the file's entry unless the file holds one made later (the later change wins everywhere: the
//   record then takes it), and a rename moves the entry the file holds now. A pending change is dropped only once
//   the file took it (or held a later one): a failed save, a busy lock or a rename of a rename leave it pending,
//   composed (a rename of a renamed take moves the entry from where the file still holds it).
// - Kept: changes an earlier exit could not write are claimed from their kept files at a start and become pending
//   changes like any other, with the times they were made; a kept file goes once all its changes are written (or
//   kept again at exit), and stays for the next start when this instance ends without that.

#include "vault/VaultStore.h"
#include "vault/VaultTake.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class EditsLedger
{
public:
    // One folder's pending changes, copied for a save on another thread.
    struct Batch
    {
        juce::File folder;
        std::vector<VaultStore::EditChange> changes;
        std::vector<int> ids;      // the pending change each came from
        std::vector<int> versions; // its version when copied
    };

    // A new folder is listed: what this instance knew of the old one's file goes (its pending changes stay, and are
    // saved to their own folders).
    void forgetKnown();
    // A take this instance wrote (a capture, an export): its file holds no entry.
    void listedNew(const juce::String& name);
    // The user changed a take's edits (now).
    void edited(const juce::File& folder, const VaultCapture& take);
    // The records changed without edited(): each one whose edits differ from what this instance knows of it (or that
    // it never knew) becomes a change made now. Linear in the records.
    void sweep(const juce::File& folder, const std::vector<VaultCapture>& takes);
    // The take's file was renamed (now) from oldName to its record's name.
    void renamed(const juce::File& folder, const juce::String& oldName, const VaultCapture& take);
    // Changes kept by an earlier exit, claimed from their files.
    void addKept(const juce::File& folder, const std::vector<std::shared_ptr<VaultStore::KeptEditsClaim>>& claims);

    bool pending() const { return !changes.empty(); }
    // Whether the records hold edits the ledger does not know of yet (a sweep would find changes).
    bool unnoted(const std::vector<VaultCapture>& takes) const;
    std::size_t pendingCount() const { return changes.size(); }

    // A rescan's takes: each gets what the file holds unless this instance has a change of it that is pending and
    // not older than the file's, which it keeps (the change stays pending). editsRead: the scan read the edits file
    // (when it did not, the current records keep their edits and nothing is learnt of the file). Changes the file
    // holds later ones of are dropped.
    void adopt(std::vector<VaultCapture>& scanned, const std::vector<VaultCapture>& current, bool editsRead);
    // Records of the list that a pending change holds edits for show them (kept changes taken in at a start).
    void showPendingIn(std::vector<VaultCapture>& takes) const;

    // The pending changes by folder, for one save.
    std::vector<Batch> batches() const;
    // Takes a save's outcomes in: a change the file took is no longer pending (unless it changed again meanwhile),
    // and each record whose file now holds other edits than it shows takes them. Returns how many records changed.
    int saved(const Batch& batch, const std::vector<VaultStore::EditOutcome>& outcomes,
              std::vector<VaultCapture>& takes);
    // At exit, the changes still pending were kept in a file of their own (or could not be): the claimed kept files
    // go when kept is set, else stay for the next start.
    void releaseClaims(bool kept);
    // The kept files claimed and not written yet.
    std::size_t claimCount() const { return claims.size(); }

private:
    struct Known
    {
        VaultCapture edits; // hasEdits false: none
        std::int64_t stamp = 0;
    };
    struct Pending
    {
        juce::File folder;
        VaultStore::EditChange change;
        int version = 0;
        std::vector<std::shared_ptr<VaultStore::KeptEditsClaim>> claims; // kept files it came from
    };

    Pending& liveChange(const juce::File& folder, const juce::String& name);
    bool differsFromKnown(const VaultCapture& take) const;
    void releaseWrittenClaims();

    std::unordered_map<juce::String, Known> known;
    std::map<int, Pending> changes;                   // by id: applied in the order they were made
    std::unordered_map<juce::String, int> liveByName; // this instance's own change of each take name
    std::vector<std::shared_ptr<VaultStore::KeptEditsClaim>> claims;
    int nextId = 1;
};

// Whether two records hold the same edits (no edits and the whole take with no fades are the same).
bool sameEdits(const VaultCapture& a, const VaultCapture& b);
