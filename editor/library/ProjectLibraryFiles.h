// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// One row of the project library.
struct ProjectEntry
{
    juce::File file;
    juce::String name;
    juce::String description;
};

/** The project library's files: whole projects saved as JSON files of the
    format "tulvex-plugin-project", version 2, in one folder of the user's
    application data. Every function that looks at files takes the folder or
    the file as an argument, so they work on any folder.

    A library file is one line of JSON with these members, in this order:
    "format", "version", "projectId" (a lower-case dashed UUID that survives
    overwrites), "plugin" ("Marovane"), "name", "description", "savedAt" (ISO
    8601 local time) and "project" (the portable project, untouched).

    Files come from anywhere (other instances, other programs, the user's text
    editor), so every read is bounded: a file larger than maxFileBytes is
    neither listed nor read.
*/
namespace ProjectLibrary
{
constexpr const char* formatName = "tulvex-plugin-project";
constexpr int formatVersion = 2;
constexpr const char* pluginName = "Marovane";
constexpr std::size_t maxFileBytes = 4 * 1024 * 1024;
}

/** The user's projects folder: application data, "TULVEX/Marovane/projects". */
juce::File getProjectsFolder();

/** Makes a projects folder with its missing parents, for its owner alone
    (also when it was there already): true when it is a folder now. */
bool makeProjectsFolder (const juce::File& folder);

/** The "*.json" files directly inside the folder (no subfolders, no hidden
    files, none larger than the size bound), in natural order of their names
    without extension. Empty when the folder is not a directory. */
std::vector<juce::File> listProjectFiles (const juce::File& folder);

/** One entry per file, in natural order of the stored names. */
std::vector<ProjectEntry> buildProjectEntries (const std::vector<juce::File>& files);

/** The stored "name", trimmed, of a file whose JSON is an object with a name
    that is not empty; otherwise the file name without extension. */
juce::String readProjectName (const juce::File& file);

/** The stored "description", trimmed; empty when the file is no JSON object. */
juce::String readProjectDescription (const juce::File& file);

/** The trimmed "projectId" of a library file of this format, version and
    plug-in whose id is valid; empty in every other case. */
juce::String readProjectId (const juce::File& file);

/** True for 32 hexadecimal digits of either case in dashed 8-4-4-4-12
    groups, after trimming, and nothing else. */
bool isValidProjectId (const juce::String& text);

/** Lower-case hexadecimal SHA-256 of the file's bytes; empty when there is no
    such file, or when it is no regular file, cannot be read or is larger than
    maxFileBytes (a save then finds it changed outside). */
juce::String hashProjectFile (const juce::File& file);

/** Lower-case hexadecimal SHA-256 of bytes. */
juce::String hashProjectBytes (const juce::MemoryBlock& bytes);

/** The library file's object, stamped with the current time. */
juce::var makeProjectFile (const juce::String& projectId, const juce::String& name, const juce::String& description,
                           const juce::var& project);

/** Whether parsed JSON is a library file this plug-in can load (format,
    integer version 2, plug-in, valid id, a name, a description string, a
    time stamp and a project object). Extra keys are ignored. */
bool validateProjectFile (const juce::var& json);

/** Natural order ignoring case: runs of decimal digits compare by their
    value ("Take 9" before "Take 10"), other characters as upper case.
    Negative, zero or positive like a comparison. */
int compareNaturally (const juce::String& a, const juce::String& b);

/** The file a project name is saved to in the folder: the trimmed name made
    legal as a file name (quotes, number and at signs, commas, semicolons,
    colons, angle brackets, asterisks, carets, bars, question marks and
    slashes removed, at most 128 characters), whatever follows its last dot
    replaced by ".json". The name is only text here, never a path: the result
    lies directly inside the folder, or is an empty File when nothing usable
    is left (empty, only dots, starting with "~", or a device name that
    Windows reserves). */
juce::File projectFileForName (const juce::File& folder, const juce::String& name);

/** Reads a library file whole, within the size bound. False for a missing,
    unreadable, oversized or empty file. */
bool readProjectFileBytes (const juce::File& file, juce::MemoryBlock& bytes);

/** Parses library file bytes (bounded, strict UTF-8); a void var when they
    are no JSON. */
juce::var parseProjectFileBytes (const juce::MemoryBlock& bytes);

/** Writes the object as one line of UTF-8 JSON over the target, through a
    temporary file beside it, so that a reader never sees half a file. A
    target that is a link to a project kept elsewhere is written where the
    link leads (see tulvex::LinkedFile) and stays a link; a replaced file
    keeps its permissions. False when nothing was written, also for a file
    the user made read-only (isProjectReadOnly). */
bool writeProjectFile (const juce::File& target, const juce::var& projectFile);

/** Whether the file, or the file a link in its place leads to, is one the
    user made read-only: a save leaves it as it is. */
bool isProjectReadOnly (const juce::File& file);
