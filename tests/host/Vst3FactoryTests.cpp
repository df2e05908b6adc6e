/*
 * Loads the built module's shared library with dlopen, runs its entry function and asks its
 * factory, through the raw VST3 interfaces, what a host's class scan would see. The fixture opens
 * the library and obtains the factory before each test. After each test it releases the factory,
 * calls the exit function and closes the library, so every test starts from a freshly entered
 * module. The tests check the factory's vendor record, the three classes in fixed order with IDs
 * and texts from all three class-info calls, the compatibility class's answer, and the
 * Windows-style entry points.
 */
#include "plugin/vst3/PluginCompatibility.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <string>

// Asks the module's factory directly what a host's class scan sees.
namespace
{
using ModuleEntryFunction = bool (*) (void*);
using ModuleExitFunction = bool (*)();
using GetFactoryFunction = Steinberg::IPluginFactory* (*) ();

class Vst3FactoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The shared object is looked up at the bundle path for 64-bit x86 Linux, so the test
        // expects that architecture's binary to have been built.
        const std::string library = std::string (QUORVANE_VST3_BUNDLE) + "/Contents/x86_64-linux/Quorvane.so";
        // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than in the
        // middle of a test. RTLD_LOCAL keeps the module's symbols out of the global namespace.
        handle = dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (handle, nullptr) << dlerror();

        auto entry = reinterpret_cast<ModuleEntryFunction> (dlsym (handle, "ModuleEntry"));
        ASSERT_NE (entry, nullptr);
        // The entry function receives the library handle and must return true before
        // GetPluginFactory is called.
        ASSERT_TRUE (entry (handle));

        auto getFactory = reinterpret_cast<GetFactoryFunction> (dlsym (handle, "GetPluginFactory"));
        ASSERT_NE (getFactory, nullptr);
        factory = getFactory();
        ASSERT_NE (factory, nullptr);
    }

    // Undoes SetUp in reverse order: the factory reference is dropped before ModuleExit runs and
    // before the library is unmapped, since the factory's code lives in that library. Each step is
    // guarded, so a SetUp that failed partway still cleans up whatever it made.
    void TearDown() override
    {
        if (factory != nullptr)
            factory->release();
        if (handle != nullptr)
        {
            if (auto exit = reinterpret_cast<ModuleExitFunction> (dlsym (handle, "ModuleExit")))
                exit();
            dlclose (handle);
        }
    }

    void* handle = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
};

// Copies the 16 raw bytes of a TUID into a string, so IDs compare with EXPECT_EQ and print on a
// mismatch.
std::string classIdBytes (const Steinberg::TUID id)
{
    return std::string (reinterpret_cast<const char*> (id), 16);
}

// The four words of a class ID in the byte order of a non-COM platform.
std::string expectedClassId (uint32_t first, uint32_t second)
{
    // Each word is split most significant byte first: 0x12345678 gives 12 34 56 78. The first word
    // fills bytes 0 to 3 and the second fills bytes 4 to 7, and the last eight bytes are the same
    // for every class.
    const unsigned char bytes[] { (unsigned char) (first >> 24), (unsigned char) (first >> 16), (unsigned char) (first >> 8), (unsigned char) first,
                                  (unsigned char) (second >> 24), (unsigned char) (second >> 16), (unsigned char) (second >> 8), (unsigned char) second,
                                  'H', 'r', 'w', 'd', 'Q', 'r', 'v', 'n' };
    return std::string (reinterpret_cast<const char*> (bytes), 16);
}

// Keeps only the low byte of each UTF-16 unit, which is enough to compare the ASCII texts expected
// below.
std::string narrow (const Steinberg::char16* text)
{
    std::string result;
    for (; *text != 0; ++text)
        result += static_cast<char> (*text);
    return result;
}

struct ExpectedClass
{
    const char* category;
    uint32_t secondIdWord;
    const char* subCategories;
};

// Listed in factory index order. The classes differ only in category, subcategories and the second
// ID word, and the compatibility class has no subcategories.
constexpr ExpectedClass expectedClasses[] {
    { "Audio Module Class", 0x9182FAEB, "Fx|Delay|Reverb" },
    { "Component Controller Class", 0x1234ABCD, "Fx|Delay|Reverb" },
    { "Plugin Compatibility Class", 0xC0DEF00D, "" },
};

// Collects what an object writes, as a host's memory stream does.
class WrittenText : public Steinberg::IBStream
{
public:
    // Every byte written so far, appended in call order.
    std::string text;

    // Only write is needed. Read, seek and tell answer kNotImplemented, so an object that tried to
    // read back or reposition would see a failure.
    Steinberg::tresult PLUGIN_API read (void*, Steinberg::int32, Steinberg::int32*) override { return Steinberg::kNotImplemented; }
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override
    {
        text.append (static_cast<const char*> (buffer), static_cast<size_t> (numBytes));
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64, Steinberg::int32, Steinberg::int64*) override { return Steinberg::kNotImplemented; }
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64*) override { return Steinberg::kNotImplemented; }
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    // The stream lives on the test's stack, so reference counting does nothing and always reports
    // 1.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};
} // namespace

// The factory must report the vendor with empty URL and email, and kUnicode as its only flag.
TEST_F (Vst3FactoryTest, FactoryInformationNamesTheVendorOnly)
{
    Steinberg::PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Harrowend");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);
}

