// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "kit/mcp/RecentIds.h"
#include "kit/mcp/RequestListing.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace tulvex
{
/** The file bridge through which an outside MCP tool (another process of the
    same user) finds this plug-in instance, reads its project and changes it.

    Every bridge owns one instance folder under the user's application-data
    folder, "TULVEX/MCP/bridge/v1/instances/<instance id>", with:
    - "presence.json": who this instance is, its revisions and a lease,
      rewritten after every change and every 5 s;
    - "requests/": the tool drops one "<request id>.json" per request there
      (written under another name first, then renamed);
    - "responses/": the bridge answers each with "<request id>.json",
      written beside and renamed into place, then deletes the request.

    The bridge knows nothing of what the project holds. Its owner serves it
    through Callbacks: export the project as a JSON object, validate a
    candidate, install one, describe the instance. Every exported project is
    reduced to a canonical JSON text whose SHA-256 is the content revision;
    the revision counts the content changes the bridge has seen. A tool names
    the revision it expects and a change id used once, so it never overwrites
    an edit it has not seen and never applies one change twice. Changes are
    single ("set_json" with one level of "undo") or two-phase transactions
    ("prepare_set", "commit", "finalize", "rollback") under 30 s leases.

    Everything outside the constructor runs on the message thread, inside the
    100 ms timer (or inside start()). The callbacks are called synchronously
    there, one at a time. Every request file is outside input: it is read
    with a size bound, parsed by the kit's JSON reader and checked field by
    field before anything acts on it; failures become error responses, never
    exceptions. On POSIX the bridge's folders are 0700 and its files 0600.

    Test seams that change nothing else: the clocks can be injected, and
    tick() runs one timer tick at once.
*/
class McpPluginBridge : private juce::Timer
{
public:
    //==============================================================================
    /** How the instance presents itself to the tool. */
    struct Description
    {
        juce::String product;
        juce::String pluginVersion;
        juce::String displayName; ///< empty: the bridge composes one
        juce::String activeSectionName;
        int sectionCount = 0;
        bool writable = true;
        juce::String readOnlyReason; ///< why changes are refused, e.g. "INSTANCE_READ_ONLY_SYNC_FOLLOWER"
    };

    /** What a product-resource callback hands back. */
    struct ProductResourceResult
    {
        juce::var payload;      ///< void or a JSON object
        juce::String errorCode; ///< on failure: a code of the owner's, else a generic one is used
        bool contentChanged = false;
    };

    /** The owner's side. The first four are required (start() refuses to run
        without them); the others may stay empty. All are called on the
        message thread and must return before the bridge goes on. */
    struct Callbacks
    {
        /** The whole current project as a JSON object; cheap, no side effects. */
        std::function<juce::var()> exportJson;
        /** Judges a candidate project without changing anything. */
        std::function<juce::Result (const juce::var&)> validateJson;
        /** Installs a project (a deep copy the owner may keep). Afterwards
            exportJson must give the same canonical content, or the bridge
            restores the previous project. */
        std::function<juce::Result (const juce::var&)> applyJson;
        std::function<Description()> describe;
        /** Told the change id after every verified change the bridge made. */
        std::function<void (const juce::String&)> changeApplied;
        /** Serves the product-resource operations; without it they are refused. */
        std::function<juce::Result (const juce::String&, const juce::var&, ProductResourceResult&)> productResource;
        /** A number that moves whenever what exportJson gives may have
            changed (a change counter of the owner's state, read before the
            export: cheap and from any thread the owner's state changes on).
            While it has not moved, the bridge takes its last export as
            current instead of exporting again. Where what describe gives
            follows the same state, it moves with that too: once it moved,
            the next tick writes the presence again if what it shows
            changed. Empty: every refresh exports, and the presence follows
            other changes at its renewal. */
        std::function<std::uint64_t()> exportVersion;
        /** Called before a request file is taken up, ahead of the refresh
            that request starts with: the owner brings in what its state
            takes in only when it is looked at (a choice its host made that
            nothing has applied yet), so that the request finds the project
            as it stands. Empty: nothing is called. */
        std::function<void()> beforeRequest;
    };

    /** A project with its canonical text, content revision and revision. */
    struct ProjectSnapshot
    {
        juce::var project; ///< the canonical project object
        juce::String canonicalJson;
        juce::String contentRevision; ///< 64 lower-case hexadecimal digits, or empty
        juce::int64 revision = 0;
    };

    /** A parsed request file. */
    struct Request
    {
        juce::String requestId;
        juce::String instanceId;
        juce::String operation;
        juce::int64 createdAtMs = 0;
        juce::int64 expiresAtMs = 0;
        bool hasExpectedRevision = false;
        juce::int64 expectedRevision = 0;
        juce::var project;
        juce::var payload;
        juce::String transactionId;
        juce::String changeId;
    };

    struct UndoRecord
    {
        ProjectSnapshot previous; ///< the project before the change
        juce::String appliedContentRevision;
        juce::String transactionId; ///< the transaction that made the change; empty for set_json
    };

    enum class TransactionPhase
    {
        prepared = 0,
        committed = 1
    };

    struct Transaction
    {
        juce::String transactionId;
        juce::String changeId;
        ProjectSnapshot base;      ///< the project at prepare_set
        ProjectSnapshot next;      ///< the candidate
        ProjectSnapshot committed; ///< empty until commit, then the state after it
        juce::int64 leaseUntilMs = 0;
        TransactionPhase phase = TransactionPhase::prepared;
        juce::int64 nextRecoveryAttemptMs = 0;
    };

    struct FinalizedTransaction
    {
        juce::String transactionId;
        juce::String changeId;
        ProjectSnapshot before;
        ProjectSnapshot after;
        juce::int64 retainUntilMs = 0;
    };

    /** Milliseconds: since 1970 for the wall clock, the time of every
        timestamp, lease and deadline; from any fixed point for the steady
        clock, which never goes back and only measures how long a tick works. */
    using Clock = std::function<juce::int64()>;

    //==============================================================================
    /** Builds the paths and a new instance id. On the message thread (with a
        MessageManager) it starts at once; otherwise, and after a failed start,
        the timer tries again every second. Never fails.
        @param clock        for tests; empty means juce::Time::currentTimeMillis
        @param steadyClock  for tests; empty means the system's steady clock */
    explicit McpPluginBridge (Callbacks callbacks, Clock clock = {}, Clock steadyClock = {});

    /** Stops the timer, then removes this instance's own folder (and nothing
        else: no symbolic link inside it is followed). */
    ~McpPluginBridge() override;

    /** The instance id, a lower-case dashed UUID made by the constructor. */
    juce::String getInstanceId() const { return instanceId; }

    /** "<application data>/TULVEX/MCP/bridge/v1/instances/<instance id>". */
    juce::File getInstanceFolder() const { return instanceFolder; }

    /** The folder under which every instance has its folder. */
    static juce::File getRootFolder();

    /** The first level of a bridge path that is a symbolic link, or an
        empty File when there is none: the levels of the root below the
        user's application-data folder ("TULVEX" down to "instances"), then
        those from the root down to the folder. A bridge makes, enters and
        sweeps nothing through a link at any of them, so that its presence
        and requests never end up wherever one points. */
    static juce::File findLinkedLevel (const juce::File& rootFolder, const juce::File& folder);

    /** Removes the instance folders under the root that hosts killed before
        they could unload their plug-in left behind: real folders of this user
        named by an instance id whose presence lease ran out more than an hour
        before now, or, when their presence cannot be read, that nothing has
        changed for a day. Live instances, links (and what they point to) and
        every other name are left alone, and nothing at all is removed when
        a level of the root is a link. Asks shouldStop between two entries.
        Returns how many folders went. Any thread. */
    static int removeExpiredInstances (const juce::File& rootFolder, juce::Time now,
                                       const std::function<bool()>& shouldStop = {});

    static constexpr juce::int64 expiredInstanceKeptMs = 60 * 60 * 1000;
    static constexpr juce::int64 unreadableInstanceKeptMs = 24 * 60 * 60 * 1000;

    /** Checks the callbacks, makes the folders, takes a first snapshot and
        publishes the presence. The constructor and the timer call it. */
    juce::Result start();

    bool isStarted() const noexcept { return started; }

    /** Runs one timer tick now: start when due, transaction housekeeping,
        its folders made again when they are gone, request files in name
        order (at most 32, and none more once requestTimePerTickMs went on
        answering them), the presence when due or gone, or when what it
        shows changed (seen through exportVersion).

        The requests folder is read by name only, a slice at a time for at
        most listingTimePerTickMs a tick; a folder too long for that is read
        on over the next ticks while the names the last complete reading
        found are answered. */
    void tick();

    /** The latest failure of a start, presence write, response write or
        automatic rollback; empty after a success. Any thread. */
    juce::String getLastError() const;

    //==============================================================================
    /** 1 to 128 characters of A-Z a-z 0-9 . _ -, not starting with ".". */
    static bool isValidId (const juce::String& text);

    /** A copy that shares nothing with the value, with every object's keys in
        code-point order; fails on values JSON cannot hold. */
    static juce::Result canonicalizeJson (const juce::var& value, juce::var& canonical);

    /** The code for a read-only refusal: the reason's first word (cut at a
        blank, then at ":") when it is an upper-case "INSTANCE_..." code, else
        "INSTANCE_READ_ONLY". */
    static juce::String readOnlyErrorCode (const juce::String& reason);

    static constexpr int timerIntervalMs = 100;
    static constexpr int startRetryMs = 1000;
    static constexpr int presenceIntervalMs = 5000;
    static constexpr int presenceLeaseMs = 15000;
    static constexpr int maxRequestFilesPerTick = 32;
    static constexpr int maxRequestBytes = 4194304;
    static constexpr int maxProjectBytes = 4190208;
    static constexpr int maxResponseBytes = 8388608;
    static constexpr int maxPresenceBytes = 4194304;
    static constexpr int maxCreatedAheadMs = 5000;
    static constexpr int transactionLeaseMs = 30000;
    static constexpr int recoveryRetryMs = 1000;
    static constexpr int recentCapacity = 256;
    /** Once a tick has spent this long (by the steady clock) answering
        request files, it takes no further file; the remaining ones wait for
        the next tick. The first file is always taken and a file begun is
        answered in full, so a tick lasts this long plus the file it was
        answering then (about 30 ms with the largest project), besides the
        reading of the folder, which has a bound of its own. A window polling
        at 30 Hz thus stays responsive under a flood of requests. */
    static constexpr int requestTimePerTickMs = 16;
    /** How long a tick reads the requests folder before it answers what the
        reading found so far (three thousand names take about a millisecond). */
    static constexpr int listingTimePerTickMs = 4;
    /** How many of the first names one reading of the folder keeps. */
    static constexpr int maxListedRequests = 1024;

private:
    //==============================================================================
    void timerCallback() override;
    juce::int64 now() const;
    juce::int64 steadyNow() const;

    // Snapshot, canonical form and revisions
    Description describeInstance() const;
    bool checkWritable (juce::String& reason) const;
    juce::Result exportSnapshot (ProjectSnapshot& result) const;
    juce::Result prepareCandidate (const juce::var& project, ProjectSnapshot& result) const;
    juce::Result refreshSnapshot();

    // Request files
    void answerWaitingRequests();
    void processRequestFile (const juce::File& file);
    bool parseRequest (const juce::var& value, const juce::String& baseName, Request& request,
                       juce::String& errorCode, juce::String& errorMessage) const;
    juce::var makeResponse (const Request& request, bool ok, bool contentChanged, const juce::String& changeId,
                            const juce::var& project, const juce::String& errorCode,
                            const juce::String& errorMessage, const juce::var& payload) const;
    juce::var makeErrorResponse (const Request& request, const juce::String& errorCode,
                                 const juce::String& errorMessage) const;
    const juce::var* findCachedResponse (const juce::String& requestId) const;
    void cacheResponse (const juce::String& requestId, const juce::var& response);
    juce::Result writeJsonFileAtomically (const juce::File& target, const juce::var& value, int maxBytes) const;
    juce::Result writeJsonBytesAtomically (const juce::File& target, const char* text, std::size_t numBytes,
                                           int maxBytes) const;
    std::string getJsonAnswerText (const juce::String& requestId);
    bool restoreMissingFolders();
    bool isRealPath (const juce::File& folder) const; // a real folder reached through no link
    juce::File responseFileFor (const juce::String& requestId) const;
    enum class PresenceWrite
    {
        always,     // a start, a renewal, the bridge's own change
        whenChanged // the owner's state moved: only when what it shows differs
    };
    void publishPresence (PresenceWrite write = PresenceWrite::always);
    bool presenceMayBeOutdated() const;
    void setLastError (const juce::String& text);
    void clearLastError();

    // Operations
    juce::var dispatchRequest (const Request& request);
    juce::var handleGetJson (const Request& request);
    juce::var handleValidateJson (const Request& request);
    juce::var handleSetJson (const Request& request);
    juce::var handleUndo (const Request& request);
    juce::var handleProductResource (const Request& request);
    juce::var refuseNewChange (const Request& request, bool startsTransaction);
    juce::var takeCandidate (const Request& request, ProjectSnapshot& candidate);
    juce::var candidateError (const Request& request, const juce::Result& failure) const;
    juce::var readOnlyError (const Request& request, const juce::String& reason) const;
    juce::var applyError (const Request& request, const juce::String& errorCode, const juce::String& errorMessage,
                          const ProjectSnapshot& previous);
    juce::Result applyAndVerify (const ProjectSnapshot& candidate, const ProjectSnapshot& previous,
                                 ProjectSnapshot& applied, juce::String& errorCode, juce::String& errorMessage);
    bool rollbackTo (const ProjectSnapshot& previous);
    void announceChange (const juce::String& changeId);
    static bool isProductResourceOperation (const juce::String& name);
    static bool isKnownOperation (const juce::String& name);
    struct Route;
    static const Route* findRoute (const juce::String& operation);

    // Transactions
    juce::var handlePrepareSet (const Request& request);
    juce::var handleCommit (const Request& request);
    juce::var handleFinalize (const Request& request);
    juce::var handleRollback (const Request& request);
    juce::var handleGetTransactionStatus (const Request& request);
    void pruneFinalizedTransactions (juce::int64 nowMs);
    void recoverExpiredTransaction (juce::int64 nowMs);
    const FinalizedTransaction* findFinalizedTransaction (const juce::String& transactionId) const;
    void removeFinalizedTransactions (const juce::String& transactionId);
    void endTransactionId (const juce::String& transactionId);

    //==============================================================================
    Callbacks callbacks;
    Clock clock, steadyClock;
    juce::File rootFolder;
    juce::String instanceId;
    juce::File instanceFolder, presenceFile, requestsFolder, responsesFolder;

    ProjectSnapshot snapshot;
    RequestListing waitingRequests { (std::size_t) maxListedRequests };

    // The outcome of the last export and the export version it was made at
    // (only with an exportVersion callback).
    struct ExportMemo
    {
        std::uint64_t version = 0;
        juce::Result outcome = juce::Result::ok();
    };
    std::optional<ExportMemo> exportMemo;

    // The text of a get_json answer for the current snapshot, cut where the
    // request id goes; made once per revision.
    struct GetJsonAnswer
    {
        juce::int64 revision = 0;
        juce::String contentRevision;
        std::string beforeId, afterId; // UTF-8
    };
    std::optional<GetJsonAnswer> getJsonAnswer;

    std::optional<UndoRecord> undoRecord;
    std::optional<Transaction> activeTransaction;
    std::deque<FinalizedTransaction> finalizedTransactions;
    std::deque<std::pair<juce::String, juce::var>> responseCache;
    RecentIds usedChangeIds { recentCapacity };
    RecentIds completedTransactionIds { recentCapacity };
    RecentIds rolledBackTransactionIds { recentCapacity };
    juce::String lastRecoveryTransactionId, lastRecoveryError;

    bool started = false;
    juce::int64 nextStartAttemptMs = 0;
    juce::int64 nextPresenceMs = 0;

    // What the presence file shows but for its times, as last written, and
    // the export version it was last compared with the owner's state at.
    struct ShownPresence
    {
        Description description;
        juce::int64 revision = 0;
        juce::String contentRevision;
    };
    std::optional<ShownPresence> shownPresence;
    std::optional<std::uint64_t> presenceCheckedAtVersion;

    juce::SpinLock lastErrorLock;
    juce::String lastError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (McpPluginBridge)
};
} // namespace tulvex
