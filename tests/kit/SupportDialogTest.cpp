// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/support/SupportDialog.h"

#include "kit/json/JsonReader.h"

#include "KitTestSupport.h"
#include "LoopbackHttpServer.h"

#include <gtest/gtest.h>

using tulvex::SupportDialog;

namespace
{
// Each test gets its own loopback server and a dialog aimed at that server's support path, already
// opened. The server is declared before the dialog because members are built in declaration order,
// and the dialog's initializer calls server.url.
struct SupportForm : ::testing::Test
{
    LoopbackHttpServer server;
    // The fifth field becomes the project toggle's label, as the opening test checks.
    SupportDialog dialog { { "marovane", "Marovane", "1.1.0", "vst3", "Include current project JSON",
                             server.url ("/api/plugin-support") } };
    // Counts onClose calls; both Close and Escape are expected to raise it to exactly 1.
    int closed = 0;

    // onClose is set before open so that no close goes uncounted. The 600 by 860 bounds match the
    // first row of the layout table.
    SupportForm()
    {
        dialog.onClose = [this] { ++closed; };
        dialog.setBounds (0, 0, 600, 860);
        dialog.open ("  me@example.com  ");
    }

    template <typename Type>
    Type& child (const char* id)
    {
        // Looks the control up by component ID, and the cast also checks that it is of the
        // expected type.
        auto* found = dynamic_cast<Type*> (dialog.findChildWithID (id));
        EXPECT_NE (found, nullptr) << id;
        return *found;
    }

    juce::TextEditor& email() { return child<juce::TextEditor> ("replyEmail"); }
    juce::TextEditor& message() { return child<juce::TextEditor> ("problemDescription"); }
    juce::ToggleButton& project() { return child<juce::ToggleButton> ("includeProject"); }
    juce::TextButton& cancel() { return child<juce::TextButton> ("cancel"); }
    juce::TextButton& send() { return child<juce::TextButton> ("send"); }

    // A click as the user makes it: ignored by a disabled button.
    static void click (juce::Button& button)
    {
        // triggerClick only posts the click, so the 20 ms pump is what lets the dialog handle it
        // before the test reads the result.
        button.triggerClick();
        pumpMessagesFor (20);
    }

    void fill (const juce::String& address, const juce::String& text)
    {
        // dontSendNotification sets the text without firing change callbacks, so only the send
        // click runs validation.
        email().setText (address, juce::dontSendNotification);
        message().setText (text, juce::dontSendNotification);
    }

    bool formEnabled()
    {
        // Both helpers check the same four controls but leave Cancel out, because Cancel stays
        // enabled while sending. A mixed state makes both helpers return false.
        return email().isEnabled() && message().isEnabled() && project().isEnabled() && send().isEnabled();
    }

    bool formDisabled()
    {
        return ! email().isEnabled() && ! message().isEnabled() && ! project().isEnabled() && ! send().isEnabled();
    }
};
} // namespace

// Checks the state the fixture leaves after open: visible, labels set, project unticked,
// everything enabled, no status.
TEST_F (SupportForm, OpensCleanWithTheTrimmedAddress)
{
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_EQ (dialog.getName(), "Contact TULVEX support");
    EXPECT_EQ (email().getText(), "me@example.com");
    EXPECT_EQ (message().getText(), "");
    EXPECT_FALSE (project().getToggleState());
    EXPECT_EQ (project().getButtonText(), "Include current project JSON");
    EXPECT_EQ (cancel().getButtonText(), "Cancel");
    EXPECT_EQ (send().getButtonText(), "Send to TULVEX");
    EXPECT_TRUE (formEnabled());
    EXPECT_EQ (dialog.getStatusText(), "");
}

