// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorInspection.h"

#include "MarovaneEditor.h"
#include "PianoRollGeometry.h"
#include "SectionRowGeometry.h"

#include <cstring>
#include <map>

#if defined(__GNUG__)
#include <cxxabi.h>
#include <cstdlib>
#endif

// Gives the editor's members the names the code uses for them, so a script
// can say "moodButton" rather than "the third button from the left".
struct EditorInspector
{
    using Names = std::map<const juce::Component*, juce::String>;

    // Builds the map from each editor member's address to its member name: first the flat table
    // below, then the nested panels, popover and dialogs, each under their owner's name as a
    // prefix such as "chordEditPopover.rootBox". Assigning into the map means a component named
    // twice keeps the last name given.
    static void nameEditor (MarovaneEditor& e, Names& names)
    {
        // Members held by smart pointer are read through get(), so their entries can be null when
        // the editor has not created them yet.
        const std::pair<const juce::Component*, const char*> members[] = {
            { &e, "editor" },
            { &e.contentWrapper, "contentWrapper" },
            { e.scaleResetCorner.get(), "scaleResetCorner" },
            { &e.makerLabel, "makerLabel" },
            { &e.productLabel, "productLabel" },
            { &e.progressionPanel, "progressionPanel" },
            { &e.progressionEditor, "progressionEditor" },
            { &e.progressionCloseButton, "progressionCloseButton" },
            { &e.modalScrim, "modalScrim" },
            { &e.chordEditPopover, "chordEditPopover" },
            { &e.confirmationDialog, "confirmationDialog" },
            { &e.sectionRenameDialog, "sectionRenameDialog" },
            { &e.roleTabBass, "roleTabBass" },
            { &e.roleTabBody, "roleTabBody" },
            { &e.roleTabShimmer, "roleTabShimmer" },
            { e.layerClipButtons[0].get(), "bassClipButton" },
            { e.layerClipButtons[1].get(), "bodyClipButton" },
            { e.layerClipButtons[2].get(), "shimmerClipButton" },
            { &e.bassAddOctaveToggle, "bassAddOctaveToggle" },
            { &e.bassAddFifthToggle, "bassAddFifthToggle" },
            { &e.bodyAddRootToggle, "bodyAddRootToggle" },
            { &e.bodyAddFifthToggle, "bodyAddFifthToggle" },
            { &e.bodyWithShimmerToggle, "bodyWithShimmerToggle" },
            { &e.shimmerModeButtons[0], "shimmerModeOff" },
            { &e.shimmerModeButtons[1], "shimmerModeTop" },
            { &e.shimmerModeButtons[2], "shimmerModeColor" },
            { &e.shimmerModeButtons[3], "shimmerModeHalo" },
            { &e.bassOctaveLabel, "bassOctaveLabel" },
            { &e.bassOctaveBox, "bassOctaveBox" },
            { &e.bassOctaveKnob, "bassOctaveKnob" },
            { &e.bodyOctaveLabel, "bodyOctaveLabel" },
            { &e.bodyOctaveBox, "bodyOctaveBox" },
            { &e.bodyOctaveKnob, "bodyOctaveKnob" },
            { &e.shimmerOctaveLabel, "shimmerOctaveLabel" },
            { &e.shimmerOctaveBox, "shimmerOctaveBox" },
            { &e.shimmerOctaveKnob, "shimmerOctaveKnob" },
            { &e.legatoToggle, "legatoToggle" },
            { &e.bodyVoicingLabel, "bodyVoicingLabel" },
            { &e.bodyVoicingBox, "bodyVoicingBox" },
            { &e.bodyVoicingKnob, "bodyVoicingKnob" },
            { &e.shimmerVoicingLabel, "shimmerVoicingLabel" },
            { &e.shimmerVoicingBox, "shimmerVoicingBox" },
            { &e.shimmerVoicingKnob, "shimmerVoicingKnob" },
            { &e.outputsLabel, "outputsLabel" },
            { &e.outputHintLabel, "outputHintLabel" },
            { &e.outputPills[0], "outputPillAll" },
            { &e.outputPills[1], "outputPillBass" },
            { &e.outputPills[2], "outputPillBody" },
            { &e.outputPills[3], "outputPillShimmer" },
            { &e.keyLabel, "keyLabel" },
            { &e.keyBox, "keyBox" },
            { &e.scaleLabel, "scaleLabel" },
            { &e.scaleBox, "scaleBox" },
            { &e.bpmCaption, "bpmCaption" },
            { &e.bpmLabel, "bpmLabel" },
            { &e.syncLabel, "syncLabel" },
            { &e.syncButtons[0], "syncOff" },
            { &e.syncButtons[1], "syncLeader" },
            { &e.syncButtons[2], "syncFollower" },
            { &e.pianoRollLabel, "pianoRollLabel" },
            { &e.chordInfoLabel, "chordInfoLabel" },
            { e.progressionClipButton.get(), "progressionClipButton" },
            { &e.pianoRollViewport, "pianoRollViewport" },
            { &e.pianoRoll, "pianoRoll" },
            { &e.hintLabel, "hintLabel" },
            { &e.helpButton, "helpButton" },
            { &e.helpPanel, "helpPanel" },
            { &e.moodButton, "moodButton" },
            { &e.moodPanel, "moodPanel" },
            { e.jsonOverlay.get(), "jsonOverlay" },
            { &e.projectLibrary, "projectLibrary" },
            { &e.jsonButton, "jsonButton" },
            { &e.projectsButton, "projectsButton" },
            { &e.sectionRow, "sectionRow" },
            { &e.sectionsLabel, "sectionsLabel" },
            { &e.sectionHoverLabel, "sectionHoverLabel" },
            { &e.activeSectionLabel, "activeSectionLabel" },
        };
        // Null entries are dropped, so a member that does not exist yet is never mapped.
        for (const auto& [component, name] : members)
            if (component != nullptr)
                names[component] = name;

        // The helpers below take members by reference and read fields of them; only the two
        // members held by pointer need a null check first.
        namePopover (e.chordEditPopover, names);
        nameDialogs (e, names);
        nameMoodPanel (e.moodPanel, names);
        // The overlay is dereferenced, so it is descended into only when it exists.
        if (e.jsonOverlay != nullptr)
            nameJsonOverlay (*e.jsonOverlay, names);
        nameLibrary (e.projectLibrary, names);
        nameHelpPanel (e.helpPanel, names);
        // Text fields are named by their order among the dialog's children: the first is
        // "emailField" and the second is "messageField".
        if (e.supportDialog != nullptr)
            nameKitDialog (*e.supportDialog, "supportDialog", { "emailField", "messageField" }, "includeProjectToggle", names);
        if (e.welcomeDialog != nullptr)
            nameKitDialog (*e.welcomeDialog, "welcomeDialog", {}, "consentToggle", names);
        names[e.supportDialog.get()] = "supportDialog";
        names[e.welcomeDialog.get()] = "welcomeDialog";
    }

