// Talks to the built module through the VST3 interface headers alone, as a host's
// scanner does before any framework code is involved.

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/iplugincompatibility.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
    using ClassId = std::array<unsigned char, 16>;

    /** The 16 bytes of a class identifier, laid out by the platform's rule. */
    ClassId classIdFromWords (uint32 w1, uint32 w2, uint32 w3, uint32 w4)
    {
        // TUID is a plain char array, which can be neither returned nor compared by value, so its
        // bytes are copied into a std::array. On Linux the word 0xABCDEF01 becomes the bytes AB CD
        // EF 01.
        const TUID tuid = INLINE_UID (w1, w2, w3, w4);
        ClassId bytes;
        std::memcpy (bytes.data(), tuid, 16);
        return bytes;
    }

    ClassId toClassId (const TUID tuid)
    {
        ClassId bytes;
        // As a parameter the array has decayed to a pointer, so the length has to be written out;
        // sizeof (tuid) would give the size of a pointer.
        std::memcpy (bytes.data(), tuid, 16);
        return bytes;
    }

    std::u16string toU16 (const char16* text)
    {
        // Reads up to the first zero unit, so the field must be terminated. The result compares by
        // value with a u"" literal, which EXPECT_STREQ cannot do for 16-bit text.
        return std::u16string (reinterpret_cast<const char16_t*> (text));
    }

    /** A growable in-memory stream for the compatibility query. */
    class MemoryStream final : public IBStream
    {
    public:
        tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
        {
            // Answers for these two interfaces only. No reference is counted on success, because
            // the stream's lifetime does not depend on its count.
            if (std::memcmp (iid, FUnknown_iid, 16) == 0 || std::memcmp (iid, IBStream_iid, 16) == 0)
            {
                *obj = this;
                return kResultOk;
            }

            *obj = nullptr;
            return kNoInterface;
        }

        // The stream lives on the test's stack, so the count is a constant and release() never
        // deletes anything.
        uint32 PLUGIN_API addRef() override  { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
        {
            // A read near the end is cut short: with 2 bytes held and the position at 1, a request
            // for 10 copies 1. The result is still kResultOk, so a caller learns of the short read
            // from numBytesRead alone.
            const auto n = std::min<int64> (numBytes, (int64) data.size() - position);
            std::memcpy (buffer, data.data() + position, (size_t) n);
            position += n;

            if (numBytesRead != nullptr)
                *numBytesRead = (int32) n;

            return kResultOk;
        }

        tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
        {
            // Grows only when the write ends beyond the data held. With 2 bytes held and the
            // position at 1, writing 3 bytes resizes to 4, while writing 1 byte overwrites in
            // place and keeps the size.
            if (data.size() < (size_t) (position + numBytes))
                data.resize ((size_t) (position + numBytes));

            std::memcpy (data.data() + position, buffer, (size_t) numBytes);
            position += numBytes;

            if (numBytesWritten != nullptr)
                *numBytesWritten = numBytes;

            return kResultOk;
        }

        tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
        {
            // Any mode other than "set" and "current" counts from the end, and pos may be
            // negative: -1 from the end of a 2-byte stream gives position 1.
            const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) data.size();
            position = base + pos;

            if (result != nullptr)
                *result = position;

            return kResultOk;
        }

        tresult PLUGIN_API tell (int64* pos) override
        {
            *pos = position;
            return kResultOk;
        }

        // Returns everything written whatever the position is, so no seek back to the start is
        // needed first.
        std::string text() const { return { data.begin(), data.end() }; }

    private:
        std::vector<char> data;
        // One position serves both reading and writing, so a read straight after a write starts
        // where the write ended.
        int64 position = 0;
    };

    /** The module opened and entered the way Linux hosts do it. */
    class OpenModule : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // RTLD_NOW resolves every function at once, so a missing symbol fails here with a
            // message from dlerror() and not later in the middle of a test. RTLD_LOCAL keeps the
            // module's symbols from satisfying lookups by libraries loaded afterwards.
            handle = dlopen (TUVREN_MODULE_BINARY, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE (handle, nullptr) << dlerror();

            using EntryFn = bool (*) (void*);
            using FactoryFn = IPluginFactory* (*)();
            auto entry = reinterpret_cast<EntryFn> (dlsym (handle, "ModuleEntry"));
            auto getFactory = reinterpret_cast<FactoryFn> (dlsym (handle, "GetPluginFactory"));
            // A failed ASSERT leaves SetUp early. GoogleTest then skips the test body but still
            // runs TearDown.
            ASSERT_NE (entry, nullptr);
            ASSERT_NE (getFactory, nullptr);
            // The module has to be entered before its factory is asked for; it receives the handle
            // from dlopen.
            ASSERT_TRUE (entry (handle));

            factory = getFactory();
            ASSERT_NE (factory, nullptr);
        }

        void TearDown() override
        {
            // The order is the reverse of SetUp: the factory's code lies in the module, so it is
            // released before ModuleExit, and the module is unloaded last.
            if (factory != nullptr)
                factory->release();

            if (handle != nullptr)
            {
                if (auto exitFn = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                    EXPECT_TRUE (exitFn());

                dlclose (handle);
            }
        }

        // Both start as null so that TearDown can tell how far SetUp came.
        void* handle = nullptr;
        IPluginFactory* factory = nullptr;
    };
}

