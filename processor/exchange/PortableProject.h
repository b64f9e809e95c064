// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/records/PersistentState.h"
#include "processor/exchange/PortableValidation.h"

namespace marovane
{

// The whole project in the portable JSON form: the selection and every
// section.
//
// { "activeSectionIndex": 0, "sections": [ <portable section>, ... ] }

// The project object of a state. Never fails.
juce::var exportPortableProject (const PersistentState& state);

// Checks a project for import: its structure (validatePortableProject) and
// every section's progression, read with the section defaults and compiled
// with the given default duration; values taken as they are keep only the
// form checks. Changes nothing.
juce::Result validatePortableProjectForImport (const juce::var& project, const juce::String& defaultDuration,
                                              const TakenAsItIs& takenAsItIs = {});

// The values that one of these sections has, as the export writes them: what
// a state already holds. A project from outside may carry them back unjudged
// (a tool that sets back what it read, or changes one thing of many), while
// every value it brings of its own is held to the rules.
TakenAsItIs valuesHeldIn (const SectionMode::SectionList& sections);

// The check of a project the plug-in wrote itself (a project library file,
// a support snapshot, the project it held before an outside tool changed
// it): the form the export writes, every value taken as it is, so that
// whatever the plug-in held can be stored and taken back.
juce::Result validateOwnPortableProject (const juce::var& project);

// Where an imported section takes what the portable form does not carry: the
// bass motion, the base octave behind the layer octaves, the tempo text behind
// its number, and the like (keepWhatThePortableFormLeavesOut).
enum class PortableImport
{
    // A change of the project the state holds (an outside tool's edit, its
    // undo, its rollback): each section keeps them, and its identity, from
    // the section it replaces (pairWithHeldSections: of the same name, the
    // same-named in their order where names repeat, a renamed one at its
    // place); a section that replaces none (added by the tool) starts from
    // the defaults. A project exported and imported back changes nothing.
    overHeldSections,
    // Another project (a library file): every section starts from the
    // defaults, so what the file does not keep is the same for every load.
    fromDefaults
};

// What a change of the project over the held sections replaced, kept so
// that the project it replaced can be set back as the instance held it (an
// MCP undo or rollback): the portable form does not carry everything a
// section holds.
struct ReplacedSections
{
    juce::var project;                // the project as it was exported before the change
    SectionMode::SectionList before;  // the sections held then, each with its identity
    SectionMode::SectionList after;   // the sections the change left
};

// Makes a project the state's: the section list (names trimmed), the
// selection, and the selected section as the edited state. Every other field
// of the state stays. The project is checked with validateOwnPortableProject
// only, so that the plug-in's own projects always come back: a project from
// outside is checked with validatePortableProjectForImport first. On failure
// the state is left alone.
//
// Over the held sections, a project that is the one a change replaced
// (`settingBack`, whose project it is) gets the sections back that were held
// then, field by field: each comes back as it was, unless it is still there
// and was changed since that change (then it keeps what it holds now, as any
// import does); a section that is gone comes back as it was.
juce::Result importPortableProject (const juce::var& project, PersistentState& state, PortableImport how,
                                    const ReplacedSections* settingBack = nullptr);

} // namespace marovane