    // Names the panel's fixed controls and those of its scrolled content. Both get the same
    // "helpPanel." prefix, so a script need not know which of them is nested inside the content.
    static void nameHelpPanel (HelpComponent& h, Names& names)
    {
        names[&h.closeButton] = "helpPanel.closeButton";
        names[&h.usageDataToggle] = "helpPanel.usageDataToggle";
        names[&h.termsLink] = "helpPanel.termsLink";
        names[&h.websiteButton] = "helpPanel.websiteButton";
        names[&h.documentationButton] = "helpPanel.documentationButton";
        names[&h.emailButton] = "helpPanel.emailButton";
        names[&h.discordButton] = "helpPanel.discordButton";
        names[&h.contentViewport] = "helpPanel.contentViewport";
        names[&h.content] = "helpPanel.content";
        names[&h.content.downloadLink] = "helpPanel.downloadLink";
        names[&h.content.mcpSetupLink] = "helpPanel.mcpSetupLink";
        names[&h.content.copyIdButton] = "helpPanel.copyIdButton";
        names[&h.content.noticesLink] = "helpPanel.noticesLink";
    }

    // The kit's dialogs keep their controls to themselves: they are named by
    // kind and order (text fields in order, the one toggle, buttons by text).
    static void nameKitDialog (juce::Component& dialog, const juce::String& prefix, juce::StringArray fieldNames,
                               const juce::String& toggleName, Names& names)
    {
        // Counts the text fields met so far. StringArray's operator[] gives an empty string past
        // its end, so a field beyond fieldNames gets no name. The welcome dialog passes an empty
        // list, so none of its text fields is named.
        int field = 0;
        for (auto* child : dialog.getChildren())
        {
            juce::String name;
            // The order of the casts matters. ToggleButton and HyperlinkButton both derive from
            // Button, so they must be matched before the generic Button case, or they would be
            // named from their text. A plain button reading "Cancel" becomes "cancelButton", and
            // any button whose text starts with "Send" becomes "sendButton".
            if (dynamic_cast<juce::TextEditor*> (child) != nullptr)
                name = fieldNames[field++];
            else if (dynamic_cast<juce::ToggleButton*> (child) != nullptr)
                name = toggleName;
            else if (dynamic_cast<juce::HyperlinkButton*> (child) != nullptr)
                name = "termsLink";
            else if (auto* button = dynamic_cast<juce::Button*> (child))
                name = button->getButtonText().startsWith ("Send") ? "sendButton"
                                                                   : button->getButtonText().toLowerCase() + "Button";
            // Children of any other kind, such as labels, end with an empty name and stay out of
            // the map.
            if (name.isNotEmpty())
                names[child] = prefix + "." + name;
        }
    }

