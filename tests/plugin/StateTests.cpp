/*
 * Checks how the processor saves and loads its state blob: the byte layout of the header and the
 * XML text, round trips of values and preset name, and how malformed, hostile, fuzzed or unusual
 * blobs are handled. Such blobs must either leave everything untouched or leave every value finite
 * and in range. The StateLoad fixture starts each test from a scrambled processor named "Before"
 * on program 16 and records every value. A load that should change nothing can then be compared as
 * a whole. Helpers such as stateOf, blobText, blobFromText and loadBlob are shared by every test.
 */
#include "PresetTestSupport.h"

#include <functional>
#include <set>

using namespace qvtest;

namespace
{
// A processor moved away from its defaults, so that any change by a load shows.
class StateLoad : public ::testing::Test
{
protected:
    QuorvaneProcessor processor;
    // Plain value of every parameter right after scrambling, keyed by id, as the loop in the
    // missing-child test reads them.
    Values before;

    void SetUp() override
    {
        // Program 16, a scramble with seed 5 and a set name move program, values and name away
        // from a fresh processor's, so a load that touches any of them shows in expectUnchanged.
        processor.setCurrentProgram (16);
        scrambleAll (processor, 5);
        processor.setCurrentPresetName ("Before");
        before = allValues (processor);
    }

    // Compares all three things a load could change: every value, the preset name and the program
    // index.
    void expectUnchanged (const std::string& label)
    {
        EXPECT_EQ (allValues (processor), before) << label;
        EXPECT_EQ (processor.getCurrentPresetName(), "Before") << label;
        EXPECT_EQ (processor.getCurrentProgram(), 16) << label;
    }

    // The state of a fresh processor with the given text changes applied.
    static juce::String defaultStateText()
    {
        QuorvaneProcessor fresh;
        return blobText (stateOf (fresh));
    }
};

// Listener whose value callback runs an arbitrary action, here an audio block, at the moment a
// parameter changes; gesture calls are ignored.
struct ValueRecorder : juce::AudioProcessorParameter::Listener
{
    std::function<void()> onChange;
    void parameterValueChanged (int, float) override { onChange(); }
    void parameterGestureChanged (int, bool) override {}
};

// Builds a root holding levels of nested empty <a> elements; 2 gives
// <QUORVANE><a><a></a></a></QUORVANE>, and the hostile test uses 20000.
juce::String deepNesting (int levels)
{
    juce::String text ("<QUORVANE>");
    for (int i = 0; i < levels; ++i)
        text << "<a>";
    for (int i = 0; i < levels; ++i)
        text << "</a>";
    return text + "</QUORVANE>";
}
} // namespace

