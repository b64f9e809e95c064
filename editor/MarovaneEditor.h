// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ChordEditDraft.h"
#include "ChordEditPopover.h"
#include "ChordJsonOverlay.h"
#include "ConfirmationDialog.h"
#include "CustomLookAndFeel.h"
#include "EditorEngine.h"
#include "HelpComponent.h"
#include "ModalScrimComponent.h"
#include "MoodGeneratorComponent.h"
#include "OutputPillLookAndFeel.h"
#include "PanelComponent.h"
#include "PianoRollComponent.h"
#include "ProgressionHistory.h"
#include "kit/support/SupportDialog.h"
#include "platform/ClipboardFileDrop.h"
#include "kit/welcome/WelcomeDialog.h"
#include "library/ProjectLibraryOverlay.h"
#include "RoleTabLookAndFeel.h"
#include "SectionRenameDialog.h"
#include "SectionRowComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <optional>

class MarovaneProcessor;

/** The plug-in window. The processor never calls it: it reads the processor
    through getters on its poll timer and changes it only through the
    processor's operations.

    Everything is laid out in a fixed 600 x 860 design inside contentWrapper,
    which is scaled uniformly onto the window (width / 600). updateLayout is the
    one place that decides what is visible and where.
*/
class MarovaneEditor : public juce::AudioProcessorEditor
    , public juce::Button::Listener
    , public juce::TextEditor::Listener
    , public juce::ComboBox::Listener
    , public juce::Slider::Listener
    , public juce::DragAndDropContainer
    , public juce::MultiTimer
    , public juce::ChangeListener
{
public:
    explicit MarovaneEditor (MarovaneProcessor&);
    ~MarovaneEditor() override;

    // The fixed design the window is scaled from.
    static constexpr int designWidth = 600;
    static constexpr int designHeight = 860;
    static constexpr int minWidth = 300, minHeight = 430, maxWidth = 1200, maxHeight = 1720;

    // MultiTimer ids.
    enum TimerId
    {
        pollTimer = 1,
        typingTimer = 2,
        holdTimer = 3
    };
    static constexpr int pollIntervalMs = 33;

    //==============================================================================
    // A rotary knob whose right click opens its quick choices instead of a
    // drag. It knows whether the mouse button is down on it, so a drag commits
    // its value once, at its end.
    class ArrangementKnob : public juce::Slider
    {
    public:
        std::function<void()> onRightClick;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        bool isPressed() const noexcept { return pressed; }

    private:
        bool pressed = false;
    };

    //==============================================================================
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void resized() override;

    void buttonClicked (juce::Button*) override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void timerCallback (int timerID) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    //==============================================================================
    // The component that owns the keyboard while an in-window dialog, panel
    // or the chord edit popover is open (its text field, or the surface
    // itself), or nullptr when the window's own keys apply. When the window
    // takes the focus back (after a popup menu, or when the system returns
    // it), the focus goes on to that component.
    juce::Component* keyboardFocusOwner();

    // Layout and painting.
    void updateLayout();
    void paintContent (juce::Graphics&);
    void paintEditHighlight (juce::Graphics&);

    // The logical content: every child of the window lives in it.
    juce::Component& getContent() noexcept { return contentWrapper; }

    // Polling and the refreshes that copy processor state into the controls
    // without running any control's handler.
    void handleProcessorChange();
    void refreshFromProcessor (bool useEditedState);
    // Called by the window's own project load right after its import, and
    // by the JSON overlay's APPLY, which shows an outside import made while
    // it was open: the poll then reports it neither as an outside import nor
    // as a section change, so the window's own refresh and undo step stand.
    void acknowledgeOwnImport();
    void refreshMusicRow (bool force = false);
    void refreshUpdateNotice();
    void showUpdateNotice (bool updateAvailable, const juce::String& latestVersion, const juce::String& downloadUrl);
    void updateRoleTabButtons();
    void updateLegatoToggle (const SectionData& section);
    void syncKnobsFromBoxes();
    void refreshOutputControls (int mode, bool apply);
    void refreshPianoRollLayerMode();
    void refreshShimmerAndClipControls();
    void refreshBodyWithShimmerToggle();
    bool hasShimmerNotes() const;
    void showProgressionTokens (const juce::String& progression);
    void applyChordLabels (const std::vector<ChordToken>& tokens);
    std::vector<ChordLabel> buildChordLabels (const std::vector<ChordToken>& tokens) const;
    void updatePianoRollViewport();

    // Control actions.
    void selectArrangementTab (int tab);
    void setLegatoForSelectedTab (bool on);
    void commitKnobValue (juce::Slider*);
    void showKnobQuickChoices (ArrangementKnob& knob, juce::ComboBox& box);
    void chooseKnobQuickChoice (juce::ComboBox& box, int id);
    static juce::PopupMenu makeKnobQuickChoiceMenu (const juce::ComboBox& box);
    void toggleMoodPanel();
    void toggleHelpPanel();
    // Hides the help panel and opens the support dialog; closing the dialog
    // shows the help panel again.
    void contactSupport();
    void returnFromSupport();
    juce::String hoverHintFor (const juce::Component*) const;

    // The channel-1 output mix, the shimmer modes and MIDI clip export.
    void setOutputLayerMode (int mode);
    void toggleOutputLayer (int layer);
    void setShimmerMode (int mode);
    juce::File createMidiClipFile (juce::Component* source);
    void showMidiClipMenu (juce::Component* source);
    void runMidiClipMenuItem (int item, juce::Component* source);
    void saveMidiClip (const juce::File& clip, const juce::String& role);
    void writeSavedMidiClip (const juce::MemoryBlock& bytes, const juce::File& chosen);

    // The project library and the JSON overlay.
    void openProjectLibrary();
    void saveProjectAs (const juce::String& name, const juce::String& description, const juce::File& target,
                        bool askBeforeOverwrite);
    juce::String makeSupportSnapshot() const;
    ProjectLibraryOverlay& getProjectLibrary() noexcept { return projectLibrary; }
    HelpComponent& getHelpPanel() noexcept { return helpPanel; }
    juce::Component* getSupportDialog() noexcept { return supportDialog.get(); }
    ChordEditPopover& getChordEditPopover() noexcept { return chordEditPopover; }
    void openSectionJsonOverlay();
    ChordJsonOverlay& getJsonOverlay() noexcept { return *jsonOverlay; }
    // What the JSON overlay's APPLY made of sections that it could not put
    // into the list, as its text made them: sections gone meanwhile,
    // sections of which another party (an outside tool, the host) changed a
    // field the text changed too, and new sections the full list had no
    // room for; and the sections the text left out that another party
    // changed meanwhile, which stay as they are now.
    struct UnplacedSections
    {
        std::vector<std::pair<SectionId, SectionData>> gone, changedElsewhere;
        SectionList noRoom, leftOutButChanged;
    };
    // What became of one section's held chords, for the hint line: kept in
    // a new section, left without one for want of room (the chords of a
    // section, or a new section the JSON overlay's text added), or the
    // section itself kept where the JSON overlay's text left it out.
    struct HeldChordsOutcome
    {
        enum class Kind
        {
            keptInNewSection,
            noRoomForAnother,
            noRoomForNew,
            sectionKept
        };
        Kind kind = Kind::keptInNewSection;
        juce::String section;  // its name as it stands (the new one's for noRoomForNew)
        juce::String why;      // " is gone", " was changed elsewhere"
        bool replaced = false; // not one section the window showed is left
        juce::String keptIn;   // the new section
        juce::String chords;
    };
    // One message for what one action did with held chords: a single
    // section's in its own words, several grouped by why.
    static juce::String describeHeldChords (const std::vector<HeldChordsOutcome>& outcomes);

    // Sections. An edit of the window changes the section the row shows (the
    // processor changes the edited state with it when that is the selected
    // one); the row then shows the list as it is.
    //
    // Whatever the window holds across time for a section (a chord draft,
    // typed text, a question, the section menu, the JSON overlay) names it by
    // identity, never by its place: the list may change under it (the host,
    // an MCP tool, a restored project, sync). It goes into that section
    // wherever it stands, or, when the section is gone, is kept aside with a
    // word on the hint line, never in another section.
    void editShownSection (const std::function<void (SectionData&)>& change);
    void showSectionsAsStored(); // the row's tabs after a section changed
    // Before the window follows a selection made elsewhere (the host's
    // "Section", sync) or closes: text typed for a section whose delay still
    // runs is stored into that section. A draft stays open for its own
    // section (the hint line says which) until the user applies or cancels
    // it; only a closing window stores what it changed. The hint line, or
    // for a closing window the processor's notice, says where chords went.
    void keepUnappliedChords();
    // Before the window shows the processor anew: typed text waiting for its
    // delay is stored, and a draft whose section is gone, or whose chords
    // were changed elsewhere, ends with its chords kept aside.
    void followHeldSections();
    // Chords held for a section go into it, unless it is gone or (when
    // takenFrom is given) its chords are no longer the ones they were made
    // from; then they are kept aside. True when they went into their section.
    // keptAside, when given, learns the section they were kept in.
    bool storeHeldChords (SectionId section, const juce::String& text, const std::optional<juce::String>& takenFrom = {},
                          SectionId* keptAside = nullptr);
    // A new section at the end, not selected, for chords whose section is
    // gone or was changed elsewhere, with the word why; its identity (none
    // when the project holds the most sections it may). Its settings are
    // those of `madeOf` when given (what the JSON overlay's text made of
    // the section), else of the section as the window last knew it.
    SectionId keepChordsAside (SectionId section, const juce::String& text, const juce::String& why,
                               const std::optional<SectionData>& madeOf = {});
    // Why chords held for a section may not go into it now (" is gone", or,
    // when takenFrom is given and its chords are no longer those,
    // " was changed elsewhere"), the word keepChordsAside gives; nullptr
    // when they may.
    const char* whyChordsCannotGoInto (SectionId section, const std::optional<juce::String>& takenFrom) const;
    // A section's chords now (with none, the edited state while no section
    // is selected); nothing when the section is gone.
    std::optional<juce::String> chordsOf (SectionId section) const;
    // What the JSON overlay's APPLY could not put in, kept aside section by
    // section as keepChordsAside keeps chords, with the same words; a new
    // section with no room left is said with its chords, a section the text
    // left out that stays is said by name; all in one message.
    void keepSectionsAside (const UnplacedSections& unplaced);
    // Where chords were kept: on the hint line, or, as the window closes,
    // through the processor's notice, which the next window shows; while
    // sayingHeldChordsOnce runs, at its end, with all the others.
    void sayAboutHeldChords (const HeldChordsOutcome& outcome);
    // Runs an action that may keep several sections' chords aside (the JSON
    // overlay's APPLY, following the processor, the window closing) and says
    // all it kept in one message: one after the other, each would write the
    // hint line over the one before.
    void sayingHeldChordsOnce (const std::function<void()>& action);
    void guardSectionList();
    void updateSectionLabels();
    void refreshSectionRow();
    // The section at a place of the row (what the user pointed at), and the
    // name the row last showed for a section.
    SectionId shownSectionId (int index) const;
    juce::String shownSectionName (SectionId section) const;
    // "Section <name> is gone" and what follows, on the hint line.
    void sayGone (const juce::String& name, const juce::String& what);
    void selectSection (int index);
    // A drag's move of a section to a place of the list.
    void moveSection (SectionId section, int to);
    void addEmptySection();
    void showSectionMenu (int index, juce::Component* target, juce::Point<int> screenPosition);
    static juce::PopupMenu makeSectionMenu (int sectionCount);
    // Each acts on the section by identity; false, and nothing changed,
    // when it is gone (the menu, the question and the dialog then say so).
    bool openRenameDialog (SectionId section);
    bool renameSection (SectionId section, const juce::String& name);
    bool copySection (SectionId section);
    bool askDeleteSection (SectionId section);
    bool deleteSection (SectionId section);
    void applyGeneratedSections (const SectionList& generated);
    // Replaces the whole list as one undo step, selects and applies its first
    // section and ends chord editing. An empty list is left to the refresh's
    // guard, which makes one section of the edited state.
    void replaceSectionList (const SectionList& list);
    void applyGlobalScale (const juce::String& root, const juce::String& scale, const juce::String& bpm);
    void applyKeyAndScaleBoxes();

    // Undo history of the section list.
    HistorySnapshot captureHistorySnapshot() const;
    void commitHistoryStep();
    void restoreHistorySnapshot (const HistorySnapshot& snapshot);

    // Sync role.
    bool isSyncFollower() const;
    static void styleSyncButton (juce::Button&, juce::Colour role);
    void updateSyncButtons (int mode);
    void requestSyncMode (int mode, bool takeOver);
    void showTakeOverPrompt();
    void applyFollowerLock();

    // Chord editing: the draft behind the chord edit popover. Nothing of a
    // draft reaches the processor before applyDraft.
    void openChordForEdit (int index);
    void openChordInsert (int index, bool before);
    void addChordAtEnd();
    void deleteDraftChord (int index);
    void removeAllDraftChords();
    void showDraftEdit (int index, const juce::String& tokenText);
    bool commitPopoverEdit();
    bool applyDraft();
    bool writeDraftToProcessor (std::vector<ChordToken> tokens);
    bool undoDraftEdit();
    bool redoDraftEdit();
    bool isChordEditing() const;
    void clearChordDraft (bool refresh);
    void discardChordEdit();
    void runAfterAbandoningChordEdit (std::function<void()> action);
    void rebuildDraftPreview();
    void resetChordSelection();
    ChordToken makeNewChordToken() const;

    // Pointer actions on the piano roll's chords, and the progression text.
    void beginChordPress (int index, juce::Component* source, juce::Point<int> position);
    void trackChordPress (int index, juce::Component* source, juce::Point<int> position);
    void endChordPress (int index, juce::Component* source, juce::Point<int> position);
    void cancelHold();
    void auditionChord (int index);
    void updateChordHover (int index);
    void showChordContextMenu (int index, juce::Component* source, juce::Point<int> screenPosition);
    // What the chord menu opened on chord `index` does with the item picked,
    // later: it acts on that chord of the chords on show now.
    std::function<void (int result)> chordMenuResultHandler (int index);
    void handleChordMenuResult (int index, int result);
    static juce::PopupMenu makeChordMenu (int index, bool draftActive, bool draftEmpty);
    void openProgressionTextEditor();
    // Stores the typed text, normalised, into the section it was typed for.
    // The field keeps the text as typed unless the user is leaving it
    // (Return, Close, another part of the window).
    bool applyTypedProgression (bool leavingField = false);
    void closeProgressionPanel();
    // The text panel edits `section`, whose chords are `chords`, showing `text`.
    void showTypedSection (SectionId section, const juce::String& chords, const juce::String& text);
    // Whether a refresh leaves the field as typed: the panel is open, and
    // either the field has the keys (a change made elsewhere meanwhile is
    // found when the text is stored) or no other section was chosen since
    // the last look and the chords the text is typed over are unchanged.
    bool keepsTypedText (SectionId selected);
    // The field has the keyboard focus, or gets it back as soon as the window
    // has it again (the host took it meanwhile).
    bool typingHasTheKeys();

    void styleAccentButton (juce::Button&, juce::Colour accent);

    // Holds every child in the 600 x 860 design; the editor scales it.
    class ContentWrapper : public juce::Component
    {
    public:
        MarovaneEditor* owner = nullptr;
        void paint (juce::Graphics&) override;
        void paintOverChildren (juce::Graphics&) override;
        void resized() override;
    };

    // The resize corner; a double click returns to the design size.
    class ScaleResetCorner : public juce::ResizableCornerComponent
    {
    public:
        ScaleResetCorner (MarovaneEditor& editor, juce::ComponentBoundsConstrainer* constrainer);
        MarovaneEditor* owner = nullptr;
        void mouseDoubleClick (const juce::MouseEvent&) override;
    };

    // The piano roll's vertical scroll view.
    class PianoRollViewport : public juce::Viewport
    {
    public:
        PianoRollViewport();
        void paintOverChildren (juce::Graphics&) override;
        void visibleAreaChanged (const juce::Rectangle<int>&) override;
    };

    using CustomLookAndFeel = ::CustomLookAndFeel;
    using RoleTabLookAndFeel = ::RoleTabLookAndFeel;
    using OutputPillLookAndFeel = ::OutputPillLookAndFeel;

    // What the last refresh put on screen, so the poll only reloads on change.
    struct SeenProcessorValues
    {
        int syncMode = 0;
        bool otherLeaderActive = false;
        int outputLayerMode = 0;
        bool bassLegato = false, bodyLegato = true, shimmerLegato = true;
        int bodyVoicing = 2, shimmerVoicing = 2;
        SectionId selectedId; // the selected section, by identity
        bool valid = false;
    };

private:
    MarovaneProcessor& processor;

    //==============================================================================
    // Members in construction order; destruction runs the other way.
    std::unique_ptr<juce::FileChooser> midiClipChooser;
    // Copies clips for other applications, and answers their pastes while
    // the window is open.
    marovane::ClipboardFileDrop clipboardFileDrop;

    juce::Rectangle<int> sectionsPanelArea, outputsPanelArea, arrangementPanelArea, bottomBarArea, hintArea,
        headerRuleArea, editHighlightArea;

    // Polling
    bool needsInitialRefresh = true;
    SeenProcessorValues seenProcessorValues;

    // Chord pointer actions and the progression text
    int holdChordIndex = -1;
    juce::Component* holdSource = nullptr;
    juce::Point<int> holdStart;
    bool pressActive = false;
    bool previewSounding = false;
    bool holdMoved = false;

    // Chord-edit draft (with its insertion anchor) and what it shows itself on
    class DraftSurface;
    std::unique_ptr<ChordEditDraft::Surface> draftSurface;
    ChordEditDraft chordDraft;

    // Undo history, sync prompt and clip drags
    bool restoringHistory = false;
    bool takeOverPromptPending = false;
    bool dragInProgress = false;
    // Hands a clip file to the system's external drag; tests put a recorder here.
    std::function<void (const juce::File& file, juce::Component& source)> startExternalClipDrag;

    // The project file last loaded or saved here, and the SHA-256 of its bytes then.
    juce::File currentProjectFile;
    juce::String currentProjectHash;

    // The key and scale the music row last took from the processor, and the
    // key, scale and tempo texts they were made from.
    std::pair<juce::String, juce::String> shownMusicRow;
    std::optional<std::array<juce::String, 3>> musicRowSource;

    // The hover hint the bottom line was last given; leaving a control clears
    // the line only while it still shows that.
    juce::String hoverHintShown;

    // A message on the bottom line (a MIDI clip that could not be saved).
    // Hover hints leave it for a few seconds, so that it is read even when
    // the pointer rests on a chord or a control as the file chooser closes.
    void showHintMessage (const juce::String& message);
    // Takes away what the hint line says about a clip that failed.
    void clipActionWorked();
    // Puts a hover hint on the bottom line, unless a message holds the line;
    // whether it did.
    bool showHoverHint (const juce::String& hint);
    juce::String hintMessage;
    juce::uint32 hintMessageShownAtMs = 0;

    int selectedRoleTab = 1;
    ProgressionHistory history;
    std::unique_ptr<juce::MouseListener> keyboardFocusListener;

    juce::Label makerLabel, productLabel;

    juce::TextEditor progressionEditor;
    juce::TextButton progressionCloseButton;
    SectionId typedFor; // the section the progression panel's text is for (none: the edited state alone)
    // That section's chords as this window last showed or stored them: the
    // typed text goes in only over these, as a draft goes in only over the
    // chords it began from (nothing: no check, the field was never filled).
    std::optional<juce::String> typedTakenFrom;
    // What the field showed when it was filled or last stored, in the normal
    // form: while the text still reads this, nothing was typed. It differs
    // from typedTakenFrom when the field shows a draft.
    juce::String typedShown;
    bool windowClosing = false; // set by the destructor
    // What held chords came to while sayingHeldChordsOnce runs.
    std::optional<std::vector<HeldChordsOutcome>> heldChordsSaid;
    PanelComponent progressionPanel;

    ModalScrimComponent modalScrim;
    ChordEditPopover chordEditPopover;
    ConfirmationDialog confirmationDialog;
    SectionRenameDialog sectionRenameDialog;

    juce::TextButton roleTabBass, roleTabBody, roleTabShimmer;
    std::array<std::unique_ptr<juce::DrawableButton>, 3> layerClipButtons;

    juce::TextButton bassAddOctaveToggle, bassAddFifthToggle, bodyAddRootToggle, bodyAddFifthToggle, bodyWithShimmerToggle;
    std::array<juce::TextButton, 4> shimmerModeButtons;

    juce::Label bassOctaveLabel;
    juce::ComboBox bassOctaveBox;
    ArrangementKnob bassOctaveKnob;
    juce::Label bodyOctaveLabel;
    juce::ComboBox bodyOctaveBox;
    ArrangementKnob bodyOctaveKnob;
    juce::Label shimmerOctaveLabel;
    juce::ComboBox shimmerOctaveBox;
    ArrangementKnob shimmerOctaveKnob;

    juce::TextButton legatoToggle;

    juce::Label bodyVoicingLabel;
    juce::ComboBox bodyVoicingBox;
    ArrangementKnob bodyVoicingKnob;
    juce::Label shimmerVoicingLabel;
    juce::ComboBox shimmerVoicingBox;
    ArrangementKnob shimmerVoicingKnob;

    juce::Label outputsLabel, outputHintLabel;
    std::array<juce::TextButton, 4> outputPills;

    juce::Label keyLabel;
    juce::ComboBox keyBox;
    juce::Label scaleLabel;
    juce::ComboBox scaleBox;
    juce::Label bpmCaption, bpmLabel, syncLabel;
    std::array<juce::TextButton, 3> syncButtons;

    juce::Label pianoRollLabel, chordInfoLabel;
    std::unique_ptr<juce::DrawableButton> progressionClipButton;
    PianoRollViewport pianoRollViewport;
    PianoRollComponent pianoRoll;

    juce::Label hintLabel;

    juce::TextButton helpButton;
    HelpComponent helpPanel;

    // The kit's support and welcome dialogs, over the whole window.
    std::unique_ptr<tulvex::SupportDialog> supportDialog;
    std::unique_ptr<tulvex::WelcomeDialog> welcomeDialog;

    juce::TextButton moodButton;
    MoodGeneratorComponent moodPanel;

    std::unique_ptr<ChordJsonOverlay> jsonOverlay;
    ProjectLibraryOverlay projectLibrary;

    juce::TextButton jsonButton, projectsButton;

    SectionRowComponent sectionRow;
    juce::Label sectionsLabel, sectionHoverLabel, activeSectionLabel;

    CustomLookAndFeel customLookAndFeel;
    RoleTabLookAndFeel roleTabLookAndFeel;
    OutputPillLookAndFeel outputPillLookAndFeel;

    std::uint64_t lastImportCount = 0;
    // The processor's state change count when the window last looked at the
    // list: the list is read again only when it moved.
    std::uint64_t seenStateChanges = 0;

    // The sections as the JSON overlay shows them: APPLY changes only what
    // the text changed against these, in the sections they are now.
    SectionList jsonShown;
    std::uint64_t jsonSeenStateChanges = 0;
    void endJsonOverlayIfReplaced();
    juce::Image backgroundImage; // the artwork stretched over the design, made at the first paint

    ContentWrapper contentWrapper;
    std::unique_ptr<ScaleResetCorner> scaleResetCorner;

    //==============================================================================
    // Construction steps.
    void createHeader();
    void createProgressionPanel();
    void createDialogs();
    void createRoleTabsAndClipButtons();
    void createArrangementToggles();
    void createOctaveGroups();
    void createLegatoToggle();
    void createVoicingGroups();
    void createOutputs();
    void createPianoRoll();
    void createMusicRow();
    void createSyncButtons();
    void createMoodPanel();
    void createHelp();
    void createKitDialogs();
    void createOverlays();
    void createSections();
    void moveChildrenIntoContent();
    void applyStoredScale();
    void start();

    void setupToggleButton (juce::TextButton&, const juce::String& text, bool clickingToggles);
    void setupHeaderButton (juce::TextButton&, const juce::String& text);
    void setupCaptionLabel (juce::Label&, const juce::String& text);
    void setupFieldLabel (juce::Label&, const juce::String& text);
    void setupTitleLabel (juce::Label&, const juce::String& text);
    void setupComboBox (juce::ComboBox&);
    void setupKnob (ArrangementKnob&, double minimum, double maximum, std::function<juce::String (double)> textFromValue);
    std::unique_ptr<juce::DrawableButton> makeIconButton (const juce::String& name, juce::Colour tint);

    // Layout pieces.
    void layoutHeaderAndMusicRow();
    void layoutNormalMode();
    void layoutEditingMode();
    void layoutPianoRollRegion (int top, int height, bool editing);
    void layoutOverlays();
    void setModeVisibility (bool editing);
    void placeKnobGroup (juce::Label& caption, const juce::String& text, ArrangementKnob& knob, int x, int y);
    void storeScale (double scale);

    // The chord edit popover's handlers and the steps of chord editing.
    void connectChordDraft();
    void applyChordDraftFromPopover();
    void cancelChordDraftFromPopover();
    bool undoOrRedoDraft (bool redo);
    void prepareChordOpening();
    // The chords an opening starts from: the draft's, or the selected
    // section's, with the section they belong to, read together.
    struct DraftSource
    {
        std::vector<ChordToken> tokens;
        SectionId section;  // none: the edited state with no section selected
        juce::String chords; // the section's chords the tokens were taken from
    };
    DraftSource draftOrStoredTokens() const;
    std::pair<SectionId, juce::String> selectedChords() const;
    // The chords a place on the roll counts in: the draft's while one is
    // open, else the selected section's. The chord menu and a press name a
    // chord by its place in them, so they act only on those chords.
    struct ChordsShown
    {
        SectionId section;
        juce::String chords;
        bool draft = false;
        juce::String name; // the section's, for a word; not compared

        bool operator== (const ChordsShown& other) const
        {
            return section == other.section && chords == other.chords && draft == other.draft;
        }
    };
    ChordsShown chordsShown() const;
    ChordsShown holdChords; // the chords holdChordIndex counts in
    // The chord at `index` of chords once shown, opened for editing: as on
    // show, or, when another section is on show now (the host's choice), as
    // a draft of the section they are while it still has them. Nothing but
    // a word once they are gone or changed.
    void openChordShownAs (const ChordsShown& shown, int index);
    void openChordOf (const DraftSource& source, int index);
    // Says on the hint line that chords once shown are gone or changed, and
    // nothing was done; nothing for a draft's (where its chords went is
    // said as it ends).
    void sayChordsGone (const ChordsShown& shown);
    void beginDraft (const DraftSource& source, int index, const juce::String& text);
    void holdTimerExpired();

    //==============================================================================
    // Handlers installed on the children.
    void storeMoodSettings();
    void applyJsonPreset (const ChordPreset& preset);
    void applyPresets (const std::vector<ChordPreset>& presets);
    void setUsageDataEnabled (bool enabled);
    void showStoredUsageConsent (bool reportWhenEnabled);

    // The project library overlay's callbacks, and the save after its question.
    void saveProjectRequested (const juce::String& name, const juce::String& description);
    void loadProject (const juce::File& file);
    void deleteProject (const juce::File& file);
    void openProjectsFolder();
    void saveProjectChecked (const juce::File& target, const juce::var& project, const juce::String& name,
                             const juce::String& description, bool existed);

    // 0 for the whole-arrangement clip button, 1..3 for a layer's, -1 otherwise.
    int midiClipLayer (const juce::Component* source) const;

    ArrangementKnob* knobFor (juce::Slider*);
    juce::ComboBox* boxForKnob (const juce::Slider*);

    friend class EditorTestAccess;
    friend struct EditorInspector;
    friend class ChordEditTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarovaneEditor)
};