    // Names the popover's fixed controls. Its diatonic buttons are named by position:
    // "diatonicButton0", "diatonicButton1", and so on, up to the array's size.
    static void namePopover (ChordEditPopover& p, Names& names)
    {
        names[&p.rootBox] = "chordEditPopover.rootBox";
        names[&p.qualityBox] = "chordEditPopover.qualityBox";
        names[&p.bassBox] = "chordEditPopover.bassBox";
        names[&p.barsField] = "chordEditPopover.barsField";
        names[&p.restToggle] = "chordEditPopover.restToggle";
        names[&p.applyButton] = "chordEditPopover.applyButton";
        names[&p.cancelButton] = "chordEditPopover.cancelButton";
        for (size_t i = 0; i < p.diatonicButtons.size(); ++i)
            names[&p.diatonicButtons[i]] = "chordEditPopover.diatonicButton" + juce::String ((int) i);
    }

    // Names the controls of the two dialogs that the editor holds by value, so no null check is
    // needed.
    static void nameDialogs (MarovaneEditor& e, Names& names)
    {
        names[&e.confirmationDialog.confirmButton] = "confirmationDialog.confirmButton";
        names[&e.confirmationDialog.cancelButton] = "confirmationDialog.cancelButton";
        names[&e.sectionRenameDialog.nameEditor] = "sectionRenameDialog.nameEditor";
        names[&e.sectionRenameDialog.renameButton] = "sectionRenameDialog.renameButton";
        names[&e.sectionRenameDialog.cancelButton] = "sectionRenameDialog.cancelButton";
    }

    // Names the mood panel's controls. Its painted rows and key chips are not components; they are
    // reported as targets by moodPanelTargets instead.
    static void nameMoodPanel (MoodGeneratorComponent& m, Names& names)
    {
        names[&m.closeButton] = "moodPanel.closeButton";
        names[&m.generateButton] = "moodPanel.generateButton";
        names[&m.moodCombo] = "moodPanel.moodCombo";
        names[&m.keyCombo] = "moodPanel.keyCombo";
        names[&m.barsCombo] = "moodPanel.barsCombo";
        names[&m.descriptionLabel] = "moodPanel.descriptionLabel";
        names[&m.fifthOfFifthButton] = "moodPanel.fifthOfFifthButton";
        names[&m.tritoneSubButton] = "moodPanel.tritoneSubButton";
        names[&m.chromaticMediantButton] = "moodPanel.chromaticMediantButton";
        names[&m.slashChordsButton] = "moodPanel.slashChordsButton";
    }

