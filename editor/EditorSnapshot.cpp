// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorSnapshot.h"

#include "MarovaneEditor.h"
#include "kit/files/LinkedFile.h"
#include "kit/settings/SettingsStore.h"
#include "processor/MarovaneProcessor.h"
#include "processor/ServiceAddresses.h"

#include <cstring>

namespace
{
// A view the host can ask for: prepare changes the processor before the
// window opens, open acts on the window after its first poll.
struct EditorView
{
    // The name the host asks for. prepare runs before the editor exists, and open runs after its
    // first poll; either may be null.
    const char* name;
    void (*prepare) (MarovaneProcessor&);
    void (*open) (MarovaneEditor&, MarovaneProcessor&);
};

// Trims the project to its first section, so the delete prompt is asked about the only section
// left.
void keepOnlyFirstSection (MarovaneProcessor& processor)
{
    auto sections = processor.getSections();
    if (sections.size() > 1)
        sections.resize (1);
    processor.setSections (sections, true);
}

// A picture shows the window of someone who has opened it before, but for
// the welcome view, which shows the first opening.
void forgetWelcomeSeen (MarovaneProcessor&)
{
    tulvex::SettingsStore (marovane::addresses::settingsNamespace).setProperty ("telemetry", "welcome_version", juce::String());
}

// The help panel scrolled to a heading (or to its end), with an instance id
// to show.
void showHelpPageAt (MarovaneEditor& editor, const juce::String& heading)
{
    // The editor is freshly created for each picture, so this toggle opens the panel.
    editor.toggleHelpPanel();
    auto& help = editor.getHelpPanel();
    // A fixed id is set only when none exists, so every picture shows the same text.
    if (help.getMcpInstanceId().isEmpty())
        help.setMcpInstanceId ("3f2b9c1e-8a4d-4f6b-9e2a-7c5d1b0a6e34");
    // Lays the content out now, so the painted heading positions exist before they are looked up.
    help.content.fitHeightNow();
    const auto index = help.content.paintedHeadings.indexOf (heading);
    // Scrolls to 10 pixels above the heading. When the heading is not found, as with the empty
    // heading of "help-privacy", it scrolls to the content's height, which is its end.
    help.contentViewport.setViewPosition (0, index >= 0 ? help.content.paintedHeadingTops[index] - 10 : help.content.getHeight());
}

// Reads the sections and the selection in one call, so the index refers to that same list. An
// index outside it gives an empty id.
SectionId selectedSectionId (const MarovaneProcessor& processor)
{
    const auto [sections, selected] = processor.getSectionsAndSelection();
    return sectionIdAt (sections, selected);
}

void askDeleteSelectedSection (MarovaneEditor& editor, MarovaneProcessor& processor)
{
    editor.askDeleteSection (selectedSectionId (processor));
}

ProjectLibraryOverlay& openProjectLibrary (MarovaneEditor& editor)
{
    editor.openProjectLibrary();
    return editor.getProjectLibrary();
}

// The first chord of the edited progression that the test picks, or 0.
int findChord (MarovaneEditor& editor, MarovaneProcessor& processor, bool (*wanted) (const ChordToken&, const ChordLabel&))
{
    // Pairs the processor's parsed tokens with the editor's labels for them, walking only as far
    // as the shorter of the two lists.
    const auto tokens = marovane::parseChordTokens (processor.getProgression());
    const auto labels = editor.buildChordLabels (tokens);
    for (size_t i = 0; i < tokens.size() && i < labels.size(); ++i)
        if (wanted (tokens[i], labels[i]))
            return (int) i;
    // With no match, chord 0 is used, so the view still opens the popover on a chord.
    return 0;
}

int firstRest (MarovaneEditor& editor, MarovaneProcessor& processor)
{
    return findChord (editor, processor, [] (const ChordToken& token, const ChordLabel&) { return token.isRest; });
}

int firstChordOutsideScale (MarovaneEditor& editor, MarovaneProcessor& processor)
{
    return findChord (editor, processor, [] (const ChordToken&, const ChordLabel& label) { return label.fit == 2; });
}

// A choice list of the popover as the box opens it, but inside the window
// rather than in a window of its own, so the picture of the window holds it.
void openChoiceList (MarovaneEditor& editor, juce::ComboBox& box)
{
    // Works on a copy of the box's menu, so ticking items leaves the box's own menu unchanged.
    // Only the selected id is ticked, and id 0 never is.
    auto menu = *box.getRootMenu();
    const auto selected = box.getSelectedId();
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        it.getItem().isTicked = it.getItem().itemID != 0 && it.getItem().itemID == selected;
    menu.setLookAndFeel (&box.getLookAndFeel());
    // Opening the menu with the editor's content as its parent keeps it inside the window, so the
    // snapshot includes it. It is one column at least as wide as the box, with items 4 pixels
    // shorter than the box.
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withParentComponent (&editor.getContent())
                            .withTargetComponent (&box)
                            .withItemThatMustBeVisible (selected)
                            .withInitiallySelectedItem (selected)
                            .withMinimumWidth (box.getWidth())
                            .withMaximumNumColumns (1)
                            .withStandardItemHeight (box.getHeight() - 4));
}

