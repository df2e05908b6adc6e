#include <pluginterfaces/base/ipluginbase.h>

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
        const std::string library = std::string (QUORVANE_VST3_BUNDLE) + "/Contents/x86_64-linux/Quorvane.so";
        handle = dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (handle, nullptr) << dlerror();

        auto entry = reinterpret_cast<ModuleEntryFunction> (dlsym (handle, "ModuleEntry"));
        ASSERT_NE (entry, nullptr);
        ASSERT_TRUE (entry (handle));

        auto getFactory = reinterpret_cast<GetFactoryFunction> (dlsym (handle, "GetPluginFactory"));
        ASSERT_NE (getFactory, nullptr);
        factory = getFactory();
        ASSERT_NE (factory, nullptr);
    }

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

std::string classIdBytes (const Steinberg::TUID id)
{
    return std::string (reinterpret_cast<const char*> (id), 16);
}

// The four words of a class ID in the byte order of a non-COM platform.
std::string expectedClassId (uint32_t first, uint32_t second)
{
    const unsigned char bytes[] { (unsigned char) (first >> 24), (unsigned char) (first >> 16), (unsigned char) (first >> 8), (unsigned char) first,
                                  (unsigned char) (second >> 24), (unsigned char) (second >> 16), (unsigned char) (second >> 8), (unsigned char) second,
                                  'H', 'r', 'w', 'd', 'Q', 'r', 'v', 'n' };
    return std::string (reinterpret_cast<const char*> (bytes), 16);
}
} // namespace

TEST_F (Vst3FactoryTest, VendorAndClassesFollowFromTheCodes)
{
    Steinberg::PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Harrowend");

    ASSERT_EQ (factory->countClasses(), 2);

    Steinberg::PClassInfo component {};
    ASSERT_EQ (factory->getClassInfo (0, &component), Steinberg::kResultOk);
    EXPECT_STREQ (component.name, "Quorvane");
    EXPECT_STREQ (component.category, "Audio Module Class");
    EXPECT_EQ (classIdBytes (component.cid), expectedClassId (0xABCDEF01, 0x9182FAEB));

    Steinberg::PClassInfo controller {};
    ASSERT_EQ (factory->getClassInfo (1, &controller), Steinberg::kResultOk);
    EXPECT_STREQ (controller.category, "Component Controller Class");
    EXPECT_EQ (classIdBytes (controller.cid), expectedClassId (0xABCDEF01, 0x1234ABCD));

    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)), Steinberg::kResultOk);
    Steinberg::PClassInfo2 details {};
    ASSERT_EQ (factory2->getClassInfo2 (0, &details), Steinberg::kResultOk);
    EXPECT_STREQ (details.subCategories, "Fx|Delay|Reverb");
    EXPECT_STREQ (details.vendor, "Harrowend");
    EXPECT_STREQ (details.version, "1.0.0");
    factory2->release();
}