    // Names the overlay's controls. Only called when the editor's overlay pointer is non-null.
    static void nameJsonOverlay (ChordJsonOverlay& o, Names& names)
    {
        names[&o.textField] = "jsonOverlay.textField";
        names[&o.chatGptButton] = "jsonOverlay.chatGptButton";
        names[&o.geminiButton] = "jsonOverlay.geminiButton";
        names[&o.pasteButton] = "jsonOverlay.pasteButton";
        names[&o.applyButton] = "jsonOverlay.applyButton";
        names[&o.closeButton] = "jsonOverlay.closeButton";
        names[&o.errorLabel] = "jsonOverlay.errorLabel";
        names[&o.pasteHint] = "jsonOverlay.pasteHint";
    }

    static void nameLibrary (ProjectLibraryOverlay& l, Names& names)
    {
        names[&l.nameField] = "projectLibrary.nameField";
        names[&l.descriptionField] = "projectLibrary.descriptionField";
        names[&l.saveButton] = "projectLibrary.saveButton";
        names[&l.loadButton] = "projectLibrary.loadButton";
        names[&l.deleteButton] = "projectLibrary.deleteButton";
        names[&l.confirmButton] = "projectLibrary.confirmButton";
        names[&l.cancelButton] = "projectLibrary.cancelButton";
        names[&l.closeButton] = "projectLibrary.closeButton";
        names[&l.openFolderLink] = "projectLibrary.openFolderLink";
        names[&l.emptyLabel] = "projectLibrary.emptyLabel";
        names[&l.questionLabel] = "projectLibrary.questionLabel";
        names[&l.messageLabel] = "projectLibrary.messageLabel";
        names[&l.listView] = "projectLibrary.listView";
        for (size_t i = 0; i < l.rows.size(); ++i)
            names[l.rows[i].get()] = "projectLibrary.row" + juce::String ((int) i);
    }
};

