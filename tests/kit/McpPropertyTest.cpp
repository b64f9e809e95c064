// SPDX-License-Identifier: GPL-3.0-or-later
// Whatever a tool sends, in whatever order, and whatever the user and the
// owner do meanwhile: the owner's project never changes without a response
// (or, for a lease that ran out, the presence) saying so.
#include "McpTestSupport.h"

#include <random>

using namespace mcptest;

namespace
{
// Ways the fake owner's apply can misbehave; the random run switches between them mid-run.
enum class ApplyFault
{
    none,
    refuse,
    dropExtra,
    failAfterInstalling,
    stampEveryInstall
};
} // namespace

TEST_F (BridgeTest, PropertyNoChangeGoesUnreported)
{
    // P1's "extra" is what dropExtra removes, and the "bad" project fails validation.
    const juce::var projects[] = {
        object ({ { "name", "P0" } }),
        object ({ { "name", "P1" }, { "extra", 1 } }),
        object ({ { "name", "P2" }, { "list", juce::Array<juce::var> { 1, 2.5, "x" } } }),
        object ({ { "bad", true } }),
    };
    const char* transactionOperations[] = { "prepare_set", "commit", "finalize", "rollback", "abort_transaction" };

    // Fixed seeds keep each run reproducible.
    for (const auto seed : { 1u, 2u, 3u, 4u, 5u })
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        std::mt19937 random (seed);
        const auto chance = [&random] (int percent) { return (int) (random() % 100) < percent; };
        const auto pick = [&random] (int count) { return (int) (random() % (unsigned) count); };

        auto fault = ApplyFault::none;
        owner = FakeOwner();
        // The fault is captured by reference, so later changes to it take effect on the next
        // apply.
        owner.apply = [this, &fault] (const juce::var& candidate) {
            switch (fault)
            {
                case ApplyFault::refuse:
                    return juce::Result::fail ("Refused");
                case ApplyFault::dropExtra:
                    owner.project = candidate;
                    owner.project.getDynamicObject()->removeProperty ("extra");
                    return juce::Result::ok();
                case ApplyFault::failAfterInstalling:
                    owner.project = candidate;
                    return juce::Result::fail ("Failed half way");
                case ApplyFault::stampEveryInstall: // never what it was given, not even when restoring
                    owner.project = candidate.clone();
                    owner.project.getDynamicObject()->setProperty ("stamp", owner.applyCalls);
                    return juce::Result::ok();
                case ApplyFault::none:
                    break;
            }

            owner.project = candidate;
            return juce::Result::ok();
        };
        makeBridge();

        // knownRevision is the revision the tool believes is current; highestRevision checks that
        // revisions never go backwards.
        juce::int64 knownRevision = 1, highestRevision = 1;
        juce::String openTransaction = "t0";
        juce::String nextTransactionStep = "prepare_set"; // as the tool sees its transaction
        int changeCounter = 0;

        // The loop stops at the first failure, so one fault does not flood the log.
        for (int step = 0; step < 800 && ! HasFailure(); ++step)
        {
            SCOPED_TRACE ("step " + std::to_string (step));
            // Out of 100: 0–5 user edit, 6–11 time passes, 12–15 new fault, 16–17 writable toggle,
            // the rest a tool request.
            const auto kind = pick (100);

            if (kind < 6)
            {
                owner.edit ("U" + juce::String (pick (3)));
                continue;
            }

            if (kind < 12)
            {
                // Time passes; a lease may run out and the bridge act on its own.
                const int waits[] = { 1000, 29000, 31000, pick (40000) };
                nowMs += waits[pick (4)];
                const auto before = contentRevisionOf (owner.project);
                bridge->tick();
                const auto after = contentRevisionOf (owner.project);

                // A change the bridge made on its own must show up in the presence file.
                if (before != after)
                {
                    EXPECT_EQ (parseJson (presence().loadFileAsString())["contentRevision"].toString(), after);
                }

                continue;
            }

            if (kind < 16)
            {
                // Half of the time apply is well behaved; otherwise 1 + pick(4) chooses one of the
                // four faults.
                fault = chance (50) ? ApplyFault::none : (ApplyFault) (1 + pick (4));
                continue;
            }

            if (kind < 18)
            {
                owner.description.writable = chance (80);
                continue;
            }

            // A tool that mostly follows the rules: current revisions, new change
            // ids and the transaction it opened; sometimes not.
            const auto revision = juce::jmax<juce::int64> (1, chance (15) ? knownRevision - 1 + pick (3) : knownRevision);
            // In 80% of requests the id is new; otherwise an earlier number is reused, possibly
            // one that was never sent.
            const auto changeId = chance (80) ? "c" + juce::String (++changeCounter) : "c" + juce::String (pick (changeCounter + 1));
            const auto& project = projects[pick (4)];
            const auto id = nextId ("p");
            const auto operationKind = pick (100);
            juce::var r;

            const auto set = [&r] (const char* name, const juce::var& value) { r.getDynamicObject()->setProperty (name, value); };

            if (operationKind < 10)
            {
                r = request (chance (50) ? "get_json" : "get_transaction_status", id);
            }
            else if (operationKind < 18)
            {
                r = request ("validate_json", id);
                set ("project", project);
            }
            else if (operationKind < 40)
            {
                r = request ("set_json", id);
                set ("project", project);
                set ("expectedRevision", revision);
                set ("changeId", changeId);
            }
            else if (operationKind < 50)
            {
                r = request ("undo", id);
                set ("expectedRevision", revision);
                set ("changeId", changeId);
            }
            else if (operationKind < 95)
            {
                // 15% of requests end the transaction, 75% of the rest send the expected next
                // step, and the remainder send any transaction operation.
                const juce::String operation = chance (15)   ? juce::String (chance (50) ? "rollback" : "abort_transaction")
                                               : chance (75) ? nextTransactionStep
                                                             : juce::String (transactionOperations[pick (5)]);
                r = request (operation, id);

                if (operation == "prepare_set")
                {
                    // Usually a new transaction id, sometimes an earlier one.
                    openTransaction = chance (85) ? "t" + juce::String (step) : "t" + juce::String (pick (step + 1));
                    set ("project", project);
                    set ("expectedRevision", revision);
                    set ("changeId", changeId);
                }
                else if (chance (20))
                {
                    set ("changeId", changeId);
                }

                set ("transactionId", chance (85) ? openTransaction : "t" + juce::String (pick (step + 1)));
            }
            else
            {
                r = request ("set_json", id);
                // An unknown format with no project, expected revision or change id.
                set ("format", "something-else");
            }

            const auto before = contentRevisionOf (owner.project);
            const auto response = exchange (r);
            const auto after = contentRevisionOf (owner.project);

            // Every response has the same 14 keys, whatever the operation or outcome.
            ASSERT_EQ (keysOf (response).size(), 14);
            // The reported content revision always matches what the owner now holds.
            EXPECT_EQ (response["contentRevision"].toString(), after)
                << r["operation"].toString() << " " << response["errorCode"].toString();

            // Any change to the owner's project must be flagged in the response that caused it.
            if (before != after)
            {
                EXPECT_EQ (response["contentChanged"], juce::var (true))
                    << r["operation"].toString() << " " << response["errorCode"].toString();
            }

            // Only successful transaction steps move the tool's idea of its next step.
            if (response["ok"] == juce::var (true))
            {
                const auto operation = r["operation"].toString();

                if (operation == "prepare_set")
                    nextTransactionStep = "commit";
                else if (operation == "commit")
                    nextTransactionStep = "finalize";
                else if (operation == "finalize" || operation == "rollback" || operation == "abort_transaction")
                    nextTransactionStep = "prepare_set";
            }

            const auto responseRevision = (juce::int64) response["revision"];
            // No response may report a revision lower than one already seen.
            EXPECT_GE (responseRevision, highestRevision);
            highestRevision = juce::jmax (highestRevision, responseRevision);
            knownRevision = responseRevision;
        }
    }
}
