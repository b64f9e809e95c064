// SPDX-License-Identifier: GPL-3.0-or-later
// Every section of an instance's list is someone for as long as the instance
// lives: moves, renames and edits keep it, an outside tool's change keeps it
// for each section it pairs with one held, and a restored state brings new
// sections. What names a section by its identity finds it wherever it
// stands, or learns that it is gone, and then changes nothing.
#include "ProcessorFixture.h"

using namespace marovane;
using SectionMode::SectionId;
using SectionMode::SectionList;

using SectionIdentity = ProcessorFixture;

namespace
{
std::vector<SectionId> idsOf (const SectionList& list)
{
    std::vector<SectionId> ids;
    for (const auto& s : list)
        ids.push_back (s.id);
    return ids;
}

bool allDistinctAndValid (const std::vector<SectionId>& ids)
{
    for (size_t i = 0; i < ids.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (! ids[i].isValid() || ids[i] == ids[j])
                return false;
    return ! ids.empty() && ids.front().isValid();
}
} // namespace

TEST_F (SectionIdentity, MovesRenamesEditsAndStoredCopiesOfTheListKeepIt)
{
    processor->setSectionsAndSelect ({ section ("A", "C"), section ("B", "F"), section ("C", "G") }, 0);
    const auto ids = idsOf (processor->getSections());
    ASSERT_TRUE (allDistinctAndValid (ids));

    // The list as read and stored again (the window's own writes), a move, a
    // rename, an edit of the chords and of a switch.
    processor->setSections (processor->getSections(), true);
    processor->changeSections ([] (SectionList& list, int&) { std::swap (list[0], list[2]); });
    processor->editSection (ids[2], [] (SectionMode::SectionData& s) { s.name = "Outro"; });
    processor->editSection (ids[1], [] (SectionMode::SectionData& s) { s.progression = "Dm G"; });
    processor->setArrangeBassAddFifth (true);

    EXPECT_EQ (idsOf (processor->getSections()), (std::vector<SectionId> { ids[2], ids[1], ids[0] }));

    // A copy stored beside its original is another section; one from nowhere
    // (an added section) gets one too. Identities are never given twice.
    processor->changeSections ([] (SectionList& list, int&) {
        list.push_back (list[1]);
        list.push_back (section ("D"));
    });
    const auto after = idsOf (processor->getSections());
    ASSERT_EQ (after.size(), 5u);
    EXPECT_EQ (after[1], ids[1]);
    EXPECT_TRUE (allDistinctAndValid (after));
    for (const auto id : ids)
        EXPECT_NE (after[3], id);
}

TEST_F (SectionIdentity, IsNeitherSavedNorPartOfWhatASectionHolds)
{
    processor->setSectionsAndSelect ({ section ("Verse", "Am F"), section ("Chorus", "C G") }, 1);
    const auto before = processor->getSections();
    const auto saved = chunk();

    // A host restore is another state: every section is new, even the same ones.
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    const auto restored = processor->getSections();
    EXPECT_PRED_FORMAT2 (sameContent, restored, before) << "sections compare by what they hold";
    for (const auto& s : restored)
    {
        EXPECT_TRUE (s.id.isValid());
        EXPECT_EQ (SectionMode::indexOfSection (before, s.id), -1);
    }

    // The chunk is the same bytes whatever the identities are.
    EXPECT_EQ (chunk(), saved);
}

TEST_F (SectionIdentity, AnOutsideChangeKeepsItForEverySectionItPairsWithOneHeld)
{
    processor->setSectionsAndSelect ({ section ("Verse", "Am F"), section ("Chorus", "C G"), section ("Bridge", "Dm E") }, 1);
    const auto held = processor->getSections();

    // A tool inserts a section at the front, then renames the last one.
    auto project = processor->exportPortableProject();
    auto* sections = project.getProperty ("sections", {}).getArray();
    auto intro = sections->getReference (0).clone();
    intro.getDynamicObject()->setProperty ("name", "Intro");
    sections->insert (0, intro);
    project.getDynamicObject()->setProperty ("activeSectionIndex", 2);
    ASSERT_TRUE (processor->importPortableProject (project).wasOk());

    project = processor->exportPortableProject();
    project.getProperty ("sections", {}).getArray()->getReference (3).getDynamicObject()->setProperty ("name", "Middle");
    ASSERT_TRUE (processor->importPortableProject (project).wasOk());

    const auto now = processor->getSections();
    ASSERT_EQ (now.size(), 4u);
    EXPECT_EQ (now[1].id, held[0].id);
    EXPECT_EQ (now[2].id, held[1].id);
    EXPECT_EQ (now[3].id, held[2].id) << "a renamed section is the one at its place";
    EXPECT_EQ (now[3].name, "Middle");
    EXPECT_TRUE (allDistinctAndValid (idsOf (now)));
    EXPECT_EQ (SectionMode::indexOfSection (held, now[0].id), -1) << "the inserted section is new";

    // A library file is another project: every section is new.
    ASSERT_TRUE (processor->importPortableProject (processor->exportPortableProject(), PortableImport::fromDefaults).wasOk());
    for (const auto& s : processor->getSections())
        EXPECT_EQ (SectionMode::indexOfSection (now, s.id), -1);
}

TEST_F (SectionIdentity, ChangesByIdentityFindTheSectionWhereverItIsOrChangeNothing)
{
    processor->setSectionsAndSelect ({ section ("A", "C"), section ("B", "F"), section ("C", "G") }, 0);
    const auto b = processor->getSections()[1].id;

    // Moved to the front, B is still found.
    processor->changeSections ([] (SectionList& list, int& selected) {
        std::rotate (list.begin(), list.begin() + 1, list.end());
        selected = 2;
    });
    EXPECT_TRUE (processor->editSection (b, [] (SectionMode::SectionData& s) { s.progression = "Dm"; }));
    EXPECT_EQ (processor->getSections()[0].progression, "Dm");
    EXPECT_EQ (processor->getSection (b)->name, "B");
    EXPECT_TRUE (processor->selectSection (b));
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 0);
    EXPECT_EQ (processor->getProgression(), "Dm") << "the selected section is the edited state";

    int placeSeen = -1;
    EXPECT_TRUE (processor->changeSectionsAt (b, [&] (SectionList& list, int& selected, int place) {
        placeSeen = place;
        list.erase (list.begin() + place);
        selected = 0;
    }));
    EXPECT_EQ (placeSeen, 0);

    // Gone: nothing changes, the selection, the state and the host's
    // "Section" parameter included, and each says so.
    ASSERT_TRUE (waitForCompile());
    const auto state = processor->getStateCopy();
    const auto changes = processor->getStateChangeCount();
    const auto version = processor->getGenerationVersion();
    const auto parameterValue = processor->getSectionParameter()->getValue();
    bool ran = false;

    EXPECT_FALSE (processor->getSection (b).has_value());
    EXPECT_FALSE (processor->editSection (b, [&] (SectionMode::SectionData&) { ran = true; }));
    EXPECT_FALSE (processor->selectSection (b));
    EXPECT_FALSE (processor->changeSectionsAt (b, [&] (SectionList&, int&, int) { ran = true; }));
    EXPECT_FALSE (processor->editSection (SectionId {}, [&] (SectionMode::SectionData&) { ran = true; }));

    EXPECT_FALSE (ran);
    EXPECT_EQ (processor->getStateChangeCount(), changes);
    EXPECT_EQ (processor->getGenerationVersion(), version);
    EXPECT_EQ (processor->getSectionParameter()->getValue(), parameterValue);
    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), state.sections);
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), state.selectedSectionViewIndex);
}
