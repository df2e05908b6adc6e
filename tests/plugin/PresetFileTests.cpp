/*
 * Tests the user preset files: saving writes a multi-line XML file into a preset folder under
 * Documents, and loading restores the parameters and the preset name. Loading keeps lpOn and the
 * current program number, and it fires no looper trigger. Names that could reach outside the
 * folder or hide in it are refused. Broken, oversized or entity-laden files are refused without
 * changing anything, and non-finite or out-of-range values are replaced or clamped. Each test runs
 * with HOME and the working directory moved into a fresh temporary folder.
 */
#include "PresetTestSupport.h"

using namespace qvtest;

namespace
{
class PresetFile : public ::testing::Test
{
protected:
    // Declared before processor, so HOME already points at the scratch folder when the processor
    // is built. It is also destroyed after the processor.
    TemporaryHome home;
    QuorvaneProcessor processor;
    // Captured when the fixture is built, before SetUp changes the directory, so TearDown can put
    // it back.
    juce::File previousWorkingDirectory = juce::File::getCurrentWorkingDirectory();

    // A name that escapes the folder may land relative to the working directory,
    // so that is moved into the temporary home as well.
    void SetUp() override
    {
        const auto workingDirectory = home.folder.getChildFile ("cwd");
        workingDirectory.createDirectory();
        workingDirectory.setAsCurrentWorkingDirectory();
    }

    void TearDown() override { previousWorkingDirectory.setAsCurrentWorkingDirectory(); }

    // The folder is derived from HOME, so here it always lies inside the temporary home.
    juce::File folder() const { return QuorvaneProcessor::getUserPresetFolder(); }

    // Writes raw text straight into the preset folder, creating the folder if needed, so tests can
    // load files the processor would never save.
    juce::File write (const juce::String& fileName, const juce::String& text)
    {
        folder().createDirectory();
        auto file = folder().getChildFile (fileName);
        EXPECT_TRUE (file.replaceWithText (text, false, false, nullptr));
        return file;
    }

    // Every file under the temporary home, so nothing is written elsewhere unseen.
    juce::StringArray filesUnderHome() const
    {
        juce::StringArray names;
        // Recursive, but skips hidden files.
        for (const auto& entry : juce::RangedDirectoryIterator (home.folder, true, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles))
            names.add (entry.getFile().getRelativePathFrom (home.folder));
        return names;
    }
};

// Twenty thousand nested <a> tags that are never closed, so the text is both very deep and
// unterminated.
const juce::String deepText = [] {
    juce::String text ("<QUORVANE presetName=\"Deep\">");
    for (int i = 0; i < 20000; ++i)
        text << "<a>";
    return text;
}();
} // namespace

TEST_F (PresetFile, FolderLiesInTheDocumentsFolder)
{
    // The preset folder is a fixed Presets subpath of the Documents folder under HOME.
    EXPECT_EQ (folder(), home.folder.getChildFile ("Documents/Harrowend/Quorvane/Presets"));
}

TEST_F (PresetFile, SaveWritesTheMultiLineFormat)
{
    // A plain mix of 0.5 is expected to appear in the file as value="0.5".
    setPlain (processor, "mix", 0.5f);
    ASSERT_TRUE (processor.saveUserPreset ("My Sound"));
    EXPECT_EQ (processor.getCurrentPresetName(), "My Sound");

    const auto file = folder().getChildFile ("My Sound.quorvane");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    // A saved file starts with the XML declaration and a blank line, uses CRLF line endings and
    // indents each PARAM by two spaces.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<QUORVANE presetName=\"My Sound\">\r\n  <PARAM id=\"")) << text.substring (0, 120);
    EXPECT_TRUE (text.endsWith ("\r\n</QUORVANE>\r\n"));
    EXPECT_TRUE (text.contains ("\r\n  <PARAM id=\"mix\" value=\"0.5\"/>\r\n"));

    // The live tree gains no name of its own from a save.
    EXPECT_FALSE (processor.parameters.state.hasProperty ("presetName"));
}

