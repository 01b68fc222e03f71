// The take edits' state of one instance: what it knows of the edits files, the changes it owes them and the kept
// files it claimed.

#include "processor/vault/EditsLedger.h"

#include <algorithm>

namespace
{
bool isPlain(const VaultCapture& take)
{
    const VaultCapture plain;
    return !take.hasEdits || (take.regionStart == plain.regionStart && take.regionEnd == plain.regionEnd &&
                              take.fadeIn == plain.fadeIn && take.fadeOut == plain.fadeOut &&
                              take.fadeInCurve == plain.fadeInCurve && take.fadeOutCurve == plain.fadeOutCurve);
}
} // namespace

bool sameEdits(const VaultCapture& a, const VaultCapture& b)
{
    const bool plainA = isPlain(a), plainB = isPlain(b);
    if (plainA || plainB)
        return plainA == plainB;
    return a.regionStart == b.regionStart && a.regionEnd == b.regionEnd && a.fadeIn == b.fadeIn &&
           a.fadeOut == b.fadeOut && a.fadeInCurve == b.fadeInCurve && a.fadeOutCurve == b.fadeOutCurve;
}

void EditsLedger::forgetKnown()
{
    known.clear();
    liveByName.clear(); // a change of the old folder's take is no change of a new folder's take of that name
}

void EditsLedger::listedNew(const juce::String& name) { known[name] = {}; }

EditsLedger::Pending& EditsLedger::liveChange(const juce::File& folder, const juce::String& name)
{
    if (const auto live = liveByName.find(name); live != liveByName.end())
        if (const auto found = changes.find(live->second); found != changes.end())
            return found->second;
    const int id = nextId++;
    auto& fresh = changes[id];
    fresh.folder = folder;
    fresh.change.name = fresh.change.from = name;
    if (const auto was = known.find(name); was != known.end())
    {
        fresh.change.basedOn = was->second.stamp;
        fresh.change.edits = was->second.edits;
    }
    liveByName[name] = id;
    return fresh;
}

void EditsLedger::edited(const juce::File& folder, const VaultCapture& take)
{
    if (take.file == juce::File())
        return; // a take whose name is not text has no entry
    auto& change = liveChange(folder, take.file.getFileName());
    change.change.setsEdits = true;
    change.change.edits = take;
    change.change.stamp = VaultStore::editsClockMs();
    ++change.version;
}

bool EditsLedger::differsFromKnown(const VaultCapture& take) const
{
    const auto name = take.file.getFileName();
    if (const auto live = liveByName.find(name); live != liveByName.end())
    {
        const auto found = changes.find(live->second);
        return found != changes.end() && !sameEdits(found->second.change.edits, take);
    }
    // A take whose entry this instance never read, wrote or made is its own to write.
    const auto was = known.find(name);
    return was == known.end() || !sameEdits(was->second.edits, take);
}

void EditsLedger::sweep(const juce::File& folder, const std::vector<VaultCapture>& takes)
{
    for (const auto& take : takes)
        if (take.file != juce::File() && differsFromKnown(take))
            edited(folder, take);
}

bool EditsLedger::unnoted(const std::vector<VaultCapture>& takes) const
{
    return std::any_of(takes.begin(), takes.end(),
                       [this](const VaultCapture& take)
                       { return take.file != juce::File() && differsFromKnown(take); });
}

void EditsLedger::renamed(const juce::File& folder, const juce::String& oldName, const VaultCapture& take)
{
    const auto newName = take.file.getFileName();
    if (newName.isEmpty() || newName == oldName)
        return;
    auto& change = liveChange(folder, oldName);
    if (!change.change.setsEdits)
        change.change.edits = take; // what the take showed: the entry moves as the file holds it
    change.change.name = newName;
    change.change.movedAt = VaultStore::editsClockMs();
    ++change.version;
    const int id = liveByName[oldName];
    liveByName.erase(oldName);
    liveByName[newName] = id;
    if (const auto was = known.find(oldName); was != known.end())
    {
        known[newName] = was->second;
        known.erase(oldName);
    }
}

void EditsLedger::addKept(const juce::File& folder,
                          const std::vector<std::shared_ptr<VaultStore::KeptEditsClaim>>& kept)
{
    for (const auto& claim : kept)
    {
        claims.push_back(claim);
        for (const auto& change : claim->changes())
        {
            auto& pending = changes[nextId++];
            pending.folder = folder;
            pending.change = change;
            pending.claims.push_back(claim);
        }
    }
}

