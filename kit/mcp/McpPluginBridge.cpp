// SPDX-License-Identifier: GPL-3.0-or-later
// The bridge object: its folder, start and retry, the timer tick, request
// files from reading to the response, and the presence file.
#include "kit/mcp/McpPluginBridge.h"

#include "kit/common/UuidText.h"
#include "kit/files/AtomicFile.h"
#include "kit/files/BoundedRead.h"
#include "kit/files/Leftovers.h"
#include "kit/json/JsonReader.h"
#include "kit/json/JsonWriter.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>

#if ! JUCE_WINDOWS
#include <sys/stat.h>
#endif

namespace tulvex
{
namespace
{
    // Requests are small records; a project inside one is a few levels deep.
    constexpr int maxRequestDepth = 256;

    bool isRealFolder (const juce::File& folder)
    {
        return folder.isDirectory() && ! folder.isSymbolicLink();
    }

    // Gives the owner write access and takes it from everyone else. (JUCE's
    // setReadOnly (false) would let every user write.)
    bool clearReadOnly (const juce::File& fileOrFolder)
    {
#if JUCE_WINDOWS
        return fileOrFolder.setReadOnly (false);
#else
        const auto path = fileOrFolder.getFullPathName().toRawUTF8();
        struct stat info;

        if (::stat (path, &info) != 0)
            return false;

        const auto mode = (mode_t) (info.st_mode & 07777);
        const auto wanted = (mode_t) ((mode | S_IWUSR) & ~(mode_t) (S_IWGRP | S_IWOTH));
        return wanted == mode || ::chmod (path, wanted) == 0;
#endif
    }

    // The folders every bridge shares, below the user's application-data folder.
    constexpr const char* rootLevels[] = { "TULVEX", "MCP", "bridge", "v1", "instances" };

    // Makes the folder and its missing parents, owner-only.
    juce::Result makeFolder (const juce::File& folder)
    {
        return AtomicFile::createFolder (folder, AtomicFile::Access::ownerOnly);
    }

    bool readStringProperty (juce::DynamicObject& object, const char* key, juce::String& value)
    {
        const auto* property = object.getProperties().getVarPointer (key);

        if (property == nullptr || ! property->isString())
            return false;

        value = property->toString();
        return true;
    }

    // Only a number written without fraction or exponent counts: the reader makes
    // those int or int64, and everything else (1.0, "1", true) is refused.
    bool readInt64Property (juce::DynamicObject& object, const char* key, juce::int64& value)
    {
        const auto* property = object.getProperties().getVarPointer (key);

        if (property == nullptr || ! (property->isInt() || property->isInt64()))
            return false;

        value = (juce::int64) *property;
        return true;
    }

    bool isJsonObject (const juce::var& value)
    {
        return value.getDynamicObject() != nullptr;
    }

} // namespace

//==============================================================================
McpPluginBridge::McpPluginBridge (Callbacks callbacksToUse, Clock clockToUse, Clock steadyClockToUse)
    : callbacks (std::move (callbacksToUse))
    , clock (std::move (clockToUse))
    , steadyClock (std::move (steadyClockToUse))
    , rootFolder (getRootFolder())
    , instanceId (UuidText::create())
    , instanceFolder (rootFolder.getChildFile (instanceId))
    , presenceFile (instanceFolder.getChildFile ("presence.json"))
    , requestsFolder (instanceFolder.getChildFile ("requests"))
    , responsesFolder (instanceFolder.getChildFile ("responses"))
{
    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        messageManager != nullptr && messageManager->isThisTheMessageThread())
    {
        const auto startResult = start();

        if (startResult.wasOk())
        {
            started = true;
        }
        else
        {
            setLastError (startResult.getErrorMessage());
            nextStartAttemptMs = now() + startRetryMs;
        }
    }

    startTimer (timerIntervalMs);
}

