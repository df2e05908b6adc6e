/*
 * Checks the preset menu that Face::buildPresetMenu builds and the results that onPresetMenuResult
 * handles. Each menu is flattened with MenuItemIterator into plain Item records, so tests can
 * compare text, ids, flags and submenus. buildPresetMenu fills the array it is given with the user
 * preset files. onPresetMenuResult takes a chosen id together with that same array, so both calls
 * must share one array. Each test owns a TemporaryHome, and the first test expects to find no user
 * presets under it.
 */
#include "editor/Face.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PresetTestSupport.h"
#include "plugin/QuorvaneProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Copies the fields the tests check from each menu item, so the results outlive the iterator that
// produced them.
struct Item
{
    juce::String text;
    int id;
    bool enabled, ticked, isSubMenu, isSeparator;
};

juce::Array<Item> itemsOf (const juce::PopupMenu& menu)
{
    juce::Array<Item> items;
    // The iterator walks only this menu's own items, not its submenus, so nested entries need a
    // separate call on the submenu.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& i = it.getItem();
        items.add ({ i.text, i.itemID, i.isEnabled, i.isTicked, i.subMenu != nullptr, i.isSeparator });
    }
    return items;
}

// Returns the submenu of the first item whose text matches exactly; gives nullptr when nothing
// matches or when the matching item has no submenu.
const juce::PopupMenu* subMenuNamed (const juce::PopupMenu& menu, const juce::String& name)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == name)
            return it.getItem().subMenu.get();
    return nullptr;
}

// Members are built in declaration order, so the temporary home exists before the processor and
// the face are constructed.
class PresetMenu : public ::testing::Test
{
protected:
    qvtest::TemporaryHome home;
    QuorvaneProcessor processor;
    qv::ui::Face face { processor };
};

TEST_F (PresetMenu, WithoutPresetFilesYourPresetsHoldsOnlyTheDisabledPlaceholder)
{
    juce::Array<juce::File> files;
    const auto menu = face.buildPresetMenu (files);
    EXPECT_TRUE (files.isEmpty());

    const auto top = itemsOf (menu);
    // The user section is expected at the end of the menu: a separator, the Your presets submenu,
    // then the items with ids 2000 and 2001.
    ASSERT_GE (top.size(), 4);
    EXPECT_EQ (top[top.size() - 1].text, "Show presets folder");
    EXPECT_EQ (top[top.size() - 1].id, 2001);
    EXPECT_EQ (top[top.size() - 2].text, "Save current as...");
    EXPECT_EQ (top[top.size() - 2].id, 2000);
    EXPECT_EQ (top[top.size() - 3].text, "Your presets");
    EXPECT_TRUE (top[top.size() - 4].isSeparator);

    const auto* user = subMenuNamed (menu, "Your presets");
    ASSERT_NE (user, nullptr);
    const auto items = itemsOf (*user);
    ASSERT_EQ (items.size(), 1);
    EXPECT_EQ (items[0].text, "(none yet - use SAVE)");
    // The placeholder is disabled so it cannot be chosen as if it were a preset.
    EXPECT_FALSE (items[0].enabled);
}

TEST_F (PresetMenu, FactoryPresetsSitInCategorySubMenusWithTheCurrentOneTicked)
{
    const auto& presets = qv::getFactoryPresets();
    // Menu ids are one more than a factory preset's index, as the lookup at preset.id - 1 shows,
    // so this preset should appear as id 4.
    processor.applyFactoryPreset (3);
    const auto current = juce::String::fromUTF8 (presets[3].name);

    juce::Array<juce::File> files;
    const auto menu = face.buildPresetMenu (files);
    int itemsSeen = 0, ticked = 0;
    juce::StringArray categories;
    for (auto& item : itemsOf (menu))
    {
        // Skips plain items and the user submenu, leaving only the factory category submenus.
        if (! item.isSubMenu || item.text == "Your presets")
            continue;
        categories.add (item.text);
        for (auto& preset : itemsOf (*subMenuNamed (menu, item.text)))
        {
            ++itemsSeen;
            const auto& factory = presets[(size_t) (preset.id - 1)];
            EXPECT_EQ (preset.text, juce::String::fromUTF8 (factory.name));
            EXPECT_EQ (item.text, juce::String::fromUTF8 (factory.category));
            // Ticks are matched by name, so presets sharing the current name would all be ticked,
            // which is why the count below is at least one rather than exactly one.
            EXPECT_EQ (preset.ticked, preset.text == current);
            ticked += preset.ticked ? 1 : 0;
        }
    }
    EXPECT_EQ (itemsSeen, (int) presets.size());
    EXPECT_GE (ticked, 1);
    EXPECT_EQ (categories[0], juce::String::fromUTF8 (presets[0].category)); // in order of first appearance
}

TEST_F (PresetMenu, UserPresetsAreSortedWithoutCaseAndNamedWithoutTheirExtension)
{
    auto folder = QuorvaneProcessor::getUserPresetFolder();
    ASSERT_TRUE (folder.createDirectory());
    // Only files carrying the preset extension in the folder itself should be listed; the text
    // file and the file in the subfolder must not be.
    for (auto* name : { "beta.quorvane", "Alpha.quorvane", "gamma.quorvane", "My.Dub.quorvane", ".quorvane", "notes.txt" })
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("<QUORVANE/>"));
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("sub").getChildFile ("hidden.quorvane").replaceWithText ("<QUORVANE/>"));

    juce::Array<juce::File> files;
    const auto menu = face.buildPresetMenu (files);
    const auto* user = subMenuNamed (menu, "Your presets");
    ASSERT_NE (user, nullptr);
    const auto items = itemsOf (*user);
    // Sorting ignores case, so Alpha comes before beta; only the last extension is removed, so
    // My.Dub keeps its inner dot, and a name made only of the extension is shown whole.
    const char* const expected[] = { ".quorvane", "Alpha", "beta", "gamma", "My.Dub" };
    ASSERT_EQ (items.size(), 5);
    ASSERT_EQ (files.size(), 5);
    for (int j = 0; j < 5; ++j)
    {
        EXPECT_EQ (items[j].text, expected[j]);
        // User items are numbered from 1000 in sorted order, and files[j] holds the file for id
        // 1000 + j.
        EXPECT_EQ (items[j].id, 1000 + j);
        EXPECT_TRUE (items[j].enabled);
        EXPECT_FALSE (items[j].ticked);
    }

    // A file deleted after the menu was built loads nothing and changes nothing.
    const auto nameBefore = processor.getCurrentPresetName();
    // Deletes the Alpha file, which id 1001 refers to.
    ASSERT_TRUE (files[1].deleteFile());
    face.onPresetMenuResult (1001, files);
    EXPECT_EQ (processor.getCurrentPresetName(), nameBefore);

    // Dismissing the menu applies nothing.
    const int programBefore = processor.getCurrentProgram();
    // Id 0 is what a dismissed menu returns.
    face.onPresetMenuResult (0, files);
    EXPECT_EQ (processor.getCurrentProgram(), programBefore);
    // Id 5 is a factory item, so the current program becomes 4, one less than its id.
    face.onPresetMenuResult (5, files);
    EXPECT_EQ (processor.getCurrentProgram(), 4);
}
} // namespace