void EditsLedger::adopt(std::vector<VaultCapture>& scanned, const std::vector<VaultCapture>& current, bool editsRead)
{
    // The change of each name that would win over the file: the one made last.
    std::unordered_map<juce::String, const Pending*> byName;
    std::vector<int> lost;
    for (const auto& [id, pending] : changes)
    {
        auto& best = byName[pending.change.name];
        const auto stampOf = [](const Pending& p) { return std::max(p.change.stamp, p.change.movedAt); };
        if (best == nullptr || stampOf(pending) >= stampOf(*best))
            best = &pending;
    }
    std::unordered_map<juce::String, const VaultCapture*> shown;
    shown.reserve(current.size());
    for (const auto& take : current)
        if (take.file != juce::File())
            shown.emplace(take.file.getFileName(), &take);
    for (auto& take : scanned)
    {
        if (take.file == juce::File())
            continue;
        const auto name = take.file.getFileName();
        const auto own = byName.find(name);
        const auto before = shown.find(name);
        if (own != byName.end())
        {
            const auto& change = own->second->change;
            // What the take shows then is this instance's own view of it, no new change of the user's.
            if (change.setsEdits && (!editsRead || take.editsStamp <= change.stamp))
            {
                copyEdits(change.edits, take);
                take.editsStamp = change.stamp;
                known[name] = {take, take.editsStamp};
                continue;
            }
            if (!change.setsEdits && (!editsRead || !take.hasEdits))
            {
                // Renamed and not moved yet: the file still holds the entry under the old name.
                if (before != shown.end())
                    copyEdits(*before->second, take);
                else if (change.edits.hasEdits)
                    copyEdits(change.edits, take);
                known[name] = {take, take.editsStamp};
                continue;
            }
            // The file holds a later change: this one lost, everywhere.
            if (change.setsEdits)
                for (const auto& [id, pending] : changes)
                    if (&pending == own->second)
                        lost.push_back(id);
        }
        if (!editsRead)
        {
            // Nothing is learnt of the file: the take shows what it showed, as this instance's own view of it.
            if (before != shown.end())
            {
                copyEdits(*before->second, take);
                take.editsStamp = before->second->editsStamp;
            }
            if (known.count(name) == 0)
                known[name] = {take, take.editsStamp};
            continue;
        }
        known[name] = {take, take.editsStamp};
    }
    for (const int id : lost)
    {
        const auto name = changes[id].change.name;
        if (const auto live = liveByName.find(name); live != liveByName.end() && live->second == id)
            liveByName.erase(live);
        changes.erase(id);
    }
    releaseWrittenClaims();
}

void EditsLedger::showPendingIn(std::vector<VaultCapture>& takes) const
{
    std::unordered_map<juce::String, VaultCapture*> byName;
    for (auto& take : takes)
        if (take.file != juce::File())
            byName.emplace(take.file.getFileName(), &take);
    for (const auto& [id, pending] : changes)
        if (pending.change.setsEdits)
            if (const auto take = byName.find(pending.change.name);
                take != byName.end() && pending.change.stamp >= take->second->editsStamp)
            {
                copyEdits(pending.change.edits, *take->second);
                take->second->editsStamp = pending.change.stamp;
            }
}

std::vector<EditsLedger::Batch> EditsLedger::batches() const
{
    std::map<juce::String, Batch> byFolder;
    for (const auto& [id, pending] : changes)
    {
        auto& batch = byFolder[pending.folder.getFullPathName()];
        batch.folder = pending.folder;
        batch.changes.push_back(pending.change);
        batch.ids.push_back(id);
        batch.versions.push_back(pending.version);
    }
    std::vector<Batch> result;
    result.reserve(byFolder.size());
    for (auto& [path, batch] : byFolder)
        result.push_back(std::move(batch));
    return result;
}

int EditsLedger::saved(const Batch& batch, const std::vector<VaultStore::EditOutcome>& outcomes,
                       std::vector<VaultCapture>& takes)
{
    std::unordered_map<juce::String, VaultCapture*> byName;
    byName.reserve(takes.size());
    for (auto& take : takes)
        if (take.file != juce::File() && take.file.getParentDirectory() == batch.folder)
            byName.emplace(take.file.getFileName(), &take);
    int changed = 0;
    for (std::size_t i = 0; i < outcomes.size() && i < batch.ids.size(); ++i)
    {
        const auto& outcome = outcomes[i];
        const auto found = changes.find(batch.ids[i]);
        bool stillPending = false;
        if (found != changes.end())
        {
            auto& pending = found->second;
            if (pending.version == batch.versions[i])
            {
                if (const auto live = liveByName.find(pending.change.name);
                    live != liveByName.end() && live->second == found->first)
                    liveByName.erase(live);
                changes.erase(found);
            }
            else
            {
                // Changed again meanwhile: what is left to write starts from where the file now holds the take. A
                // change not renamed here since goes where the take is now (another instance renamed it).
                stillPending = true;
                if (pending.change.name == batch.changes[i].name)
                    pending.change.name = outcome.name;
                pending.change.from = outcome.name;
                pending.change.basedOn = outcome.stamp;
                if (pending.change.name == outcome.name)
                    pending.change.movedAt = 0;
            }
        }
        known[outcome.name] = {outcome.edits, outcome.stamp};
        // Written under another name (another instance had renamed the take): this instance's record of the old
        // name holds the change as it made it, which is no new change to write.
        if (const auto& made = batch.changes[i]; made.name != outcome.name && made.setsEdits)
            known[made.name] = {made.edits, made.stamp};
        if (stillPending || liveByName.count(outcome.name) > 0)
            continue;
        if (const auto record = byName.find(outcome.name);
            record != byName.end() &&
            (!sameEdits(*record->second, outcome.edits) || record->second->editsStamp != outcome.stamp))
        {
            const bool differs = !sameEdits(*record->second, outcome.edits);
            copyEdits(outcome.edits, *record->second);
            record->second->editsStamp = outcome.stamp;
            if (differs)
                ++changed;
        }
    }
    releaseWrittenClaims();
    return changed;
}

void EditsLedger::releaseWrittenClaims()
{
    // A claim only this list still holds has no change left to write.
    for (auto it = claims.begin(); it != claims.end();)
        if (it->use_count() == 1)
        {
            (*it)->release(true);
            it = claims.erase(it);
        }
        else
            ++it;
}

void EditsLedger::releaseClaims(bool kept)
{
    for (auto& claim : claims)
        claim->release(kept);
    claims.clear();
    for (auto& [id, pending] : changes)
        pending.claims.clear();
}
