// SPDX-License-Identifier: GPL-3.0-or-later
// The project as the bridge sees it: the owner's export reduced to a
// canonical JSON text, its SHA-256 as the content revision, and the revision
// counter; the normalised description of the instance.
#include "kit/mcp/McpPluginBridge.h"

#include "kit/json/JsonWriter.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tulvex
{
namespace
{
    // Rebuilds a var tree into a fresh one that shares no array or object with the input, with
    // every object's keys in sorted order, so equal content always writes out as the same text.
    // The first undefined, binary, method, non-finite or unsupported object value found anywhere
    // in the tree ends the call with a failure.
    juce::Result canonicalValue (const juce::var& value, juce::var& out)
    {
        if (value.isUndefined() || value.isBinaryData() || value.isMethod())
            return juce::Result::fail ("Project contains a non-JSON value");

        // Doubles are checked first so that NaN and the infinities, which JSON cannot hold, are
        // refused; ints and int64s pass unchanged further down.
        if (value.isDouble())
        {
            if (! std::isfinite ((double) value))
                return juce::Result::fail ("Project contains a non-finite number");

            out = (double) value;
            return juce::Result::ok();
        }

        // Arrays are handled before the object case because a var holding an array also counts as
        // an object; each element is canonicalised in turn and the first failing one ends the
        // whole call.
        if (const auto* array = value.getArray())
        {
            juce::Array<juce::var> copy;
            copy.ensureStorageAllocated (array->size());

            for (const auto& element : *array)
            {
                juce::var canonical;
                const auto result = canonicalValue (element, canonical);

                if (result.failed())
                    return result;

                copy.add (std::move (canonical));
            }

            out = std::move (copy);
            return juce::Result::ok();
        }

        if (value.isVoid() || value.isBool() || value.isInt() || value.isInt64() || value.isString())
        {
            // Immutable values: a copy shares nothing that can change.
            out = value;
            return juce::Result::ok();
        }

        // Anything still left must be a DynamicObject; any other reference-counted object is
        // refused.
        auto* object = value.getDynamicObject();

        if (object == nullptr)
            return juce::Result::fail ("Project contains an unsupported object");

        // The names are gathered and sorted first so the copy receives its properties in that
        // order, whatever order the owner set them in: keys "b", "A", "a" come out as "A", "a",
        // "b".
        const auto& properties = object->getProperties();
        juce::Array<juce::Identifier> names;
        names.ensureStorageAllocated (properties.size());

        for (const auto& property : properties)
            names.add (property.name);

        // String::compare orders by code point, so "B" comes before "a".
        std::sort (names.begin(), names.end(), [] (const juce::Identifier& a, const juce::Identifier& b) {
            return a.toString().compare (b.toString()) < 0;
        });

        auto* copy = new juce::DynamicObject();
        // The var takes ownership of the new object at once, so an early return on a failing
        // property releases it.
        juce::var copyValue (copy);

        for (const auto& name : names)
        {
            juce::var canonical;
            // The lookup cannot miss, since every name was taken from these same properties.
            const auto result = canonicalValue (*properties.getVarPointer (name), canonical);

            if (result.failed())
                return result;

            copy->setProperty (name, std::move (canonical));
        }

        out = std::move (copyValue);
        return juce::Result::ok();
    }

    juce::String sha256Hex (const juce::String& text)
    {
        // Hashes the UTF-8 bytes rather than the characters, so the digest follows exactly the
        // bytes that are written out.
        return juce::SHA256 (text.toRawUTF8(), text.getNumBytesAsUTF8()).toHexString();
    }

    // Canonicalises, writes the canonical text and hashes it; the texts of the
    // two failure cases are the caller's.
    juce::Result makeSnapshot (const juce::var& project, const char* notAnObject, const char* tooLarge,
                               McpPluginBridge::ProjectSnapshot& result)
    {
        // juce::var counts arrays as objects too.
        if (! project.isObject() || project.isArray())
            return juce::Result::fail (notAnObject);

        juce::var canonical;
        const auto canonicalised = McpPluginBridge::canonicalizeJson (project, canonical);

        if (canonicalised.failed())
            return canonicalised;

        // The size limit and the hash both apply to this one canonical text, so two projects with
        // equal content but different key order get the same contentRevision.
        auto text = JsonWriter::multiLine (canonical);

        if (text.getNumBytesAsUTF8() > (size_t) McpPluginBridge::maxProjectBytes)
            return juce::Result::fail (tooLarge);

        // The revision number is left to the caller: refreshSnapshot numbers it, and
        // prepareCandidate sets it to 0.
        result.contentRevision = sha256Hex (text);
        result.project = std::move (canonical);
        result.canonicalJson = std::move (text);
        return juce::Result::ok();
    }
} // namespace

//==============================================================================
bool McpPluginBridge::isValidId (const juce::String& text)
{
    const auto length = text.length();

    // "a.b-1" passes, while an empty string, ".", "..", ".hidden" and any 129-character text fail;
    // after this, only ASCII letters, digits, dot, underscore and hyphen are allowed.
    if (length < 1 || length > 128 || text[0] == '.')
        return false;

    return text.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-");
}

juce::Result McpPluginBridge::canonicalizeJson (const juce::var& value, juce::var& canonical)
{
    juce::var result;
    const auto outcome = canonicalValue (value, result);

    // The output is written only on success, so after a failure the caller's var keeps its
    // previous value.
    if (outcome.wasOk())
        canonical = std::move (result);

    return outcome;
}

juce::String McpPluginBridge::readOnlyErrorCode (const juce::String& reason)
{
    // Takes the first word and cuts it at any colon: "INSTANCE_LOCKED: host busy" gives
    // "INSTANCE_LOCKED" and is returned, while "Locked by host" gives "Locked", which fails the
    // prefix test and becomes "INSTANCE_READ_ONLY".
    const auto code = reason.upToFirstOccurrenceOf (" ", false, false)
                          .upToFirstOccurrenceOf (":", false, false)
                          .trim();

    if (code.startsWith ("INSTANCE_") && code.length() <= 128
        && code.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"))
        return code;

    return "INSTANCE_READ_ONLY";
}

//==============================================================================
McpPluginBridge::Description McpPluginBridge::describeInstance() const
{
    // Without a describe callback a default Description is used, and a negative section count is
    // raised to 0.
    auto description = callbacks.describe != nullptr ? callbacks.describe() : Description();
    description.sectionCount = std::max (0, description.sectionCount);

    if (description.displayName.trim().isEmpty())
    {
        const auto product = description.product.trim();
        const auto section = description.activeSectionName.trim();

        // Product "Synth", section "Lead" and an instanceId starting "abcdef12" give "Synth - Lead
        // - abcdef12"; with no product and no section the name is "Plugin - abcdef12".
        description.displayName = product.isNotEmpty() ? product : juce::String ("Plugin");

        if (section.isNotEmpty())
            description.displayName << " - " << section;

        description.displayName << " - " << instanceId.substring (0, 8);
    }

    // Afterwards a writable instance always has an empty reason and a read-only one always has a
    // non-empty reason, which checkWritable passes on.
    if (description.writable)
        description.readOnlyReason = {};
    else if (description.readOnlyReason.isEmpty())
        description.readOnlyReason = "INSTANCE_READ_ONLY";

    return description;
}

bool McpPluginBridge::checkWritable (juce::String& reason) const
{
    // Goes through describeInstance so the reason has the same defaults as the description the
    // tools see.
    const auto description = describeInstance();
    reason = description.readOnlyReason;
    return description.writable;
}

juce::Result McpPluginBridge::exportSnapshot (ProjectSnapshot& result) const
{
    if (callbacks.exportJson == nullptr)
        return juce::Result::fail ("Missing MCP exportJson callback");

    return makeSnapshot (callbacks.exportJson(), "exportJson must return a JSON object",
                         "Exported project exceeds the 4 MB limit", result);
}

juce::Result McpPluginBridge::prepareCandidate (const juce::var& project, ProjectSnapshot& result) const
{
    // A candidate gets no revision here; handlePrepareSet gives it one from the current snapshot.
    result.revision = 0;
    return makeSnapshot (project, "Project must be a JSON object", "Project exceeds the 4 MB limit", result);
}

juce::Result McpPluginBridge::refreshSnapshot()
{
    // Read before the export: a change made during it moves the version
    // past the one remembered, and the next refresh exports again.
    std::optional<std::uint64_t> version;

    // Without an exportVersion callback there is no memo and every refresh exports afresh.
    if (callbacks.exportVersion != nullptr)
    {
        version = callbacks.exportVersion();

        // The same state exports to the same content, or fails the same way:
        // the snapshot (or the failure) from that export stands.
        if (exportMemo.has_value() && exportMemo->version == *version)
            return exportMemo->outcome;
    }

    // Stores the version read before the export together with the outcome, whether success or
    // failure.
    const auto remember = [this, &version] (const juce::Result& outcome) {
        if (version.has_value())
            exportMemo = ExportMemo { *version, outcome };
        return outcome;
    };

    ProjectSnapshot fresh;
    const auto exported = exportSnapshot (fresh);

    if (exported.failed())
        return remember (exported);

    // The first successful export is revision 1. After that, with the snapshot at revision 5, an
    // export with the same hash stays at 5 and one with a different hash becomes 6.
    if (snapshot.contentRevision.isEmpty())
    {
        fresh.revision = 1;
    }
    else if (fresh.contentRevision != snapshot.contentRevision)
    {
        // Not remembered: the snapshot stays the one of an older version.
        if (snapshot.revision == std::numeric_limits<juce::int64>::max())
        {
            // Clearing the memo makes every later refresh export again, and each one fails the
            // same way until the exported content matches the stored snapshot again.
            exportMemo.reset();
            return juce::Result::fail ("MCP project revision is exhausted");
        }

        fresh.revision = snapshot.revision + 1;
    }
    else
    {
        fresh.revision = snapshot.revision;
    }

    // The snapshot is replaced only after a successful export; a failed one leaves the previous
    // snapshot in place.
    snapshot = std::move (fresh);
    return remember (juce::Result::ok());
}
} // namespace tulvex