TEST_F (PresetFile, LoadTakesEverythingButLpOnAndFiresNoTrigger)
{
    // Salt 4 makes every parameter differ from its default before saving.
    scrambleAll (processor, 4);
    setPlain (processor, "lpOn", 0);
    // Each switch, the looper buttons included, is turned to the opposite of its scrambled value
    // before saving.
    for (const char* id : { "freeze", "engage", "loopOn", "lpRec", "lpStop", "lpUndo", "lpClear" })
        setPlain (processor, id, plain (processor, id) > 0.5f ? 0.0f : 1.0f);
    const auto saved = allValues (processor);
    ASSERT_TRUE (processor.saveUserPreset ("Keeper"));

    // Program 9 and lpOn set to on must both survive the load.
    processor.setCurrentProgram (9);
    scrambleAll (processor, 8);
    setPlain (processor, "lpOn", 1);
    // One processed block means the engine has already seen the later values before the load.
    processor.setRateAndBufferSizeDetails (48000.0, 64);
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    ASSERT_TRUE (processor.loadPresetFile (folder().getChildFile ("Keeper.quorvane")));
    for (const auto& [id, value] : saved)
        EXPECT_EQ (plain (processor, id), id == "lpOn" ? 1.0f : value) << id;
    EXPECT_EQ (processor.getCurrentPresetName(), "Keeper");
    EXPECT_EQ (processor.getCurrentProgram(), 9);

    buffer.clear();
    // After the load, one block must show no looper trigger firing, even though the loaded looper
    // buttons may differ from their previous values.
    processor.processBlock (buffer, midi);
    const auto& p = processor.getBlockParams();
    EXPECT_EQ (p.lpRecTrigger + p.lpStopTrigger + p.lpUndoTrigger + p.lpClearTrigger, 0);
}

TEST_F (PresetFile, NameWithSlashKeepsItInTheFileButNotTheFileName)
{
    ASSERT_TRUE (processor.saveUserPreset ("Up/Down"));
    // The slash is removed from the file name, so "Up/Down" is saved as "UpDown.quorvane", but the
    // name inside the file keeps it.
    const auto file = folder().getChildFile ("UpDown.quorvane");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.loadFileAsString().contains ("presetName=\"Up/Down\""));

    processor.setCurrentPresetName ("Other");
    ASSERT_TRUE (processor.loadPresetFile (file));
    EXPECT_EQ (processor.getCurrentPresetName(), "Up/Down");
}

TEST_F (PresetFile, MissingNameFallsBackToTheFileNameCutAtTheLastDot)
{
    // With no presetName attribute, the name is the file name with only its last extension
    // removed: "warm.pad.quorvane" becomes "warm.pad".
    const auto file = write ("warm.pad.quorvane", "<QUORVANE><PARAM id=\"mix\" value=\"0.7\"/></QUORVANE>");
    ASSERT_TRUE (processor.loadPresetFile (file));
    EXPECT_EQ (processor.getCurrentPresetName(), "warm.pad");
    EXPECT_FLOAT_EQ (plain (processor, "mix"), 0.7f);
}

TEST_F (PresetFile, LowerCaseRootIsAccepted)
{
    const auto file = write ("lower.quorvane", "<quorvane presetName=\"Low\"><PARAM id=\"tone\" value=\"0.25\"/></quorvane>");
    ASSERT_TRUE (processor.loadPresetFile (file));
    EXPECT_EQ (processor.getCurrentPresetName(), "Low");
    EXPECT_FLOAT_EQ (plain (processor, "tone"), 0.25f);
    // The lower-case root tag is kept in the host state as it was read, not rewritten in upper
    // case.
    EXPECT_TRUE (blobText (stateOf (processor)).contains ("<quorvane presetName="));
}