McpPluginBridge::~McpPluginBridge()
{
    stopTimer();

    // A reading that goes on over ticks holds the requests folder open.
    waitingRequests.clear();

    // Only this bridge's own folder; deleteRecursively does not follow links.
    if (instanceFolder.getParentDirectory() == rootFolder && instanceFolder.getFileName() == instanceId)
        instanceFolder.deleteRecursively (false);
}

juce::File McpPluginBridge::getRootFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    for (const auto* name : rootLevels)
        folder = folder.getChildFile (name);

    return folder;
}

juce::File McpPluginBridge::findLinkedLevel (const juce::File& root, const juce::File& folder)
{
    // The levels the bridge makes and enters: those of the root below the
    // folder it starts in, and those below the root.
    auto base = root;
    for (size_t i = 0; i < std::size (rootLevels); ++i)
        base = base.getParentDirectory();

    juce::Array<juce::File> levels;
    for (auto level = folder; level != base && level.isAChildOf (base);)
    {
        levels.insert (0, level);
        const auto parent = level.getParentDirectory();

        if (parent == level)
            break;

        level = parent;
    }

    for (const auto& level : levels)
    {
        const auto kind = Leftovers::inspect (level).kind;

        if (kind == Leftovers::Entry::Kind::link)
            return level;

        if (kind != Leftovers::Entry::Kind::folder)
            break; // nothing below it can be reached
    }

    return {};
}

bool McpPluginBridge::isRealPath (const juce::File& folder) const
{
    return isRealFolder (folder) && findLinkedLevel (rootFolder, folder) == juce::File();
}

juce::int64 McpPluginBridge::now() const
{
    return clock != nullptr ? clock() : juce::Time::currentTimeMillis();
}