TEST_F (SupportForm, BadInputIsRefusedWithItsMessage)
{
    struct Case
    {
        const char* email;
        const char* text;
        const char* status;
    };
    // The rejected addresses cover an empty address, a missing "@", an empty local part and domain
    // parts that are empty or lack a dot. The message is trimmed before its length is checked: "
    // 123456789  " leaves 9 characters, one short of 10.
    const Case cases[] = {
        { "", "The arpeggio stops.", "Enter a valid reply email." },
        { "me", "The arpeggio stops.", "Enter a valid reply email." },
        { "@example.com", "The arpeggio stops.", "Enter a valid reply email." },
        { "me@.com", "The arpeggio stops.", "Enter a valid reply email." },
        { "me@example.", "The arpeggio stops.", "Enter a valid reply email." },
        { "me@example", "The arpeggio stops.", "Enter a valid reply email." },
        { "me.you@example", "The arpeggio stops.", "Enter a valid reply email." },
        { "me@example.com", "  123456789  ", "Describe the issue in at least 10 characters." },
        { "me@example.com", "", "Describe the issue in at least 10 characters." },
    };

    // Each refusal must show its status as an error and leave the form enabled, so the user can
    // correct it.
    for (const auto& c : cases)
    {
        fill (c.email, c.text);
        click (send());
        EXPECT_EQ (dialog.getStatusText(), c.status) << c.email << " / " << c.text;
        EXPECT_TRUE (dialog.isStatusError());
        EXPECT_TRUE (formEnabled());
    }

    // The last address has surrounding spaces, so it passes only because it is trimmed before the
    // check.
    for (const auto* address : { "a@b.c", "me@example.com", "first.last@mail.example.org", " me@example.com " })
        EXPECT_TRUE (SupportDialog::isPlausibleEmail (juce::String (address).trim())) << address;

    // Nothing left the plug-in.
    EXPECT_TRUE (server.getRequests().empty());

    // Ten characters pass.
    fill ("a@b.c", " 1234567890 ");
    // " 1234567890 " trims to exactly 10 characters, the lowest length that passes, and a request
    // must then reach the server.
    click (send());
    EXPECT_EQ (dialog.getStatusText(), "Sending securely...");
    EXPECT_TRUE (server.waitForRequests (1, 5000));
}

TEST_F (SupportForm, AProjectThatCannotBeCapturedStopsTheSend)
{
    fill ("me@example.com", "The arpeggio stops after bar 4.");
    click (project());
    EXPECT_TRUE (project().getToggleState());

    // With the box ticked but no captureProject set, the send stops before any request is made.
    click (send()); // no capture installed
    EXPECT_EQ (dialog.getStatusText(), "The current project could not be captured.");
    EXPECT_TRUE (dialog.isStatusError());

    // A capture of only whitespace fails the same way as having no capture at all.
    dialog.captureProject = [] { return juce::String ("   "); };
    click (send());
    EXPECT_EQ (dialog.getStatusText(), "The current project could not be captured.");

    EXPECT_TRUE (formEnabled());
    EXPECT_TRUE (server.getRequests().empty());
}

TEST_F (SupportForm, SendingThenSentLocksTheFormUntilOpenedAgain)
{
    // The 300 ms reply delay keeps the dialog in its sending state long enough to check the lock.
    LoopbackHttpServer::Reply slow = LoopbackHttpServer::Reply::json (201, R"({"ok": true, "requestId": "R-7"})");
    slow.delayMs = 300;
    server.replyWith (slow);

    dialog.captureProject = [] { return juce::String (" {\"format\": \"tulvex-plugin-project\"} "); };
    fill ("me@example.com", "The arpeggio stops after bar 4.");
    click (project());
    click (send());

    EXPECT_EQ (dialog.getStatusText(), "Sending securely...");
    EXPECT_FALSE (dialog.isStatusError());
    EXPECT_TRUE (formDisabled());
    EXPECT_TRUE (cancel().isEnabled());

    // A second click does nothing: the button is disabled.
    click (send());
    // Pumps until the status leaves "Sending securely...", which happens when the server's answer
    // is handled.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return dialog.getStatusText() != "Sending securely..."; }));

    EXPECT_EQ (dialog.getStatusText(), "Message sent. Reference: R-7");
    EXPECT_FALSE (dialog.isStatusError());
    EXPECT_EQ (cancel().getButtonText(), "Close");
    EXPECT_EQ (send().getButtonText(), "Sent");
    EXPECT_TRUE (formDisabled());
    EXPECT_EQ (server.getRequests().size(), 1u);

    juce::var body;
    ASSERT_TRUE (tulvex::JsonReader::parse (server.getRequests()[0].body, body, { 1 << 20, 8 }).wasOk());
    EXPECT_EQ (body["project_json"].toString(), "{\"format\": \"tulvex-plugin-project\"}");
    EXPECT_EQ (body["platform"].toString(), tulvex::SupportRequestClient::getPlatformName());

    // Hidden and shown by other means, it stays locked.
    dialog.setVisible (false);
    // Showing the dialog again without open does not reset it; only open unlocks the form.
    dialog.setVisible (true);
    EXPECT_TRUE (formDisabled());

    // Close hides it and tells the owner.
    click (cancel());
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_EQ (closed, 1);

    // Even an empty address reopens the form fully: controls enabled, labels restored and status
    // cleared.
    dialog.open ({});
    EXPECT_TRUE (formEnabled());
    EXPECT_EQ (send().getButtonText(), "Send to TULVEX");
    EXPECT_EQ (dialog.getStatusText(), "");
}