// The views a host can name, listed by editorSnapshotViews in this order. findEditorView returns
// the first match, so each name must be unique.
const EditorView editorViews[] = {
    { "delete-section", nullptr, askDeleteSelectedSection },
    { "delete-only-section", keepOnlyFirstSection, askDeleteSelectedSection },
    { "rename-section", nullptr,
      [] (MarovaneEditor& editor, MarovaneProcessor& processor) { editor.openRenameDialog (selectedSectionId (processor)); } },
    { "take-over", nullptr, [] (MarovaneEditor& editor, MarovaneProcessor&) { editor.showTakeOverPrompt(); } },
    { "follower", [] (MarovaneProcessor& processor) { processor.setSyncMode (2); }, nullptr },
    { "projects", nullptr, [] (MarovaneEditor& editor, MarovaneProcessor&) { openProjectLibrary (editor); } },
    { "projects-confirm", nullptr,
      [] (MarovaneEditor& editor, MarovaneProcessor&) {
          auto& library = openProjectLibrary (editor);
          library.selectEntry (0);
          library.requestDelete();
      } },
    { "projects-error", nullptr,
      [] (MarovaneEditor& editor, MarovaneProcessor&) {
          auto& library = openProjectLibrary (editor);
          // Fills the name field, then asks for a save, so the picture shows what the library
          // displays for that name.
          library.nameField.setText ("???");
          library.requestSave();
      } },
    { "mood", nullptr, [] (MarovaneEditor& editor, MarovaneProcessor&) { editor.toggleMoodPanel(); } },
    { "help", nullptr, [] (MarovaneEditor& editor, MarovaneProcessor&) { editor.toggleHelpPanel(); } },
    { "help-update", nullptr,
      [] (MarovaneEditor& editor, MarovaneProcessor&) {
          editor.toggleHelpPanel();
          // A download is offered only for an https address, and the pictures'
          // web host is a closed local http port: the placeholder host shows
          // the panel as a user with the default configuration sees it.
          editor.showUpdateNotice (true, "1.2.0", juce::String (marovane::addresses::defaultWebHost) + "/marovane/download");
      } },
    { "help-mcp", nullptr, [] (MarovaneEditor& editor, MarovaneProcessor&) { showHelpPageAt (editor, "Tulvex MCP"); } },
    { "help-privacy", nullptr, [] (MarovaneEditor& editor, MarovaneProcessor&) { showHelpPageAt (editor, {}); } },
    { "support", nullptr, [] (MarovaneEditor& editor, MarovaneProcessor&) { editor.contactSupport(); } },
    { "welcome", forgetWelcomeSeen, nullptr },
    { "json", nullptr, [] (MarovaneEditor& editor, MarovaneProcessor&) { editor.openSectionJsonOverlay(); } },
    { "json-error", nullptr,
      [] (MarovaneEditor& editor, MarovaneProcessor&) {
          editor.openSectionJsonOverlay();
          auto& overlay = editor.getJsonOverlay();
          // Two sections, the second without a progression. The second argument of setText leaves
          // listeners unnotified before the apply.
          overlay.textField.setText ("[\n  { \"name\": \"Verse\", \"progression\": \"Am7 Fmaj7 C G\" },\n"
                                     "  { \"name\": \"Chorus\", \"scale\": \"A Minor\", \"bpm\": 92 }\n]",
                                     false);
          overlay.applyJson();
      } },
    { "chord-edit-rest", nullptr,
      [] (MarovaneEditor& editor, MarovaneProcessor& processor) { editor.openChordForEdit (firstRest (editor, processor)); } },
    { "chord-edit-roots", nullptr,
      [] (MarovaneEditor& editor, MarovaneProcessor& processor) {
          editor.openChordForEdit (firstChordOutsideScale (editor, processor));
          openChoiceList (editor, editor.getChordEditPopover().rootBox);
      } },
    { "chord-edit-qualities", nullptr,
      [] (MarovaneEditor& editor, MarovaneProcessor& processor) {
          editor.openChordForEdit (firstChordOutsideScale (editor, processor));
          openChoiceList (editor, editor.getChordEditPopover().qualityBox);
      } },
    { "chord-edit-none", nullptr,
      [] (MarovaneEditor& editor, MarovaneProcessor&) {
          // Opens chord 0, then removes the draft chords, so the popover is shown with none left.
          editor.openChordForEdit (0);
          editor.removeAllDraftChords();
      } },
    { "progression-text", nullptr, [] (MarovaneEditor& editor, MarovaneProcessor&) { editor.openProgressionTextEditor(); } },
};