// How long a tick works is measured on this clock: the wall clock may be set
// back or ahead while it works.
juce::int64 McpPluginBridge::steadyNow() const
{
    if (steadyClock != nullptr)
        return steadyClock();

    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

juce::String McpPluginBridge::getLastError() const
{
    const juce::SpinLock::ScopedLockType lock (lastErrorLock);
    return lastError;
}

void McpPluginBridge::setLastError (const juce::String& text)
{
    const juce::SpinLock::ScopedLockType lock (lastErrorLock);
    lastError = text;
}

void McpPluginBridge::clearLastError()
{
    setLastError ({});
}

//==============================================================================
juce::Result McpPluginBridge::start()
{
    if (callbacks.exportJson == nullptr)
        return juce::Result::fail ("Missing MCP exportJson callback");
    if (callbacks.validateJson == nullptr)
        return juce::Result::fail ("Missing MCP validateJson callback");
    if (callbacks.applyJson == nullptr)
        return juce::Result::fail ("Missing MCP applyJson callback");
    if (callbacks.describe == nullptr)
        return juce::Result::fail ("Missing MCP describe callback");

    for (const auto& folder : { rootFolder, instanceFolder, requestsFolder, responsesFolder })
    {
        // A link at any level would put the bridge's presence and requests
        // wherever it points: nothing is made or used through one.
        const auto notReal = [&folder, this] {
            const auto linked = findLinkedLevel (rootFolder, folder);
            return juce::Result::fail ("MCP bridge path is not a real directory: "
                                       + (linked != juce::File() ? linked : folder).getFullPathName());
        };

        if (findLinkedLevel (rootFolder, folder) != juce::File())
            return notReal();

        const auto created = makeFolder (folder);

        if (created.failed())
            return juce::Result::fail ("Could not create MCP bridge folder: " + folder.getFullPathName()
                                       + " (" + created.getErrorMessage() + ")");

        if (! isRealPath (folder))
            return notReal();

        if (! clearReadOnly (folder))
            return juce::Result::fail ("Could not make MCP bridge folder writable: " + folder.getFullPathName());
    }

    const auto refreshed = refreshSnapshot();

    if (refreshed.failed())
        return refreshed;

    publishPresence();

    if (const auto error = getLastError(); error.isNotEmpty())
        return juce::Result::fail (error);

    if (! presenceFile.existsAsFile())
        return juce::Result::fail ("Could not publish MCP instance presence");

    return juce::Result::ok();
}

void McpPluginBridge::timerCallback()
{
    tick();
}

void McpPluginBridge::tick()
{
    const auto nowMs = now();

    if (! started)
    {
        if (nowMs < nextStartAttemptMs)
            return;

        const auto startResult = start();

        if (startResult.failed())
        {
            setLastError (startResult.getErrorMessage());
            nextStartAttemptMs = nowMs + startRetryMs;
            return;
        }

        started = true;
        clearLastError();
    }

    pruneFinalizedTransactions (nowMs);
    recoverExpiredTransaction (nowMs);

    // The folders can go while the bridge lives: another process sweeps an
    // instance whose presence ran out over an hour ago, which this one's
    // looks like after its message thread stalled that long or the clock
    // jumped ahead. They are made again, and the presence published at once.
    auto usable = isRealPath (requestsFolder);

    if (! usable && restoreMissingFolders())
    {
        nextPresenceMs = nowMs;
        usable = isRealPath (requestsFolder);
    }

    // A requests folder (or any level above it) swapped for a link would make
    // the bridge read and delete files elsewhere: it is not looked into then.
    if (usable)
        answerWaitingRequests();
    else
        waitingRequests.clear();

    if (nowMs >= nextPresenceMs || ! (presenceFile.exists() || presenceFile.isSymbolicLink()))
        publishPresence();
    else if (presenceMayBeOutdated())
        publishPresence (PresenceWrite::whenChanged);
}

// A tool picks an instance by its presence: one that showed the state from
// before the host restored the project (no sections, the first revision)
// until its renewal would be passed over, or asked with the wrong revision.
bool McpPluginBridge::presenceMayBeOutdated() const
{
    return callbacks.exportVersion != nullptr && presenceCheckedAtVersion != std::optional (callbacks.exportVersion());
}

bool McpPluginBridge::restoreMissingFolders()
{
    auto restored = false;

    for (const auto& folder : { rootFolder, instanceFolder, requestsFolder, responsesFolder })
    {
        // Only what is gone altogether is made again: a link or a file in a
        // folder's place (or at any level above it) is neither replaced nor
        // looked through.
        if (findLinkedLevel (rootFolder, folder) != juce::File())
            break;

        if (! folder.exists() && makeFolder (folder).wasOk())
            restored = true;

        if (! isRealPath (folder))
            break;
    }

    return restored;
}

//==============================================================================
void McpPluginBridge::answerWaitingRequests()
{
    const auto listingStart = steadyNow();
    waitingRequests.read (requestsFolder, [&] { return steadyNow() - listingStart >= listingTimePerTickMs; });

    // However many wait, the tick leaves the message thread to the rest of
    // the plug-in in good time; the files left are the first ones of the
    // next tick.
    const auto answeringStart = steadyNow();
    auto looked = 0, answered = 0;
    juce::String name;

    while (answered < maxRequestFilesPerTick)
    {
        if (looked > 0 && steadyNow() - answeringStart >= requestTimePerTickMs)
            break;

        if (! waitingRequests.next (name))
            break;

        ++looked;
        const auto file = requestsFolder.getChildFile (name);

        // Not a request file: a folder, or a link to one.
        if (file.isDirectory())
            continue;

        // Gone since a reading of an earlier tick found it: answered then,
        // or taken back by the tool. (A file that goes between this tick's
        // reading and its turn is answered as empty.)
        if (! waitingRequests.isCurrent() && ! file.exists() && ! file.isSymbolicLink())
            continue;

        processRequestFile (file);
        ++answered;
    }
}

juce::File McpPluginBridge::responseFileFor (const juce::String& requestId) const
{
    return responsesFolder.getChildFile (requestId + ".json");
}

void McpPluginBridge::processRequestFile (const juce::File& file)
{
    if (callbacks.beforeRequest != nullptr)
        callbacks.beforeRequest();

    refreshSnapshot();

    const auto baseName = file.getFileNameWithoutExtension();
    const auto baseNameIsId = isValidId (baseName);
    const auto responseKey = baseNameIsId ? baseName : UuidText::create();
    const auto ownResponseFile = responseFileFor (responseKey);

    // An answer already there stands for this request. Checked before the
    // link test too, so that no response is ever written over another one.
    if (baseNameIsId && (ownResponseFile.existsAsFile() || ownResponseFile.isSymbolicLink()))
    {
        file.deleteFile();
        return;
    }

    Request request;
    request.requestId = responseKey;
    request.instanceId = instanceId;

    if (file.isSymbolicLink())
    {
        // Never read; deleteFile removes the link itself, not its target.
        const auto response = makeErrorResponse (request, "INVALID_REQUEST", "Request files cannot be symbolic links");

        if (writeJsonFileAtomically (ownResponseFile, response, maxResponseBytes).wasOk())
            file.deleteFile();

        return;
    }

    if (baseNameIsId)
    {
        if (const auto* cached = findCachedResponse (responseKey))
        {
            if (writeJsonFileAtomically (ownResponseFile, *cached, maxResponseBytes).wasOk())
                file.deleteFile();

            return;
        }
    }

    juce::var response;
    std::string responseText; // empty: the response's own text
    juce::MemoryBlock text;
    const auto read = BoundedRead::readFile (file, (std::size_t) maxRequestBytes, text);

    if (read == BoundedRead::FileRead::tooLarge)
    {
        response = makeErrorResponse (request, "MESSAGE_TOO_LARGE", "Request exceeds the 4 MB limit");
    }
    else if (read != BoundedRead::FileRead::ok || text.getSize() == 0)
    {
        response = makeErrorResponse (request, "INVALID_REQUEST", "Request file is empty");
    }
    else
    {
        // Text that is not JSON leaves the value void, which parseRequest refuses.
        juce::var value;
        JsonReader::parse (text.getData(), text.getSize(), value,
                           JsonReader::Limits ((std::size_t) maxRequestBytes, maxRequestDepth));

        juce::String errorCode, errorMessage;

        if (parseRequest (value, baseName, request, errorCode, errorMessage))
        {
            response = dispatchRequest (request);

            // Every successful get_json of a revision is the same text but
            // for its request id (a valid id, written as it is): the text is
            // made once, not for every request.
            if (request.operation == "get_json" && response["ok"] == juce::var (true))
                responseText = getJsonAnswerText (request.requestId);
        }
        else
        {
            response = makeErrorResponse (request, errorCode, errorMessage);
        }
    }

    // The answer goes where the request's own id says, unless that belongs to
    // another request, answered or waiting: then under the file's own name.
    auto target = responseFileFor (request.requestId);

    if (request.requestId != responseKey
        && (target.exists() || target.isSymbolicLink()
            || requestsFolder.getChildFile (request.requestId + ".json").exists()))
        target = ownResponseFile;

    // Cached only under the file's own name, so a request naming another id
    // can never stand in for that other request later.
    if (baseNameIsId)
        cacheResponse (responseKey, response);

    const auto written = ! responseText.empty()
                             ? writeJsonBytesAtomically (target, responseText.data(), responseText.size(), maxResponseBytes)
                             : writeJsonFileAtomically (target, response, maxResponseBytes);

    if (written.wasOk())
    {
        file.deleteFile();
        clearLastError();
    }
    else
    {
        // The request stays and is answered again, from the cache, next tick.
        setLastError (written.getErrorMessage());
    }
}

bool McpPluginBridge::parseRequest (const juce::var& value, const juce::String& baseName, Request& request,
                                    juce::String& errorCode, juce::String& errorMessage) const
{
    const auto fail = [&] (const char* code, const char* message) {
        errorCode = code;
        errorMessage = message;
        return false;
    };

    auto* object = value.getDynamicObject();

    if (object == nullptr)
        return fail ("INVALID_REQUEST", "Request is not a JSON object");

    juce::String format;

    if (! readStringProperty (*object, "format", format) || format != "tulvex-mcp-request")
        return fail ("UNSUPPORTED_FORMAT", "Unsupported MCP request format");

    juce::int64 version = 0;

    if (! readInt64Property (*object, "version", version) || version != 1)
        return fail ("UNSUPPORTED_VERSION", "Unsupported MCP request version");

    juce::String requestId;
    const auto hasRequestId = readStringProperty (*object, "requestId", requestId);

    if (hasRequestId)
        request.requestId = requestId;

    if (! hasRequestId || ! isValidId (requestId))
    {
        request.requestId = isValidId (baseName) ? baseName : UuidText::create();
        return fail ("INVALID_REQUEST", "Request ID is invalid");
    }

    if (requestId != baseName)
        return fail ("INVALID_REQUEST", "Request filename must match requestId");

    juce::String targetInstance;

    if (! readStringProperty (*object, "instanceId", targetInstance) || targetInstance != instanceId)
        return fail ("WRONG_INSTANCE", "Request targets a different plugin instance");

    juce::String operation;

    if (! readStringProperty (*object, "operation", operation) || ! isKnownOperation (operation))
        return fail ("UNSUPPORTED_OPERATION", "Unsupported MCP operation");

    request.operation = operation;

    if (! readInt64Property (*object, "createdAtMs", request.createdAtMs)
        || ! readInt64Property (*object, "expiresAtMs", request.expiresAtMs)
        || request.createdAtMs < 1 || request.expiresAtMs <= request.createdAtMs)
        return fail ("INVALID_REQUEST", "Request timestamps are invalid");

    const auto nowMs = now();

    if (request.createdAtMs > nowMs + maxCreatedAheadMs)
        return fail ("INVALID_REQUEST", "Request creation time is in the future");

    if (nowMs >= request.expiresAtMs)
        return fail ("REQUEST_EXPIRED", "Request has expired");

    if (object->hasProperty ("expectedRevision"))
    {
        if (! readInt64Property (*object, "expectedRevision", request.expectedRevision) || request.expectedRevision < 1)
            return fail ("INVALID_REQUEST", "expectedRevision is invalid");

        request.hasExpectedRevision = true;
    }

    // The parsed value belongs to this request alone, so it is kept as it is
    // rather than copied; the bridge never changes it.
    if (object->hasProperty ("project"))
        request.project = object->getProperty ("project");

    if (object->hasProperty ("payload"))
    {
        request.payload = object->getProperty ("payload");

        if (! isJsonObject (request.payload))
            return fail ("INVALID_REQUEST", "payload must be a JSON object");
    }

    if (object->hasProperty ("transactionId"))
    {
        juce::String transactionId;

        if (! readStringProperty (*object, "transactionId", transactionId) || ! isValidId (transactionId))
            return fail ("INVALID_REQUEST", "transactionId is invalid");

        request.transactionId = transactionId;
    }

    if (object->hasProperty ("changeId"))
    {
        juce::String changeId;

        if (! readStringProperty (*object, "changeId", changeId) || ! isValidId (changeId))
            return fail ("INVALID_REQUEST", "changeId is invalid");

        request.changeId = changeId;
    }

    const auto is = [&operation] (std::initializer_list<const char*> names) {
        return std::any_of (names.begin(), names.end(), [&] (const char* name) { return operation == name; });
    };

    if (is ({ "validate_json", "set_json", "prepare_set" }) && ! isJsonObject (request.project))
        return fail ("INVALID_REQUEST", "This operation requires a project object");

    if (is ({ "set_json", "undo", "prepare_set" }) && ! request.hasExpectedRevision)
        return fail ("INVALID_REQUEST", "This operation requires expectedRevision");

    if (is ({ "prepare_set", "commit", "finalize", "rollback", "abort_transaction" }) && request.transactionId.isEmpty())
        return fail ("INVALID_REQUEST", "This operation requires transactionId");

    if (is ({ "set_json", "undo", "prepare_set" }) && request.changeId.isEmpty())
        return fail ("INVALID_REQUEST", "This operation requires changeId");

    if (isProductResourceOperation (operation) && ! isJsonObject (request.payload))
        return fail ("INVALID_REQUEST", "This operation requires a payload object");

    return true;
}

//==============================================================================
juce::var McpPluginBridge::makeResponse (const Request& request, bool ok, bool contentChanged,
                                         const juce::String& changeId, const juce::var& project,
                                         const juce::String& errorCode, const juce::String& errorMessage,
                                         const juce::var& payload) const
{
    auto* response = new juce::DynamicObject();
    juce::var result (response);

    response->setProperty ("format", "tulvex-mcp-response");
    response->setProperty ("version", 1);
    response->setProperty ("requestId", request.requestId);
    response->setProperty ("instanceId", instanceId);
    response->setProperty ("operation", request.operation);
    response->setProperty ("ok", ok);
    response->setProperty ("revision", snapshot.revision);
    response->setProperty ("contentRevision", snapshot.contentRevision);
    response->setProperty ("contentChanged", contentChanged);
    response->setProperty ("changeId", changeId);
    response->setProperty ("project", isJsonObject (project) ? project : juce::var());
    response->setProperty ("payload", isJsonObject (payload) ? payload : juce::var (new juce::DynamicObject()));
    response->setProperty ("errorCode", errorCode);
    response->setProperty ("errorMessage", errorMessage);
    return result;
}

juce::var McpPluginBridge::makeErrorResponse (const Request& request, const juce::String& errorCode,
                                              const juce::String& errorMessage) const
{
    return makeResponse (request, false, false, request.changeId, {}, errorCode, errorMessage, {});
}

const juce::var* McpPluginBridge::findCachedResponse (const juce::String& requestId) const
{
    for (const auto& [id, response] : responseCache)
        if (id == requestId)
            return &response;

    return nullptr;
}

void McpPluginBridge::cacheResponse (const juce::String& requestId, const juce::var& response)
{
    if (findCachedResponse (requestId) != nullptr)
        return;

    responseCache.emplace_back (requestId, response);

    while (responseCache.size() > (std::size_t) recentCapacity)
        responseCache.pop_front();
}

std::string McpPluginBridge::getJsonAnswerText (const juce::String& requestId)
{
    if (! getJsonAnswer.has_value() || getJsonAnswer->revision != snapshot.revision
        || getJsonAnswer->contentRevision != snapshot.contentRevision)
    {
        // The answer handleGetJson gives, with an empty request id; the id is
        // the third key, before anything taken from the project.
        Request blank;
        blank.operation = "get_json";
        const auto text = JsonWriter::multiLine (handleGetJson (blank));
        const std::string bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
        const std::string idKey ("\"requestId\": \"");
        const auto at = bytes.find (idKey);

        if (at == std::string::npos)
        {
            jassertfalse;
            return {};
        }

        getJsonAnswer = GetJsonAnswer { snapshot.revision, snapshot.contentRevision,
                                        bytes.substr (0, at + idKey.size()), bytes.substr (at + idKey.size()) };
    }

    std::string text;
    text.reserve (getJsonAnswer->beforeId.size() + (size_t) requestId.length() + getJsonAnswer->afterId.size());
    text.append (getJsonAnswer->beforeId).append (requestId.toRawUTF8()).append (getJsonAnswer->afterId);
    return text;
}

juce::Result McpPluginBridge::writeJsonFileAtomically (const juce::File& target, const juce::var& value,
                                                       int maxBytes) const
{
    const auto text = JsonWriter::multiLine (value);
    return writeJsonBytesAtomically (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), maxBytes);
}