TEST_F (PresetFile, SavingAnExistingNameReplacesTheFile)
{
    setPlain (processor, "mix", 0.1f);
    ASSERT_TRUE (processor.saveUserPreset ("Same"));
    setPlain (processor, "mix", 0.9f);
    ASSERT_TRUE (processor.saveUserPreset ("Same"));
    setPlain (processor, "mix", 0.5f);

    ASSERT_TRUE (processor.loadPresetFile (folder().getChildFile ("Same.quorvane")));
    EXPECT_FLOAT_EQ (plain (processor, "mix"), 0.9f);
    // Saving under the same name twice leaves a single file holding the second save's values.
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST_F (PresetFile, NamesThatCouldLeaveOrHideInTheFolderAreRefused)
{
    processor.setCurrentPresetName ("Kept");
    // Refused names here include an empty name, names starting with "~" or ".", paths made of
    // separators and "..", and characters that are not valid in file names.
    for (const char* name : { "", "~x", "~", "~/escape", ".hidden", "..", "../up", "/", "\"*?:|" })
    {
        EXPECT_FALSE (processor.saveUserPreset (name)) << name;
        EXPECT_EQ (processor.getCurrentPresetName(), "Kept") << name;
    }
    // HOME and the working directory both lie in the temporary home, so an empty listing means no
    // file was written anywhere.
    EXPECT_TRUE (filesUnderHome().isEmpty()) << filesUnderHome().joinIntoString (", ");
}

TEST_F (PresetFile, MalformedAndHostileFilesAreRefusedAndChangeNothing)
{
    const auto secret = home.folder.getChildFile ("secret.txt");
    secret.replaceWithText ("SECRET", false, false, nullptr);

    // Each entity holds ten of the one before it, so c would expand to 10 × 10 × 10 = 1000
    // characters.
    const juce::String bomb = R"(<?xml version="1.0"?><!DOCTYPE q [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]><QUORVANE presetName="&c;"/>)";
    const juce::String selfReference = R"(<!DOCTYPE q [<!ENTITY e "&e;">]><QUORVANE presetName="&e;"/>)";
    // The DOCTYPE names secret.txt from the temporary home as an external subset.
    const juce::String external = "<!DOCTYPE q SYSTEM \"" + secret.getFullPathName() + "\"><QUORVANE presetName=\"&x;\"><PARAM id=\"mix\" value=\"0\"/></QUORVANE>";
    // 1,100,000 characters in a comment make the file larger than one MiB (1,048,576 bytes).
    const juce::String huge = "<QUORVANE presetName=\"Huge\"><!--" + juce::String::repeatedString ("x", 1100000) + "--></QUORVANE>";

    struct Case
    {
        const char* label;
        juce::File file;
    };
    const Case cases[] {
        { "missing", folder().getChildFile ("absent.quorvane") },
        { "folder", home.folder },
        { "empty", write ("empty.quorvane", "") },
        { "not xml", write ("text.quorvane", "just words") },
        { "unclosed", write ("unclosed.quorvane", "<QUORVANE presetName=\"x\"><PARAM id=\"mix\" value=\"0\"/>") },
        { "other root", write ("other.quorvane", "<OTHER presetName=\"x\"><PARAM id=\"mix\" value=\"0\"/></OTHER>") },
        { "entity bomb", write ("bomb.quorvane", bomb) },
        { "self-referencing entity", write ("self.quorvane", selfReference) },
        { "external entity", write ("external.quorvane", external) },
        { "deep nesting", write ("deep.quorvane", deepText) },
        { "over one MiB", write ("huge.quorvane", huge) },
    };

    // Salt 6, program 3 and the name "Before" form the state that no refused load may change.
    scrambleAll (processor, 6);
    processor.setCurrentProgram (3);
    processor.setCurrentPresetName ("Before");
    const auto before = allValues (processor);

    for (const auto& c : cases)
    {
        // Each case must fail, and the parameter values, the preset name and the program number
        // must all stay as they were.
        EXPECT_FALSE (processor.loadPresetFile (c.file)) << c.label;
        EXPECT_EQ (allValues (processor), before) << c.label;
        EXPECT_EQ (processor.getCurrentPresetName(), "Before") << c.label;
        EXPECT_EQ (processor.getCurrentProgram(), 3) << c.label;
    }
    // The refused loads must also leave the processor able to process audio with finite output.
    expectProcessesCleanly (processor);
}

TEST_F (PresetFile, NonFiniteValuesBecomeDefaults)
{
    // nan, inf and -inf are read as non-finite values, and each one becomes that parameter's
    // default. The finite tone value is kept.
    const auto file = write ("nan.quorvane", "<QUORVANE presetName=\"N\"><PARAM id=\"mix\" value=\"nan\"/><PARAM id=\"width\" value=\"inf\"/>"
                                             "<PARAM id=\"d_mix\" value=\"-inf\"/><PARAM id=\"tone\" value=\"0.5\"/></QUORVANE>");
    setPlain (processor, "mix", 0.9f);
    ASSERT_TRUE (processor.loadPresetFile (file));
    // An exact comparison with the defaults from the layout: mix 0.35, width 0.75 and d_mix 0.
    EXPECT_EQ (plain (processor, "mix"), 0.35f);
    EXPECT_EQ (plain (processor, "width"), 0.75f);
    EXPECT_EQ (plain (processor, "d_mix"), 0.0f);
    EXPECT_FLOAT_EQ (plain (processor, "tone"), 0.5f);
    expectAllFiniteAndInRange (processor);
    expectProcessesCleanly (processor);
}

TEST_F (PresetFile, FuzzedFilesNeverCorruptTheState)
{
    scrambleAll (processor, 1);
    ASSERT_TRUE (processor.saveUserPreset ("Seed"));
    const auto valid = folder().getChildFile ("Seed.quorvane").loadFileAsString();
    const auto target = folder().getChildFile ("Fuzz.quorvane");
    // The alphabet mixes XML punctuation, number characters and letters from the format's own
    // tags, so the mutations often produce text that almost parses.
    const char alphabet[] = "<>/!?&;\"'= -.0123456789eEnaifPARMQUOVNid";
    // A fixed seed makes every round reproducible from its round number.
    juce::Random random (777);

    for (int round = 0; round < 1500; ++round)
    {
        auto text = valid;
        // Each round applies 1 to 5 edits, each one a replacement, an insertion or a cut of the
        // rest of the text at a random position.
        for (int e = 1 + random.nextInt (5); --e >= 0;)
        {
            const int at = random.nextInt (text.length());
            // sizeof minus 1 leaves out the terminating zero of the alphabet.
            const juce::String c = juce::String::charToString ((juce::juce_wchar) (juce::uint8) alphabet[random.nextInt ((int) sizeof (alphabet) - 1)]);
            switch (random.nextInt (3))
            {
                case 0:
                    text = text.substring (0, at) + c + text.substring (at + 1);
                    break;
                case 1:
                    text = text.substring (0, at) + c + text.substring (at);
                    break;
                default:
                    text = text.substring (0, at);
                    break;
            }
        }
        target.replaceWithText (text, false, false, nullptr);
        // The result is ignored: a round passes whether or not the load succeeds, as long as the
        // values stay finite and in range.
        processor.loadPresetFile (target);
        expectAllFiniteAndInRange (processor);
        // A fatal assertion inside the helper only returns from the helper, so the test checks for
        // it here and stops with the round number.
        if (HasFatalFailure())
            FAIL() << "round " << round;
    }
    expectProcessesCleanly (processor);
}

TEST_F (PresetFile, LongDigitRunsAreClampedToTheRange)
{
    const auto file = write ("digits.quorvane", "<QUORVANE presetName=\"D\"><PARAM id=\"mix\" value=\"99989318850\"/>"
                                                "<PARAM id=\"levelBal\" value=\"-99989318850\"/></QUORVANE>");
    ASSERT_TRUE (processor.loadPresetFile (file));
    // Values far outside the range are clamped to its bounds: mix to 1 and levelBal to -1.
    EXPECT_EQ (plain (processor, "mix"), 1.0f);
    EXPECT_EQ (plain (processor, "levelBal"), -1.0f);
}
