/*
 * Wires the preset and randomiser chips at the top of the face to the processor, and runs the
 * preset menu and the save dialog. Each chip gets its text, state and click closures before
 * placeChip adds it to the face at its layout bounds. The menu is built synchronously, shown
 * asynchronously, and its result is routed to onPresetMenuResult only while the Face still exists.
 * The Face owns the save dialog through saveDialog; each modal pass is checked against the current
 * dialog, and a refused name re-enters the modal state instead of closing the dialog.
 */
#include "editor/Face.h"

#include "editor/HelpKey.h"
#include "editor/InsidePanel.h"
#include "plugin/FactoryPresets.h"
#include "plugin/QuorvaneProcessor.h"

namespace qv::ui
{

namespace
{
void placeChip (juce::Component& parent, Chip& chip, const layout::ChipSpec& spec)
{
    chip.bold = spec.bold;
    setHelpKey (chip, spec.helpKey);
    parent.addAndMakeVisible (chip);
    chip.setBounds (spec.bounds.toRectangle());
}

// The name without its folder and extension; a bare ".quorvane" keeps its dot.
juce::String presetNameFromPath (const juce::String& path)
{
    // lastIndexOfChar returns -1 when the character is absent, so a path with no folder gives s =
    // 0. Only a dot after the last separator counts: "/p/warm.quorvane" gives "warm", while
    // ".quorvane" has s equal to d and stays whole.
    const int s = path.lastIndexOfChar (juce::File::getSeparatorChar()) + 1;
    const int d = path.lastIndexOfChar ('.');
    return s < d ? path.substring (s, d) : path.substring (s);
}
} // namespace

void Face::wirePresetChips()
{
    presetPrevChip.getText = [] {
        return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xb9"));
    }; // ‹
    presetPrevChip.onClick = [this] {
        const int n = processor.getNumPrograms();
        // With no programs nothing is applied, but the name is still repainted. Adding n before
        // the modulo makes program 0 of 10 step back to 9 instead of -1.
        if (n > 0)
            processor.applyFactoryPreset ((processor.getCurrentProgram() + n - 1) % n);
        presetChip.repaint();
    };

    presetChip.getText = [this] {
        // Each time the chip asks for its text, the returned name is also stored in
        // shownPresetName.
        shownPresetName = processor.getCurrentPresetName();
        return shownPresetName;
    };
    presetChip.onClick = [this] {
        showPresetMenu();
    };

    presetNextChip.getText = [] {
        return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xba"));
    }; // ›
    presetNextChip.onClick = [this] {
        const int n = processor.getNumPrograms();
        if (n > 0)
            processor.applyFactoryPreset ((processor.getCurrentProgram() + 1) % n);
        presetChip.repaint();
    };

    presetSaveChip.getText = [] {
        return juce::String ("SAVE");
    };
    presetSaveChip.onClick = [this] {
        showSavePresetDialog();
    };

    placeChip (*this, presetPrevChip, layout::presetPrevChip);
    placeChip (*this, presetChip, layout::presetChip);
    placeChip (*this, presetNextChip, layout::presetNextChip);
    placeChip (*this, presetSaveChip, layout::presetSaveChip);
}

void Face::wireRandomiserChips()
{
    insideChip.getText = [] {
        return juce::String ("INSIDE");
    };
    insideChip.isActive = [this] {
        // The chip is lit only while the panel exists and is showing.
        return insidePanel != nullptr && insidePanel->isVisible();
    };
    insideChip.onClick = [this] {
        insidePanel->setVisible (! insidePanel->isVisible());
        insideChip.repaint();
    };

    randomizeChip.getText = [] {
        return juce::String ("RANDOMIZE");
    };
    randomizeChip.paintIcon = paintDieIcon;
    randomizeChip.onClick = [this] {
        // Randomising can change the preset name, the BACK chip's clickable state and the face's
        // mode labels, so all three are repainted.
        processor.randomizeParameters();
        presetChip.repaint();
        backChip.repaint();
        repaint();
    };

    backChip.getText = [] {
        return juce::String ("BACK");
    };
    // BACK is clickable only while the processor holds a randomise to undo.
    backChip.isClickable = [this] {
        return processor.canUndoRandomize();
    };
    backChip.onClick = [this] {
        processor.undoRandomize();
        presetChip.repaint();
        backChip.repaint();
        repaint();
    };

    placeChip (*this, insideChip, layout::insideChip);
    placeChip (*this, randomizeChip, layout::randomizeChip);
    placeChip (*this, backChip, layout::backChip);
}

juce::PopupMenu Face::buildPresetMenu (juce::Array<juce::File>& files) const
{
    const auto& presets = qv::getFactoryPresets();
    const auto current = processor.getCurrentPresetName();

    juce::StringArray categories;
    for (auto& preset : presets)
        categories.addIfNotAlreadyThere (juce::String::fromUTF8 (preset.category));

    juce::PopupMenu menu;
    for (auto& category : categories)
    {
        juce::PopupMenu sub;
        for (size_t i = 0; i < presets.size(); ++i)
        {
            if (juce::String::fromUTF8 (presets[i].category) != category)
                continue;
            const auto name = juce::String::fromUTF8 (presets[i].name);
            // A factory item's ID is its index plus one, so index 5 becomes ID 6 and 0 is left for
            // a dismissed menu.
            sub.addItem ((int) i + 1, name, true, name == current);
        }
        menu.addSubMenu (category, sub, true);
    }

    files = QuorvaneProcessor::getUserPresetFolder().findChildFiles (juce::File::findFiles, false, "*.quorvane");
    // The files are sorted by full path, ignoring case, and the user item IDs index into this
    // sorted list.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });

    menu.addSeparator();
    juce::PopupMenu user;
    // Item IDs 1000..1999 are the files; more would collide with the commands.
    files.removeRange (1000, files.size());
    for (int j = 0; j < files.size(); ++j)
        user.addItem (1000 + j, presetNameFromPath (files[j].getFullPathName()), true, false);
    if (files.isEmpty())
        user.addItem (-1, "(none yet - use SAVE)", false, false);
    menu.addSubMenu ("Your presets", user, true);
    menu.addItem (2000, "Save current as...", true, false);
    menu.addItem (2001, "Show presets folder", true, false);
    return menu;
}

void Face::showPresetMenu()
{
    juce::Array<juce::File> files;
    auto menu = buildPresetMenu (files);
    juce::Component::SafePointer<Face> safeFace (this);
    // The file list is captured by value, so IDs map onto the same files the menu showed even if
    // the folder changes in the meantime. The safe pointer drops the result once the Face is gone.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetChip), [safeFace, files] (int id) {
        if (safeFace != nullptr)
            safeFace->onPresetMenuResult (id, files);
    });
}