juce::Result McpPluginBridge::writeJsonBytesAtomically (const juce::File& target, const char* text,
                                                        std::size_t numBytes, int maxBytes) const
{
    if (target.isSymbolicLink())
        return juce::Result::fail ("MCP output path cannot be a symbolic link: " + target.getFullPathName());

    const auto folder = target.getParentDirectory();
    const auto notReal = juce::Result::fail ("MCP output folder is not a real directory: " + folder.getFullPathName());

    // Nothing is made through a link at any level either.
    if (findLinkedLevel (rootFolder, folder) != juce::File())
        return notReal;

    if (const auto created = makeFolder (folder); created.failed())
        return juce::Result::fail ("Could not create MCP output folder: " + created.getErrorMessage());

    if (! isRealPath (folder))
        return notReal;

    if (! clearReadOnly (folder))
        return juce::Result::fail ("Could not make MCP bridge folder writable: " + folder.getFullPathName());

    if (numBytes > (std::size_t) maxBytes)
        return juce::Result::fail ("MCP JSON output exceeds the " + juce::String (maxBytes / 1048576) + " MB limit");

    // Staged in a hidden owner-only file beside the target, then renamed over
    // it: a reader sees the old file or the whole new one. Answers and the
    // presence are short-lived, so they are not forced to the disk: that
    // would cost milliseconds per file, up to 32 files a tick.
    const auto written = AtomicFile::write (target, text, numBytes, AtomicFile::Access::ownerOnly,
                                            AtomicFile::Durability::visibleOnly);

    if (written.failed())
        return juce::Result::fail ("Could not publish MCP JSON file: " + target.getFullPathName()
                                   + " (" + written.getErrorMessage() + ")");

    return juce::Result::ok();
}