namespace
{
// The dynamic type's name, from RTTI. With GCC or Clang the mangled name is demangled by
// __cxa_demangle, whose result is allocated with malloc and so freed with std::free. If demangling
// fails, the raw name is kept. Other compilers get typeid's name as it is.
juce::String typeName (const juce::Component& c)
{
    juce::String name (typeid (c).name());
#if defined(__GNUG__)
    int status = 0;
    if (char* demangled = abi::__cxa_demangle (typeid (c).name(), nullptr, nullptr, &status))
    {
        name = demangled;
        std::free (demangled);
    }
#endif
    return name;
}

// Spells each accessibility role as its enumerator's name. The unspecified role, and any value not
// listed, falls through to the return after the switch.
const char* roleName (juce::AccessibilityRole role)
{
    using R = juce::AccessibilityRole;
    switch (role)
    {
        case R::button: return "button";
        case R::toggleButton: return "toggleButton";
        case R::radioButton: return "radioButton";
        case R::comboBox: return "comboBox";
        case R::image: return "image";
        case R::slider: return "slider";
        case R::label: return "label";
        case R::staticText: return "staticText";
        case R::editableText: return "editableText";
        case R::menuItem: return "menuItem";
        case R::menuBar: return "menuBar";
        case R::popupMenu: return "popupMenu";
        case R::table: return "table";
        case R::tableHeader: return "tableHeader";
        case R::column: return "column";
        case R::row: return "row";
        case R::cell: return "cell";
        case R::hyperlink: return "hyperlink";
        case R::list: return "list";
        case R::listItem: return "listItem";
        case R::tree: return "tree";
        case R::treeItem: return "treeItem";
        case R::progressBar: return "progressBar";
        case R::group: return "group";
        case R::dialogWindow: return "dialogWindow";
        case R::window: return "window";
        case R::scrollBar: return "scrollBar";
        case R::tooltip: return "tooltip";
        case R::splashScreen: return "splashScreen";
        case R::ignored: return "ignored";
        case R::unspecified: break;
    }
    return "unspecified";
}

// A rectangle as a JSON array [x, y, width, height].
juce::var rectangleVar (juce::Rectangle<int> r)
{
    return juce::Array<juce::var> { r.getX(), r.getY(), r.getWidth(), r.getHeight() };
}

// A painted target: what it shows and where it lies on the screen.
juce::var target (const juce::String& kind, int index, const juce::String& text, juce::Rectangle<int> screen)
{
    // The DynamicObject is reference-counted, and the returned var holds the only reference to it.
    auto* object = new juce::DynamicObject();
    object->setProperty ("kind", kind);
    object->setProperty ("index", index);
    object->setProperty ("text", text);
    object->setProperty ("bounds", rectangleVar (screen));
    return object;
}

// The part of a rectangle of the component that the user can see, on the screen.
juce::Rectangle<int> visibleOnScreen (const juce::Component& c, juce::Rectangle<int> local)
{
    // Converts to screen coordinates, then clips by the screen bounds of every ancestor up to the
    // top-level window. A chord column scrolled out of the piano roll's viewport therefore comes
    // out empty, or cut at the viewport's edge. For example, a column spanning screen x 900 to 980
    // inside a viewport ending at 940 yields 900 to 940.
    auto screen = c.localAreaToGlobal (local);
    for (auto* parent = c.getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        screen = screen.getIntersection (parent->getScreenBounds());
    return screen;
}

// Lists one "chord" target per chord, indexed by its place in the progression. The add column gets
// index -1 and appears only when its area is non-empty.
juce::Array<juce::var> pianoRollTargets (const PianoRollComponent& roll)
{
    juce::Array<juce::var> targets;
    const auto& chords = roll.getChords();
    // Bar width in pixels; for example, 800 usable pixels over 8 bars gives 100 per bar. columnOf
    // turns it into each chord's x and width.
    const auto pixelsPerBar = roll.getUsableWidth() / roll.getTotalBars();
    for (size_t i = 0; i < chords.size(); ++i)
    {
        const auto column = PianoRollGeometry::columnOf (chords[i], pixelsPerBar);
        // The column runs from y 36 to the bottom of the roll. Its height is held to at least 1
        // pixel when the roll is shorter than 36, and getSmallestIntegerContainer rounds the float
        // edges outward.
        const auto local = juce::Rectangle<float> (column.x, 36.0f, column.width, (float) juce::jmax (roll.getHeight() - 36, 1))
                               .getSmallestIntegerContainer();
        // When the roll holds fewer labels than chords, null is passed, and resolveLabel works
        // from the chord alone.
        const auto label = PianoRollGeometry::resolveLabel (chords[i], i < roll.labels.size() ? &roll.labels[i] : nullptr);
        targets.add (target ("chord", (int) i, label.label, visibleOnScreen (roll, local)));
    }
    // Uses the same geometry the roll paints with. The area depends on whether the add column is
    // visible and whether any chord exists.
    const auto add = PianoRollGeometry::addButtonArea (roll.getWidth(), roll.getHeight(), roll.isAddColumnVisible(),
                                                       ! chords.empty());
    if (! add.isEmpty())
        targets.add (target ("addColumn", -1, "+", visibleOnScreen (roll, add)));
    return targets;
}

// Reads the row's own tab layout, so the targets match what is painted. p is a tab's place on
// screen, while index is the section it shows.
juce::Array<juce::var> sectionRowTargets (const SectionRowComponent& row)
{
    juce::Array<juce::var> targets;
    const auto layout = row.computeTabLayout();
    const auto height = SectionRowGeometry::tabHeight (row.getHeight());
    for (size_t p = 0; p < layout.visibleTabs.size(); ++p)
    {
        const auto index = layout.visibleTabs[p];
        const auto bounds = SectionRowGeometry::tabBounds (layout, (int) p, height).getSmallestIntegerContainer();
        // A tab whose index lies outside the section list gets empty text rather than reading past
        // the end.
        const auto text = index >= 0 && index < (int) row.sections.size()
                              ? SectionRowGeometry::sectionTabLetter (row.sections[(size_t) index], index)
                              : juce::String();
        targets.add (target ("sectionTab", index, text, visibleOnScreen (row, bounds)));
    }
    // The overflow tab has index -2 and text "+N", where N is the number of hidden sections: with
    // 10 sections and 7 visible tabs it reads "+3".
    if (layout.moreShown)
        targets.add (target ("moreTab", -2, "+" + juce::String ((int) row.sections.size() - (int) layout.visibleTabs.size()),
                             visibleOnScreen (row, SectionRowGeometry::moreTabBounds (layout, height)
                                                       .getSmallestIntegerContainer())));
    // The add tab is reported only while there are fewer sections than maxSections, with index -1
    // like the piano roll's add column.
    if ((int) row.sections.size() < SectionRowGeometry::maxSections)
        targets.add (target ("addTab", -1, "+", visibleOnScreen (row, SectionRowGeometry::addTabBounds (layout, height).getSmallestIntegerContainer())));
    return targets;
}

// Rows and key chips are numbered separately, each from 0, in the order of the panel's stored
// areas. A chip's text joins its mood and key with a space.
juce::Array<juce::var> moodPanelTargets (const MoodGeneratorComponent& panel)
{
    juce::Array<juce::var> targets;
    int index = 0;
    for (const auto& row : panel.moodRowAreas)
        targets.add (target ("moodRow", index++, row.mood, visibleOnScreen (panel, row.area)));
    index = 0;
    for (const auto& chip : panel.keyChipAreas)
        targets.add (target ("keyChip", index++, chip.mood + " " + chip.key, visibleOnScreen (panel, chip.area)));
    return targets;
}

// Painted text that no child component holds is handled first for the two special types. Then the
// common JUCE controls are tried, then the accessibility handler's value and then its title. With
// none of these, the text is empty.
juce::String textOf (juce::Component& c, juce::AccessibilityHandler* handler)
{
    // The support dialog paints its status line; it is the dialog's text here.
    if (auto* support = dynamic_cast<tulvex::SupportDialog*> (&c))
        return support->getStatusText();
    // The help page paints the instance id; it is the page's text here.
    if (auto* page = dynamic_cast<HelpComponent::HelpContentComponent*> (&c))
        return page->mcpInstanceId;
    if (auto* button = dynamic_cast<juce::Button*> (&c))
        return button->getButtonText();
    if (auto* label = dynamic_cast<juce::Label*> (&c))
        return label->getText();
    if (auto* editor = dynamic_cast<juce::TextEditor*> (&c))
        return editor->getText();
    if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
        return box->getText();
    if (auto* slider = dynamic_cast<juce::Slider*> (&c))
        return slider->getTextFromValue (slider->getValue());
    if (handler != nullptr)
    {
        if (auto* value = handler->getValueInterface())
            return value->getCurrentValueAsString();
        return handler->getTitle();
    }
    return {};
}

// Flattens the component trees into one array of nodes, in depth-first pre-order. Each node's "i"
// is its place in the array, and its "parent" is the parent node's "i", or -1 for a window's root.
// This places a parent before every one of its children.
class Describer
{
public:
    explicit Describer (const EditorInspector::Names& n)
        : names (n)
    {}

    // Describes c and, recursively, its children. window is the window's place in the window list;
    // parent is the "i" of the node that holds c, or -1 for a window's root.
    void describe (juce::Component& c, int window, int parent)
    {
        // isShowing is false for a hidden component and for every descendant of a hidden one, so
        // the whole hidden subtree is skipped and gets no index.
        if (! c.isShowing())
            return;

        // The index is read before the add, so it equals the node's place in nodes; children are
        // added afterwards with this index as their parent.
        auto* node = new juce::DynamicObject();
        const int index = nodes.size();
        nodes.add (node);

        auto* handler = c.getAccessibilityHandler();
        node->setProperty ("i", index);
        node->setProperty ("parent", parent);
        node->setProperty ("window", window);
        node->setProperty ("type", typeName (c));
        // Only components that the editor's naming gave a name carry an "id".
        if (const auto found = names.find (&c); found != names.end())
            node->setProperty ("id", found->second);
        if (handler != nullptr)
        {
            node->setProperty ("role", roleName (handler->getRole()));
            node->setProperty ("title", handler->getTitle());
            // "checked" is written only when true, so a script must treat its absence as
            // unchecked.
            if (handler->getCurrentState().isChecked())
                node->setProperty ("checked", true);
        }
        node->setProperty ("text", textOf (c, handler));
        node->setProperty ("bounds", rectangleVar (c.getScreenBounds()));
        node->setProperty ("enabled", c.isEnabled());
        node->setProperty ("alpha", c.getAlpha());
        node->setProperty ("focused", c.hasKeyboardFocus (false));
        // getInterceptsMouseClicks fills both flags, but only whether c itself takes clicks is
        // reported.
        bool clicksSelf = true, clicksChildren = true;
        c.getInterceptsMouseClicks (clicksSelf, clicksChildren);
        node->setProperty ("interceptsClicks", clicksSelf);

        // These per-type fields are added alongside the accessibility data, whatever role the
        // handler reports.
        if (auto* button = dynamic_cast<juce::Button*> (&c))
            node->setProperty ("toggled", button->getToggleState());
        if (auto* editor = dynamic_cast<juce::TextEditor*> (&c))
            node->setProperty ("readOnly", editor->isReadOnly());
        if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
            node->setProperty ("selectedId", box->getSelectedId());
        if (auto* slider = dynamic_cast<juce::Slider*> (&c))
            node->setProperty ("value", slider->getValue());

        juce::Array<juce::var> targets;
        // At most one of the three painted kinds matches. "targets" is written only when at least
        // one target was found.
        if (auto* roll = dynamic_cast<PianoRollComponent*> (&c))
        {
            targets = pianoRollTargets (*roll);
            node->setProperty ("selectedIndex", roll->selectedIndex);
            node->setProperty ("hoveredIndex", roll->hoveredIndex);
            node->setProperty ("editable", roll->isEditable());
        }
        else if (auto* row = dynamic_cast<SectionRowComponent*> (&c))
        {
            targets = sectionRowTargets (*row);
            node->setProperty ("activeIndex", row->activeIndex);
            node->setProperty ("playingIndex", row->playingIndex);
        }
        else if (auto* mood = dynamic_cast<MoodGeneratorComponent*> (&c))
        {
            targets = moodPanelTargets (*mood);
        }
        if (! targets.isEmpty())
            node->setProperty ("targets", targets);

        // Children are described with this node's index as their parent, in the component's child
        // order.
        for (auto* child : c.getChildren())
            describe (*child, window, index);
    }

    // Public so that describeOpenWindows can read the finished list after the walk.
    juce::Array<juce::var> nodes;

private:
    const EditorInspector::Names& names;
};

// Depth-first search of c and every descendant, collecting each MarovaneEditor found, even an
// editor nested inside another.
void findEditors (juce::Component& c, juce::Array<MarovaneEditor*>& editors)
{
    if (auto* editor = dynamic_cast<MarovaneEditor*> (&c))
        editors.add (editor);
    for (auto* child : c.getChildren())
        findEditors (*child, editors);
}
} // namespace

// Makes two passes over the desktop's top-level components. The first gathers names from every
// editor in any window, hidden ones included, so that the focused, modal or hovered component can
// be named even when it lies in another window. The second describes each showing window and its
// tree.
juce::String describeOpenWindows()
{
    auto& desktop = juce::Desktop::getInstance();

    EditorInspector::Names names;
    juce::Array<MarovaneEditor*> editors;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            findEditors (*window, editors);
    for (auto* editor : editors)
        EditorInspector::nameEditor (*editor, names);

    Describer describer (names);
    juce::Array<juce::var> windows;
    // Hidden windows are skipped here, so a window's "index" counts only showing windows and
    // equals its place in the windows array, which the nodes' "window" field refers to.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* window = desktop.getComponent (i);
        if (window == nullptr || ! window->isShowing())
            continue;

        juce::Array<MarovaneEditor*> inside;
        findEditors (*window, inside);

        auto* object = new juce::DynamicObject();
        object->setProperty ("index", windows.size());
        object->setProperty ("type", typeName (*window));
        object->setProperty ("title", window->getName());
        object->setProperty ("bounds", rectangleVar (window->getScreenBounds()));
        object->setProperty ("holdsEditor", ! inside.isEmpty());
        // false asks whether the window is anywhere in the modal stack, not only whether it is the
        // foremost modal component.
        object->setProperty ("modal", window->isCurrentlyModal (false));
        // Focus is reported only for a window that has a native peer.
        if (auto* peer = window->getPeer())
            object->setProperty ("focused", peer->isFocused());
        const int windowIndex = windows.size();
        windows.add (object);
        describer.describe (*window, windowIndex, -1);
    }

