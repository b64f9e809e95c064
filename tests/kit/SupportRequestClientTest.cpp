// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/support/SupportRequestClient.h"

#include "KitTestSupport.h"
#include "LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <optional>

using tulvex::SupportRequest;
using tulvex::SupportRequestClient;
using tulvex::SupportResponse;

namespace
{
SupportRequest typedRequest (const juce::String& project = {})
{
    return { "  me@example.com ", "\n The arpeggio stops after bar 4.  ", " MaroVane ", " Marovane ", " 1.1.0 ",
             " Windows ", " VST3 ", project };
}

struct SupportClient : ::testing::Test
{
    LoopbackHttpServer server;

    // Submits and runs the message loop until the completion arrives.
    std::optional<SupportResponse> submitAndWait (SupportRequestClient& client, const SupportRequest& request,
                                                  int timeoutMs = 10000)
    {
        std::optional<SupportResponse> outcome;
        EXPECT_TRUE (client.submit (request, [&] (const SupportResponse& r) { outcome = r; }));
        pumpMessagesUntil ([&] { return outcome.has_value(); }, timeoutMs);
        return outcome;
    }

    SupportRequestClient::Config config (int timeoutMs = 10000) const
    {
        return { server.url ("/api/plugin-support"), timeoutMs };
    }
};
} // namespace

TEST_F (SupportClient, TheRequestCarriesCleanedFieldsInOrder)
{
    SupportRequestClient client (config());
    ASSERT_TRUE (submitAndWait (client, typedRequest()).has_value());

    const auto request = server.getRequests().at (0);
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.path, "/api/plugin-support");
    EXPECT_EQ (request.headers["Accept"], "application/json");
    EXPECT_EQ (request.headers["Content-Type"], "application/json");
    EXPECT_EQ (request.headers["X-Tulvex-Client"], "plugin-support/1");
    EXPECT_EQ (request.body, "{\r\n"
                             "  \"schema\": 1,\r\n"
                             "  \"reply_email\": \"me@example.com\",\r\n"
                             "  \"message\": \"The arpeggio stops after bar 4.\",\r\n"
                             "  \"product\": \"marovane\",\r\n"
                             "  \"product_name\": \"Marovane\",\r\n"
                             "  \"version\": \"1.1.0\",\r\n"
                             "  \"platform\": \"windows\",\r\n"
                             "  \"format\": \"vst3\"\r\n"
                             "}");

    // A project goes last, exactly as given.
    const juce::String project = " {\"format\": \"tulvex-plugin-project\", \"name\": \"Intro \\u00e9\"} ";
    ASSERT_TRUE (submitAndWait (client, typedRequest (project)).has_value());
    EXPECT_TRUE (server.getRequests().at (1).body.endsWith (
        "  \"format\": \"vst3\",\r\n  \"project_json\": \" {\\\"format\\\": \\\"tulvex-plugin-project\\\", \\\"name\\\": \\\"Intro \\\\u00e9\\\"} \"\r\n}"))
        << server.getRequests().at (1).body;
}

TEST_F (SupportClient, RepliesMapToResponses)
{
    struct Case
    {
        int status;
        const char* body;
        bool ok;
        const char* message;
        const char* requestId;
    };
    const Case cases[] = {
        { 201, R"({"ok": true, "requestId": "  R-42  "})", true, "Message sent.", "R-42" },
        { 200, R"({"ok": true})", true, "Message sent.", "" },
        { 200, R"({"ok": true, "message": " Thanks, we will reply within a day. "})", true, "Thanks, we will reply within a day.", "" },
        { 200, R"({"ok": 1, "requestId": 17})", true, "Message sent.", "17" },
        { 200, R"({})", false, "The support request could not be sent.", "" },
        { 200, R"({"ok": "true"})", false, "The support request could not be sent.", "" },
        { 200, "Thanks!", false, "The support request could not be sent.", "" },
        { 429, R"({"ok": false})", false, "Too many support requests. Please wait a minute and try again.", "" },
        { 429, R"({"message": "Slow down."})", false, "Slow down.", "" },
        { 404, R"({"ok": true, "message": ""})", false, "The support request could not be sent.", "" },
        { 500, "", false, "TULVEX support is temporarily unavailable. Please try again.", "" },
        { 503, "<html>Service Unavailable</html>", false, "TULVEX support is temporarily unavailable. Please try again.", "" },
        { 502, R"({"message": "Down for maintenance", "requestId": "x"})", false, "Down for maintenance", "x" },
    };

    SupportRequestClient client (config());

    for (const auto& c : cases)
    {
        server.replyWith (LoopbackHttpServer::Reply::json (c.status, c.body));
        const auto outcome = submitAndWait (client, typedRequest());
        ASSERT_TRUE (outcome.has_value()) << c.body;
        EXPECT_EQ (outcome->ok, c.ok) << c.status << " " << c.body;
        EXPECT_EQ (outcome->status, c.status) << c.body;
        EXPECT_EQ (outcome->message, c.message) << c.status << " " << c.body;
        EXPECT_EQ (outcome->requestId, c.requestId) << c.status << " " << c.body;

        // The worker has ended by the time the next request may start.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! client.isBusy(); }));
    }
}