void McpPluginBridge::publishPresence (PresenceWrite write)
{
    // Read before the refresh: a change made during it moves the version on,
    // and the next tick looks again.
    std::optional<std::uint64_t> version;

    if (callbacks.exportVersion != nullptr)
        version = callbacks.exportVersion();

    // The same state exports the same way, or fails the same way: it is
    // looked at again once it moved, or when the presence is due.
    presenceCheckedAtVersion = version;
    const auto refreshed = refreshSnapshot();

    if (refreshed.failed())
    {
        setLastError (refreshed.getErrorMessage());
        return;
    }

    const auto description = describeInstance();
    const ShownPresence shown { description, snapshot.revision, snapshot.contentRevision };

    const auto same = [] (const ShownPresence& a, const ShownPresence& b) {
        const auto& x = a.description;
        const auto& y = b.description;
        return a.revision == b.revision && a.contentRevision == b.contentRevision && x.product == y.product
               && x.pluginVersion == y.pluginVersion && x.displayName == y.displayName
               && x.activeSectionName == y.activeSectionName && x.sectionCount == y.sectionCount
               && x.writable == y.writable && x.readOnlyReason == y.readOnlyReason;
    };

    if (write == PresenceWrite::whenChanged && shownPresence.has_value() && same (*shownPresence, shown))
        return;

    const auto updatedAtMs = now();

    auto* presence = new juce::DynamicObject();
    const juce::var value (presence);
    presence->setProperty ("format", "tulvex-mcp-instance");
    presence->setProperty ("version", 1);
    presence->setProperty ("instanceId", instanceId);
    presence->setProperty ("product", description.product);
    presence->setProperty ("pluginVersion", description.pluginVersion);
    presence->setProperty ("displayName", description.displayName);
    presence->setProperty ("activeSectionName", description.activeSectionName);
    presence->setProperty ("sectionCount", description.sectionCount);
    presence->setProperty ("writable", description.writable);
    presence->setProperty ("readOnlyReason", description.readOnlyReason);
    presence->setProperty ("revision", snapshot.revision);
    presence->setProperty ("contentRevision", snapshot.contentRevision);
    presence->setProperty ("updatedAtMs", updatedAtMs);
    presence->setProperty ("leaseUntilMs", updatedAtMs + presenceLeaseMs);

    const auto written = writeJsonFileAtomically (presenceFile, value, maxPresenceBytes);

    if (written.wasOk())
    {
        clearLastError();
        shownPresence = shown;
    }
    else
    {
        setLastError (written.getErrorMessage());
    }

    nextPresenceMs = updatedAtMs + presenceIntervalMs;
}
} // namespace tulvex
