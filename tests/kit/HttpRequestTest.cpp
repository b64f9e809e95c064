// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/net/HttpRequest.h"

#include "LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <future>

using tulvex::HttpRequest;
using tulvex::HttpResponse;

namespace
{
// extraHeaders is one string of header lines, each ended by CRLF; the server reads them back as
// two separate headers.
HttpRequest::Options post (const juce::String& body)
{
    HttpRequest::Options options;
    options.method = "POST";
    options.body = body;
    options.extraHeaders = "Accept: application/json\r\nContent-Type: application/json\r\n";
    return options;
}
} // namespace

// One HttpRequest serves both requests. A 201 counts as succeeded, and the server's record must
// match the method, path, each header and the body exactly.
TEST (HttpRequest, SendsTheMethodHeadersAndBodyAndReadsTheReply)
{
    LoopbackHttpServer server;
    server.replyWith (LoopbackHttpServer::Reply::json (201, R"({"ok": true})"));

    HttpRequest request;
    // CRLF line ends and a four-byte UTF-8 character mean that any change to line ends or encoding
    // on the way out shows in received[0].body.
    const auto body = juce::String::fromUTF8 ("{\r\n  \"name\": \"Intro \xf0\x9f\x8e\xb5\"\r\n}");
    const auto response = request.perform (juce::URL (server.url ("/api/telemetry/heartbeat")), post (body));

    EXPECT_TRUE (response.succeeded());
    EXPECT_EQ (response.status, 201);
    EXPECT_EQ (response.bodyText(), R"({"ok": true})");

    const auto received = server.getRequests();
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0].method, "POST");
    EXPECT_EQ (received[0].path, "/api/telemetry/heartbeat");
    EXPECT_EQ (received[0].headers["Accept"], "application/json");
    EXPECT_EQ (received[0].headers["Content-Type"], "application/json");
    EXPECT_EQ (received[0].body, body);

    // No method is set here, and the server records GET with an empty body, so the reused object
    // carries nothing over from the POST.
    HttpRequest::Options get;
    get.extraHeaders = "Accept: application/json\r\n";
    EXPECT_TRUE (request.perform (juce::URL (server.url ("/api/updates/marovane.json")), get).succeeded());
    EXPECT_EQ (server.getRequests()[1].method, "GET");
    EXPECT_EQ (server.getRequests()[1].body, "");
}

// Three failures that must not look alike: an error status, a hang-up without an answer, and a
// port where nothing accepts.
TEST (HttpRequest, FailuresAreToldApart)
{
    LoopbackHttpServer server;
    HttpRequest request;
    const juce::URL url (server.url ("/x"));

    server.replyWith (LoopbackHttpServer::Reply::json (404, R"({"error": "no such thing"})"));
    auto response = request.perform (url, {});
    // A 404 is still connected and keeps its body; only succeeded() is false.
    EXPECT_TRUE (response.connected);
    EXPECT_FALSE (response.succeeded());
    EXPECT_EQ (response.status, 404);
    EXPECT_EQ (response.bodyText(), R"({"error": "no such thing"})");

    LoopbackHttpServer::Reply hangUp;
    hangUp.closeWithoutAnswer = true;
    server.replyWith (hangUp);
    response = request.perform (url, {});
    EXPECT_FALSE (response.connected);
    EXPECT_EQ (response.status, 0);

    response = request.perform (juce::URL ("http://127.0.0.1:" + juce::String (LoopbackHttpServer::closedPort()) + "/x"), {});
    EXPECT_FALSE (response.connected);
    // A connection that never opened is not connected, and it is not cancelled either.
    EXPECT_FALSE (response.cancelled);
}

// The bound is inclusive. 5000 bytes against a bound of 4096 set bodyTooLarge and keep exactly
// 4096; against 5000, all of them arrive and the flag stays unset.
TEST (HttpRequest, BodiesAreReadOnlyUpToTheBound)
{
    LoopbackHttpServer server;
    server.replyWith (LoopbackHttpServer::Reply::json (200, juce::String::repeatedString ("x", 5000)));

    HttpRequest request;
    auto options = HttpRequest::Options();
    options.maxBodyBytes = 4096;
    auto response = request.perform (juce::URL (server.url ("/big")), options);
    EXPECT_TRUE (response.bodyTooLarge);
    EXPECT_EQ (response.body.getSize(), 4096u);

    options.maxBodyBytes = 5000;
    response = request.perform (juce::URL (server.url ("/big")), options);
    EXPECT_FALSE (response.bodyTooLarge);
    EXPECT_EQ (response.body.getSize(), 5000u);
}

TEST (HttpRequest, CancelStopsARequestThatWaitsForItsReply)
{
    LoopbackHttpServer server;
    LoopbackHttpServer::Reply silence;
    silence.neverAnswer = true;
    server.replyWith (silence);

    HttpRequest request;
    // perform blocks, so it runs on another thread. waitForRequests makes cancel() come only once
    // the request has reached the server and waits for its reply.
    auto pending = std::async (std::launch::async, [&] { return request.perform (juce::URL (server.url ("/slow")), {}); });
    ASSERT_TRUE (server.waitForRequests (1, 5000));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    request.cancel();
    const auto response = pending.get();
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;

    // Ended by the cancel, not by the time-out (far beyond this bound).
    EXPECT_TRUE (response.cancelled);
    EXPECT_FALSE (response.succeeded());
    // Half the default connection time-out: a response ended by the time-out could not come this
    // early.
    EXPECT_LT (tookMs, HttpRequest::Options().connectionTimeoutMs / 2);

    // Once cancelled, later requests stop at once until reset.
    EXPECT_TRUE (request.perform (juce::URL (server.url ("/again")), {}).cancelled);
    // The count staying at 1 shows the cancelled object did not contact the server at all.
    EXPECT_EQ (server.getRequests().size(), 1u);

    // reset() clears the cancel, and the server is told to answer again.
    request.reset();
    server.replyWith (LoopbackHttpServer::Reply::json (200, "{}"));
    EXPECT_TRUE (request.perform (juce::URL (server.url ("/again")), {}).succeeded());
}
