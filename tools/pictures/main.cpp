// SPDX-License-Identifier: GPL-3.0-or-later
//
// marovane-pictures <output folder>
//
// Renders the plug-in's dialogs in each of their states into PNG files, so a
// reviewer can look at them: the support dialog (empty, refused input,
// sending, sent, failed) and the welcome dialog (default, in a short window).
// Each dialog lies over a stand-in for the editor, at the editor's size.
// Support replies come from a server on 127.0.0.1; nothing leaves the machine.
// Exits with 1 when a state is not reached or a file cannot be written.

#include "kit/support/SupportDialog.h"
#include "kit/telemetry/TelemetryClient.h"
#include "kit/welcome/WelcomeDialog.h"

#include "tests/kit/LoopbackHttpServer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <iostream>

namespace juce
{
// Declared here by hand so the tool can run queued messages one at a time without a message loop;
// pumpUntil reads a false result as an empty queue and sleeps.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// Both dialogs are shown at this width, and the support dialog and the default welcome picture at
// this height; the short-window welcome picture uses 400 instead.
constexpr int editorWidth = 600, editorHeight = 860;

// Something editor-like under the dialog, so the dimmed backdrop shows.
struct EditorStandIn : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xFF24273A));
        g.setColour (juce::Colour (0xFF363A4F));
        // Grid lines every 24 px, starting at y = 120 and stopping 80 px above the bottom edge,
        // with 20 px margins left and right.
        for (int y = 120; y < getHeight() - 80; y += 24)
            g.drawHorizontalLine (y, 20.0f, (float) getWidth() - 20.0f);

        g.setColour (juce::Colour (0xFF8BD5CA));
        // Eight blocks, 66 px apart. The row is (i * 5) % 9, so i = 2 gives row 1 at y = 164 and i
        // = 3 gives row 6 at y = 284, which scatters them like notes.
        for (int i = 0; i < 8; ++i)
            g.fillRoundedRectangle (40.0f + (float) i * 66.0f, 140.0f + (float) ((i * 5) % 9) * 24.0f, 56.0f, 18.0f, 4.0f);

        g.setColour (juce::Colour (0xFFCAD3F5));
        g.setFont (juce::Font (26.0f, juce::Font::bold));
        g.drawText ("Marovane", 20, 24, 300, 40, juce::Justification::centredLeft);
        g.setFont (juce::Font (15.0f));
        g.drawText ("Am7 F:0.5 G/B R Cmaj9:T256", 20, 70, 400, 24, juce::Justification::centredLeft);
    }
};

// Runs queued messages until done returns true, and returns false once timeoutMs has passed. With
// a done that always returns false, it becomes a fixed pause that keeps the queue moving.
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done())
    {
        // The deadline is checked only after done, so a condition that is already met returns true
        // even when it is late.
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        // Sleeps only when the queue was empty, so pending messages are dispatched back to back.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

struct Pictures
{
    juce::File folder;
    // Each unreached state and each unwritable file adds one; main turns any nonzero count into
    // exit code 1.
    int failures = 0;

    void save (juce::Component& editor, const juce::String& name)
    {
        pumpUntil ([] { return false; }, 30); // pending repaints and clicks
        // Renders the editor with its children, the dialog included, at scale 1. No window or
        // screen is involved.
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        const auto file = folder.getChildFile (name + ".png");
        // A JUCE FileOutputStream appends to an existing file, so the old picture is removed
        // first.
        file.deleteFile();

        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;

        // A failure is logged and counted, and the remaining pictures are still made.
        if (out.failedToOpen() || ! png.writeImageToStream (image, out))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            ++failures;
            return;
        }

        std::cout << file.getFullPathName() << "\n";
    }

    // A missed state does not stop the run; the picture is saved anyway, so the wrong state can be
    // inspected.
    void expect (bool condition, const char* what)
    {
        if (! condition)
        {
            std::cerr << "state not reached: " << what << "\n";
            ++failures;
        }
    }
};

template <typename Type>
Type& child (juce::Component& parent, const char* id)
{
    // The dialog must hold a child of that Type with that component ID, because the cast result is
    // dereferenced as it is.
    return *dynamic_cast<Type*> (parent.findChildWithID (id));
}

// A click, and time for the button's pressed flash to pass. A button ends
// its flash only after it was painted, which nothing does without a window.
void click (juce::Button& button)
{
    // JUCE's triggerClick acts asynchronously, so the short pump lets the click's callback run.
    button.triggerClick();
    pumpUntil ([] { return false; }, 20);
    // The snapshot is taken only to paint the button, and the image is discarded.
    button.createComponentSnapshot (button.getLocalBounds());
    pumpUntil ([] { return false; }, 150);
}