void Face::onPresetMenuResult (int id, const juce::Array<juce::File>& userPresets)
{
    // IDs map back by range: 1..999 are factory presets, 1000..1999 user files, and 2000 and 2001
    // the commands. A dismissed menu's 0 only repaints.
    if (id >= 1 && id <= 999)
        processor.applyFactoryPreset (id - 1);
    else if (id >= 1000 && id <= 1999)
        processor.loadPresetFile (userPresets[id - 1000]);
    else if (id == 2000)
        showSavePresetDialog();
    else if (id == 2001)
    {
        auto folder = QuorvaneProcessor::getUserPresetFolder();
        // The folder is created first, since it may not exist before the first save.
        folder.createDirectory();
        folder.revealToUser();
    }

    presetChip.repaint();
    repaint();
}

void Face::showSavePresetDialog()
{
    // Assigning a new dialog destroys any earlier one, and that dialog's pending callback then
    // fails its identity check.
    saveDialog = std::make_unique<juce::AlertWindow> ("Save preset", "Name for this preset:", juce::MessageBoxIconType::NoIcon);
    saveDialog->addTextEditor ("name", processor.getCurrentPresetName(), {}, false);
    saveDialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    saveDialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The buttons lead the dialog's focus order; the name field goes before them.
    saveDialog->getTextEditor ("name")->setExplicitFocusOrder (1);
    enterSaveDialogModalState();
}

void Face::enterSaveDialogModalState()
{
    // The result may arrive after the editor has closed, or after this dialog
    // was replaced by a newer one: then it concerns nothing that still exists.
    juce::Component::SafePointer<Face> safeFace (this);
    juce::Component::SafePointer<juce::AlertWindow> dialog (saveDialog.get());
    // The final false leaves deletion to saveDialog instead of the modal manager.
    saveDialog->enterModalState (true, juce::ModalCallbackFunction::create ([safeFace, dialog] (int result) {
                                     if (safeFace != nullptr && dialog != nullptr && safeFace->saveDialog.get() == dialog.getComponent())
                                         safeFace->onSavePresetDialogResult (result);
                                 }),
                                 false);

    // Typing replaces the name at once.
    auto* field = saveDialog->getTextEditor ("name");
    field->grabKeyboardFocus();
    field->selectAll();
}

void Face::onSavePresetDialogResult (int result)
{
    if (result == 1 && saveDialog != nullptr)
    {
        const auto name = saveDialog->getTextEditorContents ("name").trim();
        // A name that is empty after trimming falls through and closes the dialog without saving.
        if (name.isNotEmpty())
        {
            auto problem = QuorvaneProcessor::whyPresetNameIsRefused (name);
            // The processor's name check runs first. The file is written only for an accepted
            // name, and a failed write gets its own message.
            if (problem.isEmpty() && ! processor.saveUserPreset (name))
                problem = "The preset file could not be written.";

            // A name that cannot be saved keeps the dialog open, with what
            // was typed, and says why.
            if (problem.isNotEmpty())
            {
                // The reason goes above the original prompt, so the reopened dialog shows both.
                saveDialog->setMessage (problem + "\nName for this preset:");
                enterSaveDialogModalState();
                return;
            }
        }
    }

    // The modal manager calls this after it has let go of the dialog, so it can go now.
    saveDialog.reset();
    presetChip.repaint();
}

} // namespace qv::ui
