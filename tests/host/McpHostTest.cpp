// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostFixture.h"
#include "tests/support/McpToolRequests.h"
#include "tests/support/ProjectEdits.h"

using namespace marovane::host;

namespace
{
// The plug-in loaded from its bundle, with no window, and an outside tool
// that talks to it through its MCP bridge folder (in the test's own HOME),
// as an MCP server would.
struct HostedMcp : HostedInOwnHome
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::File instance;
    McpToolRequests tool { [] (const std::function<bool()>& done) { return waitFor (done); } };

    void TearDown() override
    {
        plugin.reset();
        HostedInOwnHome::TearDown();
    }

    // The plug-in on the project, once its bridge has published its presence.
    void loadProject (const char* project)
    {
        plugin = load();
        instance = juce::File();
        ASSERT_NE (plugin, nullptr);
        setPluginChunk (*plugin, chunkFromXml (juce::File (MAROVANE_SOURCE_DIR).getChildFile (project).loadFileAsString()));

        const auto root = home.getChildFile (".config/TULVEX/MCP/bridge/v1/instances");
        ASSERT_TRUE (waitFor ([&] {
            for (const auto& folder : root.findChildFiles (juce::File::findDirectories, false))
                if (folder.getChildFile ("presence.json").existsAsFile())
                    instance = folder;
            return instance.exists();
        }));
    }

    juce::var ask (const juce::String& operation, const McpFields& fields = {}) { return tool.ask (instance, operation, fields); }
    juce::var change (const juce::String& operation, const juce::var& previous, const McpFields& fields = {})
    {
        return tool.change (instance, operation, previous, fields);
    }

    static const juce::XmlElement* sectionChain (const juce::XmlElement& state)
    {
        const auto* persistent = state.getChildByName ("PersistentState");
        const auto* sections = persistent != nullptr ? persistent->getChildByName ("Sections") : nullptr;
        return sections != nullptr ? sections->getFirstChildElement() : nullptr;
    }
};
} // namespace

// The host chooses Bridge through "Section" with the window closed: the tool
// reads Bridge as the active section, and its change of the Outro's chords
// keeps Bridge chosen. Before, get_json answered A ("activeSectionIndex" 0),
// and the change selected A again and pushed "Section" back to it.
TEST_F (HostedMcp, TheBridgeSeesTheHostsSectionChoiceAndAToolsChangeKeepsIt)
{
    loadProject ("tests/host/projects/chorus-chosen-by-host.xml");
    auto* section = findParameter (*plugin, "Section");
    ASSERT_TRUE (setParameter (*section, "Bridge"));

    const auto got = ask ("get_json");
    ASSERT_EQ (got["ok"], juce::var (true)) << got["errorMessage"].toString();
    EXPECT_EQ ((int) got["project"]["activeSectionIndex"], 2);

    auto project = got["project"].clone();
    project["sections"][3].getDynamicObject()->setProperty ("progression", "Dm E7");
    change ("set_json", got, { { "project", project } });
    EXPECT_EQ (section->getCurrentValueAsText(), "Bridge");

    const auto saved = stateXml (*plugin);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getChildByName ("PersistentState")->getIntAttribute ("selectedSectionViewIndex"), 2);
    EXPECT_EQ (saved->getChildByName ("PersistentState")->getStringAttribute ("progression"), "Am Em");
    EXPECT_EQ (sectionChain (*saved)->getChildElement (3)->getStringAttribute ("progression"), "Dm E7");
}

// A tool deletes sections (and renames one), then undoes its change: every
// section comes back as the instance held it, with what the portable JSON
// does not carry. Before, Bridge came back with bass motion Balanced (was
// Strict), base octave 3 (was 5), bass octave 0 (was -2) and tempo "60 BPM"
// (was "60-66 BPM"); Intro and Break the same way.
TEST_F (HostedMcp, AnUndoBringsDeletedAndRenamedSectionsBackAsTheyWere)
{
    struct Case
    {
        juce::StringArray deleted;
        bool renameBreak;
    };
    const Case cases[] = { { { "Bridge" }, false }, { { "Intro", "Bridge" }, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.deleted.joinIntoString (", ") + (c.renameBreak ? ", Break renamed" : ""));
        loadProject ("tests/host/projects/six.xml");
        const auto before = stateXml (*plugin);
        ASSERT_NE (before, nullptr);

        const auto got = ask ("get_json");
        const auto project = editedProject (got["project"], c.deleted, c.renameBreak ? "Break" : "", "Pause", 1);
        const auto changed = change ("set_json", got, { { "project", project } });
        change ("undo", changed);

        const auto after = stateXml (*plugin);
        ASSERT_NE (after, nullptr);
        const auto* was = sectionChain (*before);
        const auto* is = sectionChain (*after);
        ASSERT_EQ (is->getNumChildElements(), 6);
        for (int i = 0; i < 6; ++i)
            EXPECT_TRUE (is->getChildElement (i)->isEquivalentTo (was->getChildElement (i), false))
                << is->getChildElement (i)->toString() << "\nwas\n" << was->getChildElement (i)->toString();
        EXPECT_EQ (after->getChildByName ("PersistentState")->getIntAttribute ("selectedSectionViewIndex"), 2);
        plugin.reset();
    }
}