TEST_F (Vst3FactoryTest, ThreeClassesInOrderWithOneIdentity)
{
    ASSERT_EQ (factory->countClasses(), 3);

    // getClassInfo2 and getClassInfoUnicode belong to IPluginFactory3, so that interface is
    // queried. The reference it adds is released after the loops.
    Steinberg::IPluginFactory3* factory3 = nullptr;
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory3::iid, reinterpret_cast<void**> (&factory3)), Steinberg::kResultOk);

    for (int index = 0; index < 3; ++index)
    {
        SCOPED_TRACE (index);
        const auto& expected = expectedClasses[index];

        Steinberg::PClassInfo info {};
        ASSERT_EQ (factory->getClassInfo (index, &info), Steinberg::kResultOk);
        EXPECT_STREQ (info.category, expected.category);
        EXPECT_STREQ (info.name, "Quorvane");
        EXPECT_EQ (info.cardinality, Steinberg::PClassInfo::kManyInstances);
        // Every class shares the first word 0xABCDEF01 and differs in the second. For example,
        // index 1 expects 0x1234ABCD.
        EXPECT_EQ (classIdBytes (info.cid), expectedClassId (0xABCDEF01, expected.secondIdWord));

        Steinberg::PClassInfo2 info2 {};
        ASSERT_EQ (factory3->getClassInfo2 (index, &info2), Steinberg::kResultOk);
        // The three info calls must agree on the class ID at each index.
        EXPECT_EQ (classIdBytes (info2.cid), classIdBytes (info.cid));
        EXPECT_STREQ (info2.category, expected.category);
        EXPECT_STREQ (info2.subCategories, expected.subCategories);
        EXPECT_STREQ (info2.name, "Quorvane");
        EXPECT_EQ (info2.classFlags, 0u);
        EXPECT_STREQ (info2.vendor, "Harrowend");
        EXPECT_STREQ (info2.version, "1.0.0");
        EXPECT_STREQ (info2.sdkVersion, "VST 3.7.12");

        Steinberg::PClassInfoW infoW {};
        ASSERT_EQ (factory3->getClassInfoUnicode (index, &infoW), Steinberg::kResultOk);
        EXPECT_EQ (classIdBytes (infoW.cid), classIdBytes (info.cid));
        EXPECT_STREQ (infoW.category, expected.category);
        EXPECT_STREQ (infoW.subCategories, expected.subCategories);
        EXPECT_EQ (infoW.cardinality, Steinberg::PClassInfo::kManyInstances);
        EXPECT_EQ (infoW.classFlags, 0u);
        // Names, vendor and versions come as char16 in PClassInfoW and are narrowed first.
        // Category and subcategories stay narrow strings.
        EXPECT_EQ (narrow (infoW.name), "Quorvane");
        EXPECT_EQ (narrow (infoW.vendor), "Harrowend");
        EXPECT_EQ (narrow (infoW.version), "1.0.0");
        EXPECT_EQ (narrow (infoW.sdkVersion), "VST 3.7.12");
    }

    // Indexes just outside the three classes, on both sides, must be refused rather than answered.
    for (const int outside : { -1, 3 })
    {
        Steinberg::PClassInfo2 info2 {};
        EXPECT_EQ (factory3->getClassInfo2 (outside, &info2), Steinberg::kInvalidArgument) << outside;
    }
    factory3->release();
}

TEST_F (Vst3FactoryTest, CompatibilityClassReplacesNothing)
{
    Steinberg::PClassInfo info {};
    ASSERT_EQ (factory->getClassInfo (2, &info), Steinberg::kResultOk);

    void* object = nullptr;
    // Index 2 is the compatibility class, and it is created through its own interface ID rather
    // than an audio one.
    ASSERT_EQ (factory->createInstance (info.cid, qv::vst3::IPluginCompatibility_iid, &object), Steinberg::kResultOk);
    ASSERT_NE (object, nullptr);
    auto* compatibility = static_cast<qv::vst3::IPluginCompatibility*> (object);

    WrittenText json;
    EXPECT_EQ (compatibility->getCompatibilityJSON (&json), Steinberg::kResultOk);
    // An empty JSON array declares no other plug-in that this one replaces.
    EXPECT_EQ (json.text, "[]");
    // A remaining count of 0 shows the test held the only reference, so the object goes away here.
    EXPECT_EQ (compatibility->release(), 0u);

    // It answers no audio interface.
    object = reinterpret_cast<void*> (1);
    // object is preset to a non-null value, so the check below proves the factory clears it when
    // it refuses.
    EXPECT_EQ (factory->createInstance (info.cid, Steinberg::Vst::IComponent::iid, &object), Steinberg::kNoInterface);
    EXPECT_EQ (object, nullptr);
}

TEST_F (Vst3FactoryTest, WindowsStyleEntryPointsAnswerTrue)
{
    // Both names must be exported by the Linux library and return true when called with no
    // arguments.
    for (const char* name : { "InitDll", "ExitDll" })
    {
        auto entry = reinterpret_cast<bool (*)()> (dlsym (handle, name));
        ASSERT_NE (entry, nullptr) << name;
        EXPECT_TRUE (entry()) << name;
    }
}