TEST_F (SupportForm, AFailedSendShowsTheReasonAndAllowsAnotherTry)
{
    server.replyWith (LoopbackHttpServer::Reply::json (200, R"({"ok": true})"));

    for (const auto& [status, text] : { std::pair<int, juce::String> { 503, "TULVEX support is temporarily unavailable. Please try again." },
                                        std::pair<int, juce::String> { 429, "Too many support requests. Please wait a minute and try again." } })
    {
        server.replyWith (LoopbackHttpServer::Reply::json (status, "{}"));
        fill ("me@example.com", "The arpeggio stops after bar 4.");
        click (send());
        // The status can change before the form is enabled again, so the test waits for each one
        // separately, both under hangGuardMs.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return dialog.getStatusText() != "Sending securely..."; }, hangGuardMs));
        pumpMessagesUntil ([&] { return formEnabled(); }, hangGuardMs);

        EXPECT_EQ (dialog.getStatusText(), text);
        EXPECT_TRUE (dialog.isStatusError());
        EXPECT_TRUE (formEnabled());
        EXPECT_EQ (send().getButtonText(), "Send to TULVEX");
        EXPECT_EQ (cancel().getButtonText(), "Cancel");
        pumpMessagesFor (50); // the worker ends before the next try
    }

    // One request reaches the server for each status tried.
    EXPECT_EQ (server.getRequests().size(), 2u);
}

TEST_F (SupportForm, EscapeWhileSendingCancelsAndClosesQuietly)
{
    LoopbackHttpServer::Reply slow = LoopbackHttpServer::Reply::json (200, R"({"ok": true})");
    slow.delayMs = 300;
    server.replyWith (slow);

    fill ("me@example.com", "The arpeggio stops after bar 4.");
    click (send());
    ASSERT_TRUE (server.waitForRequests (1, 5000));

    // Keys other than Escape return false, so they stay available to other handlers. Escape is
    // consumed, hides the dialog and calls onClose.
    EXPECT_FALSE (dialog.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_EQ (closed, 1);

    // 600 ms is well past the 300 ms reply delay, so the status still showing the sending text
    // means the cancelled request's outcome was dropped.
    pumpMessagesFor (600);
    EXPECT_EQ (dialog.getStatusText(), "Sending securely..."); // no outcome arrived
}

TEST_F (SupportForm, TheLayoutAtTwoSizes)
{
    struct Expected
    {
        int width, height;
        juce::Rectangle<int> card, email, message, toggle, cancel, send;
    };

    // At 600 by 860, the 520 by 314 card is centred: x = (600 - 520) / 2 = 40 and y = (860 - 314)
    // / 2 = 273. At 300 wide, an 8 px margin leaves 284, and y = (400 - 314) / 2 = 43. Controls
    // sit 16 px inside the card (40 + 16 = 56, width 488). Send ends at 428 + 116 = 544, which is
    // the card's right edge of 560 minus 16. Cancel ends 8 px before Send starts.
    const Expected sizes[] = {
        { 600, 860, { 40, 273, 520, 314 }, { 56, 336, 488, 25 }, { 56, 381, 488, 68 }, { 56, 454, 488, 22 }, { 344, 551, 76, 30 }, { 428, 551, 116, 30 } },
        { 300, 400, { 8, 43, 284, 314 }, { 24, 106, 252, 25 }, { 24, 151, 252, 68 }, { 24, 224, 252, 22 }, { 76, 321, 76, 30 }, { 160, 321, 116, 30 } },
    };

    for (const auto& e : sizes)
    {
        dialog.setSize (e.width, e.height);
        EXPECT_EQ (dialog.getCardBounds(), e.card) << e.width;
        EXPECT_EQ (email().getBounds(), e.email) << e.width;
        EXPECT_EQ (message().getBounds(), e.message) << e.width;
        EXPECT_EQ (project().getBounds(), e.toggle) << e.width;
        EXPECT_EQ (cancel().getBounds(), e.cancel) << e.width;
        EXPECT_EQ (send().getBounds(), e.send) << e.width;
    }

    // Too little height: the items at the bottom give way first.
    dialog.setSize (300, 200);
    EXPECT_EQ (dialog.getCardBounds(), juce::Rectangle<int> (8, 8, 284, 184));
    EXPECT_EQ (message().getHeight(), 26);
    EXPECT_EQ (project().getHeight(), 0);

    // Even a dialog too small for a card paints without failing.
    dialog.setSize (10, 10);
    EXPECT_TRUE (dialog.getCardBounds().isEmpty());
    // A valid snapshot shows that painting completes even when the card bounds are empty.
    EXPECT_TRUE (dialog.createComponentSnapshot (dialog.getLocalBounds()).isValid());
}
