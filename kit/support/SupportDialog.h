// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "kit/support/SupportRequestClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tulvex
{
/** The "Contact support" panel: a dimmed backdrop over the whole editor with a
    centred card in which the user enters a reply e-mail address and what
    happened, may attach the current project as JSON, and sends it through its
    own SupportRequestClient. Input is checked before anything is sent;
    progress and the outcome show in a status line. Cancel, Close and Escape
    hide it.

    The owner adds it as a hidden child covering its whole content, installs
    captureProject and onClose, and calls open(). Message thread only.
*/
class SupportDialog : public juce::Component
{
public:
    struct Config
    {
        juce::String productId;           ///< sent as "product"
        juce::String productName;         ///< sent as "product_name"
        juce::String version;             ///< sent as "version"
        juce::String pluginFormat;        ///< sent as "format"
        juce::String includeProjectLabel; ///< caption of the attach-project toggle
        juce::String endpointUrl;         ///< the support endpoint
    };

    /** Returns the project to attach as JSON text; empty when it cannot be captured. */
    std::function<juce::String()> captureProject;

    /** Called after the dialog hid itself on Cancel, Close or Escape. */
    std::function<void()> onClose;

    explicit SupportDialog (const Config& config);
    ~SupportDialog() override;

    /** Resets the form (the e-mail field takes the given address), cancels
        anything still running and shows the dialog. */
    void open (const juce::String& replyEmail);

    /** The status line as shown, and whether it shows an error. */
    juce::String getStatusText() const { return statusText; }
    bool isStatusError() const noexcept { return statusIsError; }

    /** The card's place in the dialog, as laid out. */
    juce::Rectangle<int> getCardBounds() const;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    /** The check the Send button applies to the reply address. */
    static bool isPlausibleEmail (const juce::String& address);

    /** The placeholder shown in the empty e-mail field. */
    static constexpr const char* emailPlaceholder = "you@example.com";

    class DialogButtonLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override;
    };

    class ToggleLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool, bool) override;
    };

    class RoundedInputLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
        void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    };

private:
    const Config config;
    SupportRequestClient requestClient;

    DialogButtonLookAndFeel buttonLookAndFeel;
    ToggleLookAndFeel toggleLookAndFeel;
    RoundedInputLookAndFeel inputLookAndFeel;

    juce::TextEditor emailEditor, messageEditor;
    juce::ToggleButton includeProjectToggle;
    juce::TextButton cancelButton { "Cancel" }, sendButton { "Send to TULVEX" };

    juce::String statusText;
    bool statusIsError = false;
    bool requestSent = false;

    juce::Rectangle<int> emailLabelBounds, messageLabelBounds, disclosureBounds, statusBounds;

    void sendRequest();
    void handleResponse (const SupportResponse& response);
    void closeDialog();
    void setFormEnabled (bool enabled);
    void setStatus (const juce::String& text, bool isError);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SupportDialog)
};
} // namespace tulvex