const EditorView* findEditorView (const juce::String& name)
{
    for (const auto& view : editorViews)
        if (name == view.name)
            return &view;
    return nullptr;
}
} // namespace

// Lists every view name in table order, for the host and for its error messages.
juce::StringArray editorSnapshotViews()
{
    juce::StringArray names;
    for (const auto& view : editorViews)
        names.add (view.name);
    return names;
}

// An empty view paints the default window, while an unknown non-empty name gives an invalid image.
// Every view but "welcome" marks the welcome as seen, so that dialog does not cover them. prepare
// runs before createEditor so the editor opens on the changed state. The editor is deleted with
// base on return.
juce::Image renderEditorSnapshot (MarovaneProcessor& processor, double scale, const juce::String& view)
{
    const auto* chosen = findEditorView (view);
    if (view.isNotEmpty() && chosen == nullptr)
        return {};

    if (view != "welcome")
        processor.getTelemetryClient().markWelcomeSeen();
    if (chosen != nullptr && chosen->prepare != nullptr)
        chosen->prepare (processor);

    std::unique_ptr<juce::AudioProcessorEditor> base (processor.createEditor());
    auto* editor = dynamic_cast<MarovaneEditor*> (base.get());
    if (editor == nullptr)
        return {};

    // The size is the design size times scale, so scale 2 doubles both sides; the snapshot below
    // is then taken at factor 1.
    editor->setSize ((int) (scale * MarovaneEditor::designWidth), (int) (scale * MarovaneEditor::designHeight));
    // The first poll loads the processor's state into the new editor. The second poll, after open,
    // applies what open changed before the picture is taken.
    editor->timerCallback (MarovaneEditor::pollTimer);
    if (chosen != nullptr && chosen->open != nullptr)
        chosen->open (*editor, processor);
    editor->timerCallback (MarovaneEditor::pollTimer);
    return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
}