TEST (StateBlob, HasTheBinaryXmlLayoutOnOneLine)
{
    QuorvaneProcessor processor;
    // The block starts with 24 old bytes, so the header and size checks below also prove that
    // getStateInformation replaces the contents instead of appending to them.
    juce::MemoryBlock blob ("stale bytes that must go", 24);
    processor.getStateInformation (blob);

    const auto* bytes = static_cast<const unsigned char*> (blob.getData());
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    // Bytes 4 to 7 hold the XML length, little-endian. The blob is 8 header bytes, then the text,
    // then one trailing zero, so a 1009-byte blob must carry 1000.
    const auto length = (juce::uint32) bytes[4] | ((juce::uint32) bytes[5] << 8) | ((juce::uint32) bytes[6] << 16) | ((juce::uint32) bytes[7] << 24);
    EXPECT_EQ (length, blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto text = blobText (blob);
    // The whole XML, declaration included, is one line with a single space after the declaration,
    // as the exact prefix below requires.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (text.startsWith (R"(<?xml version="1.0" encoding="UTF-8"?> <QUORVANE stateVersion="1" presetName="Init">)")) << text.substring (0, 120);
    EXPECT_TRUE (text.endsWith ("</QUORVANE>"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    std::set<juce::String> ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        ids.insert (child->getStringAttribute ("id"));
    }
    // 93 distinct ids, with every parameter table id among them: a repeated PARAM leaves the set
    // short, and a missing one fails the loop below.
    EXPECT_EQ (ids.size(), 93u);
    for (const auto& info : qv::getParameterTable())
        EXPECT_EQ (ids.count (info.id), 1u) << info.id;
}

TEST (StateBlob, RoundTripRestoresAllValuesAndTheName)
{
    QuorvaneProcessor source;
    scrambleAll (source, 11);
    // The ampersand and angle bracket in the name must be escaped on save and come back intact.
    source.setCurrentPresetName ("Late Night & <Co>");
    const auto blob = stateOf (source);

    QuorvaneProcessor target;
    loadBlob (target, blob);
    EXPECT_EQ (allValues (target), allValues (source));
    QuorvaneProcessor fresh;
    // Guards against a load that did nothing: the source was scrambled, so its values differ from
    // a fresh processor's.
    EXPECT_NE (allValues (target), allValues (fresh));
    EXPECT_EQ (target.getCurrentPresetName(), "Late Night & <Co>");
    // Loading a state sets the program index to 0.
    EXPECT_EQ (target.getCurrentProgram(), 0);
}

TEST (StateBlob, LoadedRootPropertiesComeFirstAndNameIsReplacedInPlace)
{
    QuorvaneProcessor processor;
    // The root is renamed in lower case, with its attributes reordered, an unknown one added and
    // stateVersion 7; the load must still accept it and take its presetName.
    auto text = blobText (stateOf (processor)).replace (R"(<QUORVANE stateVersion="1" presetName="Init">)", R"(<quorvane presetName="Old" extra="x" stateVersion="7">)");
    loadBlob (processor, blobFromText (text));
    EXPECT_EQ (processor.getCurrentPresetName(), "Old");

    processor.setCurrentPresetName ("New");
    const auto saved = blobText (stateOf (processor));
    // The next save keeps the loaded root as it was, in its order and with extra="x", but puts the
    // new name in place and writes stateVersion back as 1.
    EXPECT_TRUE (saved.contains (R"(<quorvane presetName="New" extra="x" stateVersion="1">)")) << saved.substring (0, 140);
}

TEST_F (StateLoad, MalformedAndHostileBlobsLeaveEverythingUnchanged)
{
    const auto valid = blobText (stateOf (processor));
    const auto body = valid.fromFirstOccurrenceOf ("?>", false, false);
    // Each entity expands to ten of the one before, so &c; stands for 1000 copies of a
    // ten-character string; expanding it would give a 10000-character name.
    const juce::String bomb = R"(<?xml version="1.0"?><!DOCTYPE q [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]><QUORVANE presetName="&c;"/>)";
    const juce::String selfReference = R"(<!DOCTYPE q [<!ENTITY e "&e;">]><QUORVANE presetName="&e;"><PARAM id="mix" value="0"/></QUORVANE>)";
    const juce::String external = R"(<!DOCTYPE q SYSTEM "/etc/hostname"><QUORVANE presetName="&x;"><PARAM id="mix" value="0"/></QUORVANE>)";
    const juce::String lateDeclaration = R"(<QUORVANE presetName="x"><!ENTITY e "y"><PARAM id="mix" value="0"/></QUORVANE>)";
    // A comment of 1.1 million characters pushes an otherwise valid state past one MiB.
    juce::String huge = valid.replace ("</QUORVANE>", "<!--" + juce::String::repeatedString ("x", 1100000) + "--></QUORVANE>");

    struct Case
    {
        std::string label;
        juce::MemoryBlock blob;
    };
    // Writes the magic and the length as 32-bit ints, then the text and a zero byte, so each
    // header field can be set apart from the text it describes.
    auto withHeader = [] (juce::uint32 magic, juce::int32 length, const juce::String& text) {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt ((int) magic);
        out.writeInt (length);
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
        out.flush();
        return block;
    };
    // The cases cover the binary header (empty, header only, another magic, zero and negative
    // length), broken or foreign XML, entity tricks, depth and size; none may alter values, name
    // or program.
    std::vector<Case> cases {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (withHeader (0x21324356, 0, "").getData(), 8) },
        { "other magic", withHeader (0x21324357, (int) valid.getNumBytesAsUTF8(), valid) },
        { "zero length", withHeader (0x21324356, 0, valid) },
        { "negative length", withHeader (0x21324356, -5, valid) },
        { "not xml", blobFromText ("hello there") },
        { "truncated", blobFromText (valid.substring (0, valid.length() / 2)) },
        { "other root", blobFromText ("<OTHER>" + body.fromFirstOccurrenceOf (">", false, false).replace ("</QUORVANE>", "</OTHER>")) },
        { "entity bomb", blobFromText (bomb) },
        { "self-referencing entity", blobFromText (selfReference) },
        { "external entity", blobFromText (external) },
        { "declaration inside", blobFromText (lateDeclaration) },
        { "deep nesting", blobFromText (deepNesting (20000)) },
        { "over one MiB", blobFromText (huge) },
    };

    for (const auto& c : cases)
    {
        processor.setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        expectUnchanged (c.label);
    }
    // A null pointer with a positive size must be ignored too, and the processor must still render
    // cleanly afterwards.
    processor.setStateInformation (nullptr, 100);
    expectUnchanged ("null data");
    expectProcessesCleanly (processor);
}

TEST_F (StateLoad, CommentsAndShallowNestingStillLoad)
{
    // Puts a comment that itself contains <b> before every PARAM and an unknown nested element at
    // the end. The default state must still load fully over the scrambled one, giving fresh values
    // and the name Init.
    auto text = defaultStateText().replace ("<PARAM", "<!-- a <b> c --><PARAM", false);
    text = text.replace ("</QUORVANE>", "<extra><deeper/></extra></QUORVANE>");
    loadBlob (processor, blobFromText (text));
    QuorvaneProcessor fresh;
    EXPECT_EQ (allValues (processor), allValues (fresh));
    EXPECT_EQ (processor.getCurrentPresetName(), "Init");
}

TEST_F (StateLoad, NonFiniteValuesBecomeDefaults)
{
    // 1e999 overflows to infinity and -1e39 lies beyond the float range, so all five texts are
    // non-finite once read as a float.
    for (const char* bad : { "nan", "inf", "-inf", "1e999", "-1e39" })
    {
        QuorvaneProcessor source;
        setPlain (source, "tone", 0.3f);
        auto text = blobText (stateOf (source));
        for (const char* id : { "mix", "clock", "d_wetTime", "wetLevel" })
        {
            const juce::String from = juce::String (R"(id=")") + id + R"(" value=")";
            // start lands just past value="; if the id were absent, indexOf gives -1 and start
            // becomes from.length() - 1, which the assert below catches.
            const auto start = text.indexOf (from) + from.length();
            ASSERT_GT (start, from.length());
            // Replaces the stored number, up to its closing quote, with the bad text.
            text = text.substring (0, start) + bad + text.substring (text.indexOfChar (start, '"'));
        }
        loadBlob (processor, blobFromText (text));
        // Each damaged value falls back to its parameter's default, while tone, left intact, keeps
        // the 0.3 set on the source.
        EXPECT_EQ (plain (processor, "mix"), 0.35f) << bad;
        EXPECT_EQ (plain (processor, "clock"), 1.0f) << bad;
        EXPECT_EQ (plain (processor, "d_wetTime"), 0.0f) << bad;
        EXPECT_EQ (plain (processor, "wetLevel"), 0.0f) << bad;
        EXPECT_FLOAT_EQ (plain (processor, "tone"), 0.3f) << bad;
        expectAllFiniteAndInRange (processor);
    }
    expectProcessesCleanly (processor);
}

TEST_F (StateLoad, MissingChildKeepsCurrentValueAndMissingValueGivesDefault)
{
    // Five children: mix with a value, tone with none, an unknown id, one without an id, and a
    // lower-case param for width; the root has no presetName.
    const juce::String text = R"(<?xml version="1.0" encoding="UTF-8"?> <QUORVANE>)"
                              R"(<PARAM id="mix" value="0.9"/><PARAM id="tone"/><PARAM id="noSuchThing" value="1"/>)"
                              R"(<PARAM value="0.2"/><param id="width" value="0.1"/></QUORVANE>)";
    loadBlob (processor, blobFromText (text));

    EXPECT_FLOAT_EQ (plain (processor, "mix"), 0.9f);
    // A child without a value gives the default, 1.0 for tone; the missing name gives Init.
    EXPECT_EQ (plain (processor, "tone"), 1.0f);
    EXPECT_EQ (processor.getCurrentPresetName(), "Init");
    // Every parameter that the text leaves out, width included, keeps the value it had before the
    // load.
    for (const auto& [id, value] : before)
        if (id != "mix" && id != "tone")
            EXPECT_EQ (plain (processor, id), value) << id;
}

TEST_F (StateLoad, LengthBeyondTheBytesParsesWhatIsThere)
{
    QuorvaneProcessor source;
    setPlain (source, "mix", 0.8f);
    auto blob = stateOf (source);
    // Overwrites the little-endian length field with 0x7fffffff, far more than the bytes that
    // follow; the load must still read the text that is there.
    static_cast<juce::uint32*> (blob.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x7fffffff);
    loadBlob (processor, blob);
    EXPECT_FLOAT_EQ (plain (processor, "mix"), 0.8f);
    // The source never had a name set, so the load gives Init.
    EXPECT_EQ (processor.getCurrentPresetName(), "Init");
}

TEST_F (StateLoad, FiresNoLooperTriggerEvenForABlockDuringTheLoad)
{
    processor.setRateAndBufferSizeDetails (48000.0, 64);
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    auto runBlock = [&] {
        buffer.clear();
        processor.processBlock (buffer, midi);
    };

    // All four looper buttons are off, and one block runs so that the processor has seen them off
    // before the load.
    for (const char* id : { "lpRec", "lpStop", "lpUndo", "lpClear" })
        setPlain (processor, id, 0);
    runBlock();

    QuorvaneProcessor source;
    // The loaded state turns every button on; neither a block during the load nor the blocks after
    // it may fire a trigger for that.
    for (const char* id : { "lpRec", "lpStop", "lpUndo", "lpClear" })
        setPlain (source, id, 1);
    const auto blob = stateOf (source);

    // An audio block that lands while the tree is being replaced.
    int triggersDuringLoad = 0;
    ValueRecorder recorder;
    // Runs a block from inside the load whenever lpRec changes, and adds up the four trigger flags
    // it produced.
    recorder.onChange = [&] {
        runBlock();
        const auto& p = processor.getBlockParams();
        triggersDuringLoad += p.lpRecTrigger + p.lpStopTrigger + p.lpUndoTrigger + p.lpClearTrigger;
    };
    auto* rec = processor.parameters.getParameter ("lpRec");
    rec->addListener (&recorder);
    loadBlob (processor, blob);
    rec->removeListener (&recorder);

    EXPECT_EQ (plain (processor, "lpRec"), 1.0f);
    EXPECT_EQ (triggersDuringLoad, 0);
    // Two later blocks must stay free of triggers too, so a loaded on value never counts as a
    // press.
    for (int block = 0; block < 2; ++block)
    {
        runBlock();
        const auto& p = processor.getBlockParams();
        EXPECT_EQ (p.lpRecTrigger + p.lpStopTrigger + p.lpUndoTrigger + p.lpClearTrigger, 0);
    }
}

TEST (StateFuzz, MutatedBlobsNeverCorruptTheState)
{
    QuorvaneProcessor processor;
    QuorvaneProcessor source;
    scrambleAll (source, 2);
    const auto valid = stateOf (source);
    // Characters that occur in the XML, used for substitutions and insertions so that many mutants
    // stay close to parseable.
    const char alphabet[] = "<>/!?&;\"'= -.0123456789eEnaifPARMQUOVNid";
    juce::Random random (20240);

    // Each round applies one to six edits: a random byte, an alphabet character, a truncation or
    // an inserted character. The result loads onto whatever the previous round left.
    for (int round = 0; round < 3000; ++round)
    {
        juce::MemoryBlock blob (valid);
        auto* bytes = static_cast<char*> (blob.getData());
        const int edits = 1 + random.nextInt (6);
        for (int e = 0; e < edits; ++e)
        {
            const int at = random.nextInt ((int) blob.getSize());
            switch (random.nextInt (4))
            {
                case 0:
                    bytes[at] = (char) random.nextInt (256);
                    break;
                case 1:
                    bytes[at] = alphabet[random.nextInt ((int) sizeof (alphabet) - 1)];
                    break;
                case 2:
                    // The max keeps at least one byte, so a later edit never calls nextInt with a
                    // zero range.
                    blob.setSize ((size_t) std::max (1, at));
                    break;
                default:
                    blob.insert (alphabet + random.nextInt ((int) sizeof (alphabet) - 1), 1, (size_t) at);
                    break;
            }
            // setSize and insert may move the data, so the pointer is taken again after each edit.
            bytes = static_cast<char*> (blob.getData());
        }
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        expectAllFiniteAndInRange (processor);
        // Stops at the first fatal failure from the helper and names the round, instead of running
        // on with a broken state.
        if (HasFatalFailure())
            FAIL() << "round " << round;
    }
    expectProcessesCleanly (processor);
}

TEST_F (StateLoad, StoredNumbersAreReadWithoutJucesOwnParser)
{
    // Each text is stored for mix. Huge numbers clamp to the ends of mix's range. A leading space,
    // a plus sign, trailing text and an exponent are accepted. Text with no number gives the
    // default 0.35.
    const std::pair<const char*, float> cases[] {
        { "99989318850", 1.0f }, // JUCE's parser overflows an int on these
        { "-99989318850", 0.0f },
        { "123456789012345678901234567890123456789", 1.0f },
        { " 0.25", 0.25f },
        { "+0.75", 0.75f },
        { "0.5 dB", 0.5f },
        { "5e-1", 0.5f },
        { "abc", 0.35f }, // no number: the default
        { "", 0.35f },
        { "-", 0.35f },
    };
    for (const auto& [text, mix] : cases)
    {
        // The lower-case child names a parameter too, and the tree reads its value.
        const auto xml = juce::String (R"(<QUORVANE><PARAM id="mix" value=")") + text + R"("/><param id="wetLevel" value=")" + text + R"("/><PARAM id="wetLevel" value="-99989318850"/></QUORVANE>)";
        loadBlob (processor, blobFromText (xml));
        EXPECT_FLOAT_EQ (plain (processor, "mix"), mix) << text;
        EXPECT_EQ (plain (processor, "wetLevel"), -24.0f) << text;
    }
}

TEST_F (StateLoad, BinaryAttributesAreIgnored)
{
    // JUCE would size a binary property from the number before the dot.
    const juce::String text = R"(<QUORVANE base64:junk="-1.AAAA" presetName="Bin">)"
                              R"(<PARAM id="mix" value="0.6" base64:value="2147483647.AAAA"/></QUORVANE>)";
    // Attributes with the base64: prefix are skipped: mix still reads its plain value and the name
    // loads.
    loadBlob (processor, blobFromText (text));
    EXPECT_FLOAT_EQ (plain (processor, "mix"), 0.6f);
    EXPECT_EQ (processor.getCurrentPresetName(), "Bin");
    // Unlike the unknown extra attribute in the root-properties test, a binary attribute is not
    // carried into the next save.
    EXPECT_FALSE (blobText (stateOf (processor)).contains ("junk"));
}

// A host may leave a switch at any normalised value (0.65 is on); every whole-tree
// replacement must still bring each normalised value back to the stored one.
TEST (StateReplacement, LeavesEveryNormalisedValueAtTheStoredOne)
{
    TemporaryHome home;
    QuorvaneProcessor processor;
    // Program 38 plus a moved d_mix form the stored state, which is kept both as a blob and as a
    // user preset file.
    processor.setCurrentProgram (38);
    setPlain (processor, "d_mix", -0.3f);
    const auto blob = stateOf (processor);
    ASSERT_TRUE (processor.saveUserPreset ("Stored"));
    const auto presetFile = QuorvaneProcessor::getUserPresetFolder().getChildFile ("Stored.quorvane");

    auto normalisedValues = [&] {
        std::map<juce::String, float> values;
        for (const auto& info : qv::getParameterTable())
            values[info.id] = processor.parameters.getParameter (info.id)->getValue();
        return values;
    };
    const auto stored = normalisedValues();
    juce::Random random (14);
    auto scatter = [&] {
        for (const auto& info : qv::getParameterTable())
            processor.parameters.getParameter (info.id)->setValueNotifyingHost (random.nextFloat());
    };

    // Three ways to replace the whole tree: a host blob, a preset file, and undoing a randomize
    // after scattering again.
    const std::pair<const char*, std::function<void()>> loaders[] {
        { "host state", [&] {
             loadBlob (processor, blob);
         } },
        { "preset file", [&] {
             ASSERT_TRUE (processor.loadPresetFile (presetFile));
         } },
        { "undo", [&] {
             loadBlob (processor, blob);
             processor.randomizeParameters();
             scatter();
             processor.undoRandomize();
         } },
    };
    for (const auto& [label, load] : loaders)
    {
        // Every normalised value is scattered first, so a loader that skips a parameter leaves a
        // random value there and fails.
        scatter();
        load();
        const auto values = normalisedValues();
        for (const auto& [id, value] : stored)
        {
            // Apart from the host-state load, lpOn need not return to the stored value, but it
            // must be exactly 0 or 1.
            if (id == "lpOn" && juce::String (label) != "host state")
                EXPECT_TRUE (values.at (id) == 0.0f || values.at (id) == 1.0f) << label; // kept, as a clean switch
            else
                EXPECT_EQ (values.at (id), value) << label << ": " << id;
        }
    }

    // A child without a value gives the default, which is on for "sync".
    processor.parameters.getParameter ("sync")->setValueNotifyingHost (0.65f);
    // The sync child has no value, so sync takes its default; starting from 0.65 shows that the
    // value is written, not left as one that already reads as on.
    loadBlob (processor, blobFromText (R"(<QUORVANE><PARAM id="sync"/></QUORVANE>)"));
    EXPECT_EQ (processor.parameters.getParameter ("sync")->getValue(), 1.0f);
}