    // The mouse as the module has handled it so far: a script that sent a
    // click knows it was handled once the press time moved and no button is
    // down any more.
    auto mouse = desktop.getMainMouseSource();
    auto* pointer = new juce::DynamicObject();
    // The last press time in milliseconds since the epoch, stored as a double for the JSON value.
    pointer->setProperty ("lastDown", (double) mouse.getLastMouseDownTime().toMilliseconds());
    pointer->setProperty ("clicks", mouse.getNumberOfMultipleClicks());
    pointer->setProperty ("buttonsDown", juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown());
    if (auto* under = mouse.getComponentUnderMouse())
    {
        // The component under the mouse is given by its member name when it has one, and otherwise
        // by its type name.
        const auto found = names.find (under);
        pointer->setProperty ("under", found != names.end() ? found->second : typeName (*under));
    }

    // Same naming rule for the focused and modal components; a null component gives an empty var.
    auto nameOf = [&names] (juce::Component* c) -> juce::var {
        if (c == nullptr)
            return {};
        const auto found = names.find (c);
        return found != names.end() ? found->second : typeName (*c);
    };

    auto* result = new juce::DynamicObject();
    result->setProperty ("foreground", juce::Process::isForegroundProcess());
    result->setProperty ("focusedComponent", nameOf (juce::Component::getCurrentlyFocusedComponent()));
    result->setProperty ("modalComponent", nameOf (juce::Component::getCurrentlyModalComponent()));
    result->setProperty ("mouse", pointer);
    result->setProperty ("windows", windows);
    result->setProperty ("components", describer.nodes);
    // The second argument writes the whole JSON on one line.
    return juce::JSON::toString (juce::var (result), true);
}

// C entry point. callFunctionOnMessageThread blocks until the function returns, so text is filled
// in before the copy below. The lambda captures nothing, so it converts to the plain function
// pointer that call needs, and the result comes back through the void* argument.
int marovaneDescribeWindows (char* buffer, int bufferSize)
{
    juce::String text;
    auto* messageManager = juce::MessageManager::getInstance();
    if (messageManager->isThisTheMessageThread())
        text = describeOpenWindows();
    else
        messageManager->callFunctionOnMessageThread ([] (void* out) -> void* {
            *static_cast<juce::String*> (out) = describeOpenWindows();
            return nullptr;
        },
                                                     &text);

    // The length counts UTF-8 bytes. The copy happens only when the buffer can hold the text plus
    // its zero. For example, a 500-byte text with bufferSize 500 copies nothing and returns 500,
    // and the caller tries again with 501.
    const auto* utf8 = text.toRawUTF8();
    const auto length = (int) std::strlen (utf8);
    if (buffer != nullptr && bufferSize > length)
        std::memcpy (buffer, utf8, (size_t) length + 1);
    return length;
}