TEST_F (SupportClient, NoReplyGivesTheConnectionText)
{
    const juce::String noConnection = SupportRequestClient::noConnectionText;

    SupportRequestClient unreachable ({ "http://127.0.0.1:" + juce::String (LoopbackHttpServer::closedPort()) + "/x", 10000 });
    auto outcome = submitAndWait (unreachable, typedRequest());
    ASSERT_TRUE (outcome.has_value());
    EXPECT_FALSE (outcome->ok);
    EXPECT_EQ (outcome->status, 0);
    EXPECT_EQ (outcome->message, noConnection);

    LoopbackHttpServer::Reply hangUp;
    hangUp.closeWithoutAnswer = true;
    server.replyWith (hangUp);
    SupportRequestClient client (config());
    outcome = submitAndWait (client, typedRequest());
    ASSERT_TRUE (outcome.has_value());
    EXPECT_EQ (outcome->message, noConnection);

    // A server that accepts the request and then stays silent times out.
    LoopbackHttpServer::Reply silence;
    silence.neverAnswer = true;
    server.replyWith (silence);
    SupportRequestClient patient (config (1000));
    outcome = submitAndWait (patient, typedRequest(), 15000);
    ASSERT_TRUE (outcome.has_value());
    EXPECT_FALSE (outcome->ok);
    EXPECT_EQ (outcome->message, noConnection);
}

TEST_F (SupportClient, CancelCallsNothingBack)
{
    LoopbackHttpServer::Reply slow = LoopbackHttpServer::Reply::json (200, R"({"ok": true})");
    slow.delayMs = 400;
    server.replyWith (slow);

    SupportRequestClient client (config());
    bool called = false;
    ASSERT_TRUE (client.submit (typedRequest(), [&] (const SupportResponse&) { called = true; }));
    ASSERT_TRUE (server.waitForRequests (1, 5000));

    // Busy until the worker has ended, also right after a cancel; the
    // cancel ends it (curl notices within about a second, later on a
    // loaded machine), and no completion reaches the message thread.
    EXPECT_FALSE (client.submit (typedRequest(), [] (const SupportResponse&) {}));
    client.cancel();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! client.isBusy(); }, hangGuardMs));
    pumpMessagesFor (100);
    EXPECT_FALSE (called);

    // A completion already posted when cancel comes is dropped too.
    server.replyWith (LoopbackHttpServer::Reply::json (200, R"({"ok": true})"));
    ASSERT_TRUE (client.submit (typedRequest(), [&] (const SupportResponse&) { called = true; }));
    // The worker posts its completion; the loop does not run it yet.
    for (const auto limit = juce::Time::getMillisecondCounter() + (juce::uint32) hangGuardMs;
         client.isBusy() && juce::Time::getMillisecondCounter() < limit;)
        juce::Thread::sleep (5);
    ASSERT_FALSE (client.isBusy());
    client.cancel();
    pumpMessagesFor (200);
    EXPECT_FALSE (called);

    // An empty callback starts nothing.
    EXPECT_FALSE (client.submit (typedRequest(), nullptr));
    EXPECT_EQ (server.getRequests().size(), 2u);

    // The client works again after a cancel.
    EXPECT_TRUE (submitAndWait (client, typedRequest())->ok);
}

// The request is cancelled, not waited out: left alone it would end at its
// time-out, far beyond the bound below.
TEST_F (SupportClient, DestroyingTheClientMidRequestCallsNothingBack)
{
    LoopbackHttpServer::Reply silence;
    silence.neverAnswer = true;
    server.replyWith (silence);

    bool called = false;
    auto client = std::make_unique<SupportRequestClient> (config());
    ASSERT_TRUE (client->submit (typedRequest(), [&] (const SupportResponse&) { called = true; }));
    ASSERT_TRUE (server.waitForRequests (1, 5000));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    client.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, config().timeoutMs / 2);
    pumpMessagesFor (100);
    EXPECT_FALSE (called);
}

TEST_F (SupportClient, AnOversizedProjectIsNeverSent)
{
    SupportRequestClient client (config());
    const auto huge = juce::String::repeatedString ("x", (int) SupportRequestClient::maxProjectBytes + 1);
    const auto outcome = submitAndWait (client, typedRequest (huge));
    ASSERT_TRUE (outcome.has_value());
    EXPECT_FALSE (outcome->ok);
    EXPECT_EQ (outcome->message, SupportRequestClient::projectTooLargeText);
    EXPECT_TRUE (server.getRequests().empty());
}

// A user who sends again as soon as the answer shows (after a failure, say)
// is never told that a request is still being sent: the answer arrives while
// the client's thread may still be on its way out. (On a loaded machine, with
// a busy process per core, one run in five was refused a send before.)
TEST_F (SupportClient, ASendRightAfterTheAnswerIsAccepted)
{
    SupportRequestClient client (config());
    const auto huge = juce::String::repeatedString ("x", (int) SupportRequestClient::maxProjectBytes + 1);

    constexpr int sends = 100;
    int answered = 0, refused = 0;
    std::function<void (const SupportResponse&)> sendAgain = [&] (const SupportResponse&) {
        if (++answered < sends && ! client.submit (typedRequest (huge), sendAgain))
            ++refused;
    };
    ASSERT_TRUE (client.submit (typedRequest (huge), sendAgain));
    // Each answer is waited for under the hang guard: a hundred round trips
    // can take a minute and more in a sanitizer build beside a busy process
    // per core.
    while (answered < sends && refused == 0)
    {
        const auto before = answered;
        ASSERT_TRUE (pumpMessagesUntil ([&] { return answered > before || refused > 0; })) << answered << " answered";
    }
    EXPECT_EQ (refused, 0);
    EXPECT_EQ (answered, sends);
}