namespace
{
// Carries the inputs to the message thread and the outcome back; an empty error means success.
struct SnapshotJob
{
    const void* stateData = nullptr;
    int stateSize = 0;
    double scale = 1.0;
    juce::String view;
    juce::File target;
    juce::String error;
};

// Polls every 2 ms until the processor has no generation pending, and gives up with false after 10
// seconds.
bool waitForCompile (const MarovaneProcessor& processor)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (processor.isGenerationPending())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

// Has the void*(void*) shape that callFunctionOnMessageThread takes. Each job builds its own
// processor and applies the host's state only when it is given. Failures are reported through
// job.error, and it always returns null.
void* runSnapshotJob (void* context)
{
    auto& job = *static_cast<SnapshotJob*> (context);
    MarovaneProcessor processor;
    if (job.stateData != nullptr && job.stateSize > 0)
        processor.setStateInformation (job.stateData, job.stateSize);
    if (! waitForCompile (processor))
    {
        job.error = "the plug-in did not finish compiling its state";
        return nullptr;
    }

    const auto image = renderEditorSnapshot (processor, job.scale, job.view);
    if (! image.isValid())
    {
        job.error = "the window could not be painted";
        return nullptr;
    }

    // Whole or not at all: a picture that the disk takes only in part (full,
    // a file-size limit) leaves the older one as it was and fails.
    juce::MemoryOutputStream encoded;
    // The PNG is encoded into memory first, so the file is written in a single call.
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, encoded))
        job.error = "the picture could not be encoded";
    else if (const auto written = tulvex::LinkedFile::write (job.target, encoded.getData(), encoded.getDataSize()); written.failed())
        job.error = written.getErrorMessage();
    return nullptr;
}
} // namespace

// C entry point for a host. It checks that the path is absolute and that scale lies in [0.25, 4];
// a NaN scale fails because both comparisons are false. It also checks that a non-empty view is
// known. The job then runs on the message thread, waiting for it, and the function returns 1 on
// success or 0 after copying the error.
int marovaneRenderEditorView (const void* stateData, int stateSize, double scale, const char* viewUtf8,
                              const char* pngPathUtf8, char* errorBuffer, int errorBufferSize)
{
    SnapshotJob job;
    job.stateData = stateData;
    job.stateSize = stateSize;
    job.scale = scale;
    // A null view pointer is read as an empty name, which paints the default view.
    job.view = juce::String::fromUTF8 (viewUtf8 != nullptr ? viewUtf8 : "");

    const auto path = juce::String::fromUTF8 (pngPathUtf8 != nullptr ? pngPathUtf8 : "");
    if (! juce::File::isAbsolutePath (path))
        job.error = "the picture's path must be absolute";
    else if (! (scale >= 0.25 && scale <= 4.0))
        job.error = "the scale must lie between 0.25 and 4";
    else if (job.view.isNotEmpty() && ! editorSnapshotViews().contains (job.view))
        job.error = "unknown view \"" + job.view + "\" (known: " + editorSnapshotViews().joinIntoString (", ") + ")";
    else
        job.target = juce::File (path);

    if (job.error.isEmpty())
    {
        auto* messageManager = juce::MessageManager::getInstance();
        if (messageManager->isThisTheMessageThread())
            runSnapshotJob (&job);
        else
            messageManager->callFunctionOnMessageThread (runSnapshotJob, &job);
    }

    if (job.error.isNotEmpty() && errorBuffer != nullptr && errorBufferSize > 0)
    {
        // Copies at most errorBufferSize - 1 bytes and then forces a zero into the last byte, so a
        // 16-byte buffer keeps the first 15 bytes of the message.
        std::strncpy (errorBuffer, job.error.toRawUTF8(), (size_t) errorBufferSize - 1);
        errorBuffer[errorBufferSize - 1] = 0;
    }
    return job.error.isEmpty() ? 1 : 0;
}