void supportPictures (Pictures& pictures)
{
    // The server outlives every send in this function. Replies set with replyWith apply to the
    // requests that follow.
    LoopbackHttpServer server;
    EditorStandIn editor;
    editor.setSize (editorWidth, editorHeight);

    tulvex::SupportDialog dialog ({ "marovane", "Marovane", "1.1.0", "vst3", "Include current project JSON",
                                    server.url ("/api/plugin-support") });
    // Returns a fixed JSON document whenever the dialog asks for the project.
    dialog.captureProject = [] { return juce::String ("{\"format\": \"tulvex-plugin-project\"}"); };
    // addChildComponent adds the dialog without making it visible.
    editor.addChildComponent (dialog);
    dialog.setBounds (editor.getLocalBounds());

    auto& email = child<juce::TextEditor> (dialog, "replyEmail");
    auto& message = child<juce::TextEditor> (dialog, "problemDescription");
    auto& send = child<juce::TextButton> (dialog, "send");

    dialog.open ({});
    pictures.save (editor, "support-default");

    // dontSendNotification fires no text-change callbacks. The address has no dot after the @, and
    // the very next check expects the dialog to report an error.
    email.setText ("someone@example", juce::dontSendNotification);
    message.setText ("The Shimmer layer stops after the second section.", juce::dontSendNotification);
    click (send);
    pictures.expect (dialog.isStatusError(), "support error");
    pictures.save (editor, "support-error");

    auto reply = LoopbackHttpServer::Reply::json (201, R"({"ok": true, "requestId": "TLX-20260710-0042"})");
    // The 400 ms delay keeps the reply away while click (about 170 ms of pumping) returns, so the
    // status read next is still the sending one.
    reply.delayMs = 400;
    server.replyWith (reply);
    email.setText ("someone@example.com", juce::dontSendNotification);
    click (child<juce::ToggleButton> (dialog, "includeProject"));
    click (send);
    pictures.expect (dialog.getStatusText() == "Sending securely...", "support sending");
    pictures.save (editor, "support-sending");

    // Waits up to pumpUntil's default of 10 s for the delayed reply.
    pictures.expect (pumpUntil ([&] { return dialog.getStatusText().startsWith ("Message sent."); }), "support sent");
    pictures.save (editor, "support-sent");

    // A 503 reply, so the next send ends in the failed state.
    server.replyWith (LoopbackHttpServer::Reply::json (503, "{}"));
    dialog.open ("someone@example.com");
    message.setText ("The Shimmer layer stops after the second section.", juce::dontSendNotification);
    // Lets messages queued by reopening the dialog run before the click.
    pumpUntil ([&] { return false; }, 50);
    click (send);
    pictures.expect (pumpUntil ([&] { return dialog.isStatusError(); }), "support failed");
    pictures.save (editor, "support-failed");
}

void welcomePictures (Pictures& pictures)
{
    tulvex::TelemetryClient::Config config;
    config.productId = "marovane";
    config.productName = "Marovane";
    config.version = "1.1.0";
    config.settingsNamespace = "TULVEX/Marovane";
    config.consentVersion = "2026-07-10";
    config.welcomeVersion = "1";
    // One client serves both welcome dialogs. Its settings land under the HOME that main points at
    // a fresh folder.
    tulvex::TelemetryClient telemetry (config);

    // Each pass builds its own editor and dialog at the given height. Both are destroyed before
    // the next pass.
    for (const auto& [name, height] : { std::pair<const char*, int> { "welcome-default", editorHeight },
                                        std::pair<const char*, int> { "welcome-short-window", 400 } })
    {
        EditorStandIn editor;
        editor.setSize (editorWidth, height);
        tulvex::WelcomeDialog dialog (telemetry, { "Marovane turns chord progressions into layered MIDI arrangements.",
                                                   tulvex::WelcomeDialog::defaultTermsUrl });
        editor.addChildComponent (dialog);
        dialog.setBounds (editor.getLocalBounds());
        // showIfNeeded reports whether the welcome appeared; the picture is saved either way.
        pictures.expect (dialog.showIfNeeded(), "welcome shown");
        pictures.save (editor, name);
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: marovane-pictures <output folder>\n";
        // Exit code 2 for bad usage, kept apart from code 1 for failed pictures.
        return 2;
    }

    // Settings go to a home of the tool's own, so the welcome always shows.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("marovane-pictures-home-" + juce::String (juce::Time::currentTimeMillis()));
    home.createDirectory();
    // Replaces HOME for this process only, before JUCE starts, so user settings are read from and
    // written to the new folder.
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    Pictures pictures;
    // A relative argument is taken from the working directory; an absolute one is used as it is.
    pictures.folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    pictures.folder.createDirectory();

    {
        // The GUI initialiser's scope ends, and JUCE shuts down, before the temporary home is
        // deleted.
        juce::ScopedJuceInitialiser_GUI gui;
        supportPictures (pictures);
        welcomePictures (pictures);
    }

    home.deleteRecursively();
    return pictures.failures == 0 ? 0 : 1;
}