TEST_F (OpenModule, FactoryInformationNamesTheMakerOnly)
{
    PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Studio Quarn");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, 16);
}

TEST_F (OpenModule, ClassListWithItsIdentifiers)
{
    // The rows stand in the factory's own order, since row i is compared with class i below. The
    // three identifiers differ only in their second word.
    struct Row { const char* category; const char* subCategories; ClassId cid; };
    const Row rows[] = {
        { "Audio Module Class",         "Fx", classIdFromWords (0xABCDEF01, 0x9182FAEB, 0x5871726E, 0x5476726E) },
        { "Component Controller Class", "Fx", classIdFromWords (0xABCDEF01, 0x1234ABCD, 0x5871726E, 0x5476726E) },
        { "Plugin Compatibility Class", "",   classIdFromWords (0xABCDEF01, 0xC0DEF00D, 0x5871726E, 0x5476726E) },
    };

#if ! SMTG_OS_WINDOWS
    // Outside Windows the words are laid out most significant byte first.
    const ClassId audioModuleBytes { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB,
                                     0x58, 0x71, 0x72, 0x6E, 0x54, 0x76, 0x72, 0x6E };
    // The rows come from the SDK's macro, so one of them is compared with bytes written out by
    // hand to pin the byte order independently.
    EXPECT_EQ (rows[0].cid, audioModuleBytes);
#endif

    // This stops the test on any other count, because the loop below relies on exactly three
    // classes.
    ASSERT_EQ (factory->countClasses(), 3);

    FUnknown* unknown = factory;
    IPluginFactory3* factory3 = nullptr;
    // A successful query hands over a reference of its own, which is given back after the loop.
    ASSERT_EQ (unknown->queryInterface (IPluginFactory3_iid, reinterpret_cast<void**> (&factory3)), kResultOk);

    for (int32 i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        const auto& row = rows[i];

        PClassInfo info {};
        ASSERT_EQ (factory->getClassInfo (i, &info), kResultOk);
        EXPECT_EQ (toClassId (info.cid), row.cid);
        EXPECT_STREQ (info.category, row.category);
        EXPECT_STREQ (info.name, "XR Tuvren");
        EXPECT_EQ (info.cardinality, 0x7FFFFFFF);

        // The same class is described by three generations of the record, and a host may read any
        // of them, so the fields they share must agree.
        PClassInfo2 info2 {};
        ASSERT_EQ (factory3->getClassInfo2 (i, &info2), kResultOk);
        EXPECT_EQ (toClassId (info2.cid), row.cid);
        EXPECT_STREQ (info2.subCategories, row.subCategories);
        EXPECT_STREQ (info2.vendor, "Studio Quarn");
        EXPECT_STREQ (info2.version, "1.0.1");
        EXPECT_STREQ (info2.sdkVersion, "VST 3.7.12");
        EXPECT_EQ (info2.classFlags, 0u);

        PClassInfoW infoW {};
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &infoW), kResultOk);
        EXPECT_EQ (toClassId (infoW.cid), row.cid);
        EXPECT_EQ (toU16 (infoW.name), u"XR Tuvren");
        EXPECT_EQ (toU16 (infoW.vendor), u"Studio Quarn");
        EXPECT_EQ (toU16 (infoW.version), u"1.0.1");
        EXPECT_EQ (toU16 (infoW.sdkVersion), u"VST 3.7.12");
    }

    factory3->release();
}

TEST_F (OpenModule, CompatibilityClassDeclaresNoReplacedPlugins)
{
    const auto cid = classIdFromWords (0xABCDEF01, 0xC0DEF00D, 0x5871726E, 0x5476726E);
    IPluginCompatibility* compatibility = nullptr;
    // FIDString is a character pointer, but here it carries 16 raw bytes without a terminator.
    ASSERT_EQ (factory->createInstance (reinterpret_cast<FIDString> (cid.data()), IPluginCompatibility_iid,
                                        reinterpret_cast<void**> (&compatibility)), kResultOk);
    ASSERT_NE (compatibility, nullptr);

    MemoryStream stream;
    EXPECT_EQ (compatibility->getCompatibilityJSON (&stream), kResultOk);
    EXPECT_EQ (stream.text(), "[]");
    compatibility->release();
}

TEST_F (OpenModule, UnknownClassIdentifiersAreRefused)
{
    const auto unknownCids = { classIdFromWords (0xABCDEF01, 0x9182FAEB, 0x5871726E, 0x5476726F),
                               classIdFromWords (0, 0, 0, 0) };

    for (const auto& cid : unknownCids)
    {
        // Starts as a non-null marker that is never dereferenced, so the null check below proves
        // that the factory cleared the pointer itself.
        void* object = reinterpret_cast<void*> (0x1);
        EXPECT_NE (factory->createInstance (reinterpret_cast<FIDString> (cid.data()), FUnknown_iid, &object), kResultOk);
        EXPECT_EQ (object, nullptr);
    }
}
