// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the settings file, and settling the changes that wait on it: in the
// order they were made, and where they do not all fit within the bound of what
// a read takes, the latest ones.
#include "kit/settings/SettingsDocument.h"

#include "kit/files/BoundedRead.h"
#include "kit/json/JsonReader.h"
#include "kit/json/JsonWriter.h"
#include "kit/settings/SettingsProblems.h"

#include <algorithm>
#include <vector>

namespace tulvex
{
using namespace SettingsStoreParts;

namespace
{
    // What the store writes it must read back: a file above this is never
    // written, and one found above it is not read (nor written over).
    constexpr std::size_t maxSettingsBytes = 1 << 20;
    constexpr int maxSettingsDepth = 64;

    // A change that waits, and whether it is this process's own (a change of
    // another process, kept beside the file, is not this process's to say).
    struct Candidate
    {
        const Change* change;
        bool own;
    };

    // Sorts changes into the order they were made.
    void sortByStamp (std::vector<Candidate>& changes)
    {
        std::stable_sort (changes.begin(), changes.end(), [] (const Candidate& a, const Candidate& b) { return a.change->stamp < b.change->stamp; });
    }

    // Applies the changes from the given one on, in the order they were made;
    // the own ones that a later change on record left out go to overruled.
    juce::var withChanges (const juce::var& document, const std::vector<Candidate>& sorted, std::size_t from, Changes* overruled)
    {
        auto result = document.clone();

        for (auto i = from; i < sorted.size(); ++i)
            if (! SettingsChanges::apply (*result.getDynamicObject(), *sorted[i].change) && sorted[i].own && overruled != nullptr)
                overruled->push_back (*sorted[i].change);

        return result;
    }

    // The document with the changes that wait applied, within what a read
    // takes. When they do not all fit, the latest go in first (the latest
    // change of each key before any older one), and the oldest ones that do
    // not fit are left out. The fit is measured a few times whatever the
    // number of changes (the latest that fit are found by halving).
    juce::var withChangesWithinBound (const juce::var& document, const std::vector<Candidate>& sorted, Changes& leftOut, Changes& overruled)
    {
        auto all = withChanges (document, sorted, 0, &overruled);

        if (sorted.empty() || fitsOnDisk (all))
            return all;

        // The changes from `fits` on fit; those from `fails` on do not.
        std::size_t fails = 0, fits = sorted.size();

        while (fits - fails > 1)
        {
            const auto middle = fails + (fits - fails) / 2;

            if (fitsOnDisk (withChanges (document, sorted, middle, nullptr)))
                fits = middle;
            else
                fails = middle;
        }

        for (std::size_t i = 0; i < fits; ++i)
            leftOut.push_back (*sorted[i].change);

        overruled.clear();
        return withChanges (document, sorted, fits, &overruled);
    }
} // namespace

namespace SettingsStoreParts
{
    Document readDocument (const juce::File& file)
    {
        Document document;
        juce::MemoryBlock data;

        // A settings file linked in from elsewhere (a folder of dotfiles) is
        // read as before: refusing the link would make the file unreadable,
        // and an unreadable file is never written over.
        switch (BoundedRead::readFile (file, maxSettingsBytes, data, BoundedRead::Links::follow))
        {
            case BoundedRead::FileRead::ok:
            {
                juce::var parsed;
                const JsonReader::Limits limits { maxSettingsBytes, maxSettingsDepth, JsonReader::InvalidUtf8::replace };
                const auto read = JsonReader::parse (data.getData(), data.getSize(), parsed, limits);

                if (read.wasOk() && parsed.getDynamicObject() != nullptr)
                {
                    document.value = parsed;
                }
                else if (juce::String::fromUTF8 (static_cast<const char*> (data.getData()), (int) data.getSize()).trim().isNotEmpty())
                {
                    // (An empty file holds nothing to keep.)
                    document.defect = read.failed() ? read.getErrorMessage() : juce::String ("it holds no JSON object");
                    document.original = std::move (data);
                }

                break;
            }

            case BoundedRead::FileRead::unreadable:
                document.problem = notSaved + file.getFullPathName() + " cannot be read, and is left as it is.";
                break;

            case BoundedRead::FileRead::tooLarge:
                // Settings never are that large: whatever made it, replacing
                // it would lose every setting it holds.
                document.problem = notSaved + file.getFullPathName()
                                   + " is larger than 1 MiB, more than they can be, and is left as it is. Remove it, and they are saved again.";
                break;

            case BoundedRead::FileRead::missing:
                break;
        }

        return document;
    }

    juce::String defectProblem (const juce::File& file, const Document& document)
    {
        return "Settings are not read: " + file.getFullPathName() + " is no settings file (" + document.defect
               + "). The defaults are used; the next change keeps the file aside and starts afresh.";
    }

    std::optional<juce::String> textOf (const juce::var& document)
    {
        document.getDynamicObject()->setProperty ("schema", 1);
        auto text = JsonWriter::oneLine (document);

        if (text.getNumBytesAsUTF8() > maxSettingsBytes)
            return std::nullopt;

        return text;
    }

    bool fitsOnDisk (const juce::var& document)
    {
        // Measured as written, without adding "schema" to the document here:
        // where it is missing, it is appended when the document is written.
        constexpr std::size_t schemaBytes = sizeof (", \"schema\": 1") - 1;
        const auto bytes = JsonWriter::oneLine (document).getNumBytesAsUTF8();
        return bytes + (document.hasProperty ("schema") ? 0 : schemaBytes) <= maxSettingsBytes;
    }

    WaitingNow waitingOf (FileState& state, Include include)
    {
        WaitingNow waiting;
        const std::lock_guard<std::mutex> inMemory (memoryLock());

        for (const auto& change : state.pending)
            waiting.pending.push_back (change.change);

        if (include == Include::allWaiting)
            for (const auto& known : state.kept.known)
            {
                waiting.kept.push_back (known);
                waiting.keptRead.add (known.file);
            }

        waiting.lastPending = state.lastNumber;
        return waiting;
    }

    View settle (Document document, const WaitingNow& waiting, Bound bound, const Changes& made)
    {
        View view;
        view.document = std::move (document);

        if (! view.document.readable())
            return view;

        view.keptRead = waiting.keptRead;
        view.lastPending = waiting.lastPending;

        std::vector<Candidate> changes;

        for (const auto& change : waiting.pending)
            changes.push_back ({ &change, true });

        for (const auto& found : waiting.kept)
            for (const auto& change : found.changes)
                changes.push_back ({ &change, false });

        for (const auto& change : made)
            changes.push_back ({ &change, true });

        sortByStamp (changes);

        if (bound == Bound::onDisk)
            view.document.value = withChangesWithinBound (view.document.value, changes, view.leftOut, view.overruled);
        else
            view.document.value = withChanges (view.document.value, changes, 0, nullptr);

        return view;
    }

    View settle (Document document, FileState& state, Bound bound, Include include, const Changes& made)
    {
        return settle (std::move (document), waitingOf (state, include), bound, made);
    }

    View readView (const juce::File& file, FileState& state)
    {
        auto waiting = waitingOf (state, Include::allWaiting);
        return settle (readDocument (file), waiting, Bound::none);
    }
} // namespace SettingsStoreParts
} // namespace tulvex
