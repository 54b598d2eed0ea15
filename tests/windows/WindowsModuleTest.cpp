// The Windows module as a Windows host meets it: loaded from its bundle through the SDK's
// hosting classes, its image inspected, its factory, parameters, sound, saved state and
// editor checked. Runs under Wine on the build machine.

#include "RealtimeCounter.h"
#include "ModuleImage.h"
#include "RawHost.h"
#include "GoldenImpulse.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <public.sdk/source/vst/hosting/module.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace tuvren::raw;
using namespace tuvren::windows;
using namespace Steinberg;

namespace
{
    constexpr double sampleRate = 44100.0;

    /** The loaded module (the raw host keeps it loaded for the whole process). */
    HMODULE loadedModule()
    {
        // The handle lookup below finds only modules already in the process, so an instance is
        // made first. The lookup takes no reference of its own and gives null on failure, which
        // callers assert against.
        PluginInstance keepLoaded (defaultModulePath());
        return GetModuleHandleW (L"XR Tuvren.vst3");
    }

    // Gives the title a type that compares directly with the u"" literals in the tests. It reads
    // up to the terminating zero, so the text must have one.
    std::u16string toU16 (const Vst::TChar* text) { return reinterpret_cast<const char16_t*> (text); }

    //==============================================================================
    /** The processor's block for the given parameter values, as the plug-in writes it. */
    std::vector<uint8_t> stateBlock (const std::string& xml)
    {
        // The layout is 4 bytes of marker, 4 bytes of length, the text, then one zero byte. The
        // length counts the text alone: 229 characters give a length of 229 and a block of 8 + 229
        // + 1 = 238 bytes.
        std::vector<uint8_t> block (8);
        const uint32_t magic = 0x21324356, length = (uint32_t) xml.size();
        // Copied in the machine's own byte order, which on Windows is lowest byte first.
        std::memcpy (block.data(), &magic, 4);
        std::memcpy (block.data() + 4, &length, 4);
        block.insert (block.end(), xml.begin(), xml.end());
        block.push_back (0);
        return block;
    }

    /** The plug-in's saved text for these values, attributes and parameters in its order. */
    std::string stateText (int editorWidth, int editorHeight, const char* amount, const char* bypass,
                           const char* output, const char* tone)
    {
        // The result is compared byte for byte with what the plug-in saves, so the space after the
        // XML declaration, the order of the elements and the number format all matter. Values are
        // passed as text so that "-18.0" keeps its exact spelling.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters editorWidth=\"" + std::to_string (editorWidth)
             + "\" editorHeight=\"" + std::to_string (editorHeight) + "\">"
             + "<PARAM id=\"amount\" value=\"" + amount + "\"/><PARAM id=\"bypass\" value=\"" + bypass + "\"/>"
             + "<PARAM id=\"output\" value=\"" + output + "\"/><PARAM id=\"tone\" value=\"" + tone + "\"/></Parameters>";
    }

    // The state of an instance nobody has touched: a 220 by 580 editor and the parameters at their
    // defaults.
    const std::string defaultStateText = stateText (220, 580, "-18.0", "1.0", "0.0", "9.0");

    //==============================================================================
    /** The screen's pixels in an area, as 0xAARRGGBB with full alpha, row by row. */
    struct ScreenImage
    {
        int width = 0, height = 0;
        std::vector<uint32_t> pixels;

        // The top byte is forced to full because a screen copy does not define it; without that,
        // comparisons with 0xFF colours could fail. There is no range check, so x and y must lie
        // inside the image.
        uint32_t at (int x, int y) const { return pixels[(size_t) (y * width + x)] | 0xff000000u; }

        void writeBmp (const std::string& path) const
        {
            BITMAPFILEHEADER file {};
            BITMAPINFOHEADER info {};
            info.biSize = sizeof (info);
            info.biWidth = width;
            // A negative height marks the rows as running from top to bottom, the order in which
            // pixels holds them.
            info.biHeight = -height;
            info.biPlanes = 1;
            info.biBitCount = 32;
            info.biCompression = BI_RGB;
            // At 32 bits a pixel, rows need no padding, so the vector can be written in one piece.
            // A 286 by 754 image takes 286 * 754 * 4 = 862576 bytes.
            const auto dataSize = (DWORD) (pixels.size() * 4);
            file.bfType = 0x4d42;
            // The pixels follow directly after both headers, 14 + 40 = 54 bytes into the file.
            file.bfOffBits = sizeof (file) + sizeof (info);
            file.bfSize = file.bfOffBits + dataSize;

            std::ofstream out (path, std::ios::binary);
            out.write (reinterpret_cast<const char*> (&file), sizeof (file));
            out.write (reinterpret_cast<const char*> (&info), sizeof (info));
            out.write (reinterpret_cast<const char*> (pixels.data()), dataSize);
        }
    };

    ScreenImage captureScreen (int width, int height)
    {
        // Copies the area starting at the screen's top-left corner. Its coordinates match the
        // editor's only while the host's window sits in that corner with nothing in front of it.
        ScreenImage image { width, height, std::vector<uint32_t> ((size_t) (width * height)) };
        auto* screen = GetDC (nullptr);
        auto* memory = CreateCompatibleDC (screen);
        auto* bitmap = CreateCompatibleBitmap (screen, width, height);
        auto* previous = SelectObject (memory, bitmap);
        BitBlt (memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
        // GetDIBits requires that the bitmap is not selected into a device context, so the old one
        // goes back in first. This also frees the bitmap to be deleted below.
        SelectObject (memory, previous);

        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof (info.bmiHeader);
        info.bmiHeader.biWidth = width;
        // Asks for the top row first, so that at() can index with y * width + x. A positive height
        // would turn the picture upside down.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        GetDIBits (memory, bitmap, 0, (UINT) height, image.pixels.data(), &info, DIB_RGB_COLORS);

        // The bitmap and the memory context were created here and are deleted, while the screen's
        // context was only borrowed and is released.
        DeleteObject (bitmap);
        DeleteDC (memory);
        ReleaseDC (nullptr, screen);
        return image;
    }
}

//==============================================================================
TEST (WindowsModule, ImageExportsTheEntryPointsOnlyAndNeedsNoOtherLibrary)
{
    auto* module = loadedModule();
    ASSERT_NE (module, nullptr);

    auto exports = readExports (module);
    // Sorted because the order of the export table is of no interest. The expected list must
    // therefore stay in alphabetical order.
    std::sort (exports.names.begin(), exports.names.end());
    EXPECT_EQ (exports.moduleName, "XR Tuvren.vst3");
    EXPECT_EQ (exports.names, (std::vector<std::string> { "ExitDll", "GetPluginFactory", "InitDll" }));
    EXPECT_TRUE (isStripped (module));

    // Everything it imports is part of Windows: the C++ runtime, the thread library and the
    // image codecs are inside the module.
    for (auto library : importedLibraries (module))
    {
        // Library names can come in any mix of case, so a lowered copy is searched. The cast to
        // unsigned char is needed because tolower is undefined for negative values other than EOF.
        std::transform (library.begin(), library.end(), library.begin(), [] (char c) { return (char) std::tolower ((unsigned char) c); });

        // Looks for a part of the name, so a versioned file such as libstdc++-6.dll is caught as
        // well.
        for (const auto* bundled : { "libstdc++", "libgcc", "libwinpthread", "zlib", "libpng", "libjpeg" })
            EXPECT_EQ (library.find (bundled), std::string::npos) << library;
    }
}

TEST (WindowsModule, VersionResourceAndManifest)
{
    auto* module = loadedModule();
    ASSERT_NE (module, nullptr);

    wchar_t path[MAX_PATH] {};
    // The version functions below take a file path, not a module handle, so the module's own path
    // is fetched first.
    ASSERT_GT (GetModuleFileNameW (module, path, MAX_PATH), 0u);

    DWORD ignored = 0;
    // A size of 0 means the file has no version resource that can be read.
    const auto size = GetFileVersionInfoSizeW (path, &ignored);
    ASSERT_GT (size, 0u);
    std::vector<char> data (size);
    ASSERT_TRUE (GetFileVersionInfoW (path, 0, size, data.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    // VerQueryValueW hands out pointers into data rather than copies. That buffer must stay alive
    // and unchanged while fixed, translation and value are in use.
    ASSERT_TRUE (VerQueryValueW (data.data(), L"\\", reinterpret_cast<void**> (&fixed), &fixedSize));
    // Each half packs two 16-bit numbers, the higher one first: 0x00010000 is 1.0 here and 1.0
    // again in the next field, together 1.0.1.0.
    EXPECT_EQ (fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ (fixed->dwFileVersionLS, 0x00010000u);
    // The numeric product version is expected to be zero although the ProductVersion string
    // checked below is 1.0.1. The two are stored separately.
    EXPECT_EQ (fixed->dwProductVersionMS, 0u);
    EXPECT_EQ (fixed->dwProductVersionLS, 0u);
    EXPECT_EQ (fixed->dwFileFlagsMask, 0u);
    EXPECT_EQ (fixed->dwFileFlags, 0u);
    EXPECT_EQ (fixed->dwFileOS, 0u);
    EXPECT_EQ (fixed->dwFileType, 0u);
    EXPECT_EQ (fixed->dwFileSubtype, 0u);

    struct Translation { WORD language, codePage; };
    Translation* translation = nullptr;
    UINT translationSize = 0;
    ASSERT_TRUE (VerQueryValueW (data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**> (&translation), &translationSize));
    // Exactly one language and code page pair, 4 bytes. A second translation would make this
    // larger.
    ASSERT_EQ (translationSize, sizeof (Translation));
    EXPECT_EQ (translation->language, 0x0409);
    EXPECT_EQ (translation->codePage, 0x04E4);

    const std::pair<const wchar_t*, const wchar_t*> strings[] = {
        { L"CompanyName", L"Studio Quarn" }, { L"FileDescription", L"XR Tuvren" }, { L"FileVersion", L"1.0.1" },
        { L"ProductName", L"XR Tuvren" },    { L"ProductVersion", L"1.0.1" },
    };

    for (const auto& [field, expected] : strings)
    {
        wchar_t* value = nullptr;
        UINT length = 0;
        // The key is the pair checked above written as eight hex digits, 0409 followed by 04E4. If
        // the translation changes, this path has to change with it.
        const auto query = std::wstring (L"\\StringFileInfo\\040904E4\\") + field;
        ASSERT_TRUE (VerQueryValueW (data.data(), query.c_str(), reinterpret_cast<void**> (&value), &length));
        EXPECT_EQ (std::wstring (value), expected);
    }

    // A module's manifest is resource 2 of type RT_MANIFEST.
    auto* resource = FindResourceW (module, MAKEINTRESOURCEW (2), MAKEINTRESOURCEW (24));
    ASSERT_NE (resource, nullptr);
    // The pointer leads into the loaded image, so there is nothing to free. The text has no
    // promised terminating zero, which is why its size is passed on the next line.
    const auto* text = static_cast<const char*> (LockResource (LoadResource (module, resource)));
    const std::string manifest (text, SizeofResource (module, resource));
    // A plain text search, so the order of the attributes and the spacing between them count, not
    // just their values.
    EXPECT_NE (manifest.find ("level=\"asInvoker\" uiAccess=\"false\""), std::string::npos) << manifest;
    EXPECT_NE (manifest.find ("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos) << manifest;
}

TEST (WindowsModule, FactoryClassIdentifiersInComByteOrder)
{
    // Loads through the SDK's own class instead of PluginInstance, since only the factory is
    // needed. On failure the result is null and error says why.
    std::string error;
    auto module = VST3::Hosting::Module::create (defaultModulePath(), error);
    ASSERT_NE (module, nullptr) << error;

    // On Windows the first word is a little-endian 32-bit value and the next two are 16-bit
    // values, as in a COM GUID.
    struct Row { const char* category; const char* name; std::array<uint8_t, 16> cid; };
    // In the order in which the factory lists its classes. The three identifiers differ only in
    // their second group of four bytes.
    const Row rows[] = {
        { "Audio Module Class",         "XR Tuvren", { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA, 0x58, 0x71, 0x72, 0x6E, 0x54, 0x76, 0x72, 0x6E } },
        { "Component Controller Class", "XR Tuvren", { 0x01, 0xEF, 0xCD, 0xAB, 0x34, 0x12, 0xCD, 0xAB, 0x58, 0x71, 0x72, 0x6E, 0x54, 0x76, 0x72, 0x6E } },
        { "Plugin Compatibility Class", "XR Tuvren", { 0x01, 0xEF, 0xCD, 0xAB, 0xDE, 0xC0, 0x0D, 0xF0, 0x58, 0x71, 0x72, 0x6E, 0x54, 0x76, 0x72, 0x6E } },
    };

    // A bare pointer that takes no reference. It stays usable because module lives until the end
    // of the test.
    auto* factory = module->getFactory().get().get();
    ASSERT_NE (factory, nullptr);
    // Checked with ASSERT because the loop below indexes exactly three rows.
    ASSERT_EQ (factory->countClasses(), 3);

    PFactoryInfo factoryInfo {};
    ASSERT_EQ (factory->getFactoryInfo (&factoryInfo), kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "Studio Quarn");

    for (int32 i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        PClassInfo info {};
        ASSERT_EQ (factory->getClassInfo (i, &info), kResultOk);
        std::array<uint8_t, 16> cid {};
        // The SDK declares the identifier as plain characters, so the bytes are copied into an
        // unsigned array to compare with the table.
        std::memcpy (cid.data(), info.cid, 16);
        EXPECT_EQ (cid, rows[i].cid);
        EXPECT_STREQ (info.category, rows[i].category);
        EXPECT_STREQ (info.name, rows[i].name);
    }
}

TEST (WindowsModule, ParametersAsTheHostListsThem)
{
    PluginInstance plugin (defaultModulePath());
    auto& controller = plugin.controller();

    struct Row { Vst::ParamID id; const char16_t* title; int32 stepCount; double defaultValue; bool isBypass; };
    // Rows follow the controller's index order, and defaults are normalised to 0..1. A tone of 9.0
    // in the saved text appears as 9 / 11, about 0.818, and an amount of -18.0 as 0.1. Two
    // parameters share the title Bypass: the plug-in's own, which starts at 1, and the host's,
    // which starts at 0 and alone carries the bypass flag.
    const Row rows[] = {
        { ParamIds::tone,       u"Tone",   0, 9.0 / 11.0, false },
        { ParamIds::amount,     u"Amount", 0, 0.1,        false },
        { ParamIds::output,     u"Output", 0, 0.5,        false },
        { ParamIds::bypass,     u"Bypass", 1, 1.0,        false },
        { ParamIds::hostBypass, u"Bypass", 1, 0.0,        true },
    };

    ASSERT_EQ (controller.getParameterCount(), 5);

    for (int32 i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (i);
        const auto& row = rows[i];
        Vst::ParameterInfo info {};
        ASSERT_EQ (controller.getParameterInfo (i, info), kResultOk);
        EXPECT_EQ (info.id, row.id);
        EXPECT_EQ (toU16 (info.title), row.title);
        EXPECT_EQ (info.stepCount, row.stepCount);
        EXPECT_NEAR (info.defaultNormalizedValue, row.defaultValue, 1.0e-6);
        // A new instance must also stand at its defaults, not merely report them.
        EXPECT_NEAR (controller.getParamNormalized (row.id), row.defaultValue, 1.0e-6);
        EXPECT_TRUE ((info.flags & Vst::ParameterInfo::kCanAutomate) != 0);
        // Compares the flag in both directions, so a second parameter marked as bypass fails just
        // as a missing mark does.
        EXPECT_EQ ((info.flags & Vst::ParameterInfo::kIsBypass) != 0, row.isBypass);
    }
}

TEST (WindowsModule, ImpulseGivesTheGoldenSamples)
{
    PluginInstance plugin (defaultModulePath());
    plugin.start (sampleRate, 512);

    AudioBuses buses (2, 2, 64);
    // Puts a single full-scale sample on the left input, while both outputs are checked below,
    // each with its own tolerance per sample.
    buses.inputs[0][0] = 1.0f;
    ASSERT_EQ (plugin.process (buses, 64), kResultTrue);

    // Only 64 samples are processed, so numSamples must not exceed 64.
    for (int i = 0; i < GoldenImpulse::numSamples; ++i)
    {
        SCOPED_TRACE (i);
        const auto& expected = GoldenImpulse::samples[i];
        EXPECT_NEAR (buses.outputs[0][(size_t) i], expected.left, expected.leftTolerance);
        EXPECT_NEAR (buses.outputs[1][(size_t) i], expected.right, expected.rightTolerance);
        // For comparison with the Linux build, bit for bit.
        std::printf ("impulse sample %d: %.9g %.9g\n", i, (double) buses.outputs[0][(size_t) i], (double) buses.outputs[1][(size_t) i]);
    }
}

TEST (WindowsModule, SavedStateIsTheBlockAndRestores)
{
    PluginInstance plugin (defaultModulePath());
    // Taken before anything is restored, so it holds the defaults.
    const auto saved = plugin.saveState();
    const auto expected = stateBlock (defaultStateText);

    // Pins the size of the expected block itself, since 238 is used as a literal below: 8 bytes of
    // header, 229 of text and the closing zero.
    ASSERT_EQ (expected.size(), 238u);
    ASSERT_GE (saved.size(), 238u);
    // Only the start is compared, because the plug-in appends data of its own after the block.
    // That tail ends in the 15 characters checked on the next line.
    EXPECT_EQ (std::vector<uint8_t> (saved.begin(), saved.begin() + 238), expected);
    EXPECT_EQ (std::string (saved.end() - 15, saved.end()), "JUCEPrivateData");

    // A project saved with other values (and a larger editor) restores them, and saves them again.
    const auto tuned = stateBlock (stateText (286, 754, "-4.5", "0.0", "3.0", "4.0"));

    // A second instance, so the values read below can only have come from the restored state. The
    // block handed to it has no appended tail and must be accepted all the same.
    PluginInstance restored (defaultModulePath());
    ASSERT_EQ (restored.restoreState (tuned), kResultOk);
    // The normalised form of the 4.0 in the text, about 0.364. It differs from the default of
    // about 0.818, so a restore that did nothing would fail here.
    EXPECT_NEAR (restored.normalised (ParamIds::tone), 4.0 / 11.0, 1.0e-6);
    EXPECT_NEAR (restored.normalised (ParamIds::bypass), 0.0, 1.0e-6);

    const auto again = restored.saveState();
    ASSERT_GE (again.size(), tuned.size());
    // Compares as many bytes as tuned holds, which is 237: "-4.5" is one character shorter than
    // "-18.0".
    EXPECT_EQ (std::vector<uint8_t> (again.begin(), again.begin() + (long) tuned.size()), tuned);

    // Feeds back a complete save, tail included, and expects every byte to come out the same.
    PluginInstance roundTrip (defaultModulePath());
    ASSERT_EQ (roundTrip.restoreState (again), kResultOk);
    EXPECT_EQ (roundTrip.saveState(), again);
}

TEST (WindowsModule, ProcessingAllocatesNothing)
{
    // The instance has to exist before the first ScopedCount, whose constructor throws if the
    // module is not loaded.
    PluginInstance plugin (defaultModulePath());

    const auto allocationsDuring = [] (auto&& fn)
    {
        // Cleared before the scope opens and read after it has closed, so only calls made by fn on
        // this thread are in the result.
        RealtimeCounter::reset();
        {
            const RealtimeCounter::ScopedCount counting;
            fn();
        }
        return RealtimeCounter::allocations();
    };

    // The counters see the module's own allocations: saving a state allocates.
    EXPECT_GT (allocationsDuring ([&] { plugin.saveState(); }), 0);

    plugin.start (sampleRate, 512);
    AudioBuses buses (2, 2, 512);
    // All the parameter changes are built before counting starts, which keeps their preparation
    // out of the measured part.
    std::vector<ParameterChanges> automation (32);

    for (size_t block = 0; block < automation.size(); ++block)
    {
        // Runs from 0 to 31 / 32 = 0.96875, so tone rises, amount falls, and output moves from
        // 0.25 to about 0.734.
        const auto t = (double) block / (double) automation.size();
        automation[block].add (ParamIds::tone, 17, t);
        automation[block].add (ParamIds::amount, 100, 1.0 - t);
        automation[block].add (ParamIds::output, 300, 0.25 + 0.5 * t);
        // Switches at the last sample of the block, on in even blocks and off in odd ones, so both
        // directions are exercised.
        automation[block].add (ParamIds::bypass, 511, block % 2 == 0 ? 1.0 : 0.0);
    }

    // One block goes through before counting, so work done only on the first call is not held
    // against the steady state.
    buses.fillWithSignal (0);
    plugin.process (buses, 512);

    const auto counted = allocationsDuring ([&]
    {
        for (size_t block = 0; block < automation.size(); ++block)
        {
            // Moves the start on by 512 for each block: 0, 512, 1024 and so on. Filling happens in
            // the test program, whose own allocations do not pass through the module's imports.
            buses.fillWithSignal ((int) block * 512);
            plugin.process (buses, 512, &automation[block]);
            // The same input again without parameter changes, so both forms of the call are
            // covered, 64 calls in all.
            plugin.process (buses, 512);
        }
    });

    EXPECT_EQ (counted, 0);
    // Looks at what the buffers hold after the last call, which shows that the run ended in usable
    // numbers.
    EXPECT_TRUE (buses.outputsAreFinite());
}

TEST (WindowsModule, EditorOpensAtItsSavedSizeShowsThePanelAndKnobsAndCloses)
{
    PluginInstance plugin (defaultModulePath());
    // Restored before the editor opens, since the size under test comes from the saved state. 286
    // by 754 is the default 220 by 580 times 1.3 in both directions.
    ASSERT_EQ (plugin.restoreState (stateBlock (stateText (286, 754, "-18.0", "1.0", "0.0", "9.0"))), kResultOk);

    ASSERT_TRUE (plugin.openEditor());
    ViewRect size;
    ASSERT_EQ (plugin.editorView()->getSize (&size), kResultOk);
    EXPECT_EQ (size.getWidth(), 286);
    EXPECT_EQ (size.getHeight(), 754);

    auto* frame = static_cast<HWND> (plugin.editorWindow());
    // GW_CHILD gives the first child window, or null if there is none.
    ASSERT_NE (GetWindow (frame, GW_CHILD), nullptr) << "the editor put no window into the host's";

    // The points below are given in the 220 by 580 layout and scaled here. The knob at (50, 378)
    // is read at pixel (65, 491), the fraction being cut off.
    const float s = 754.0f / 580.0f;
    ScreenImage image;
    auto pixelAt = [&] (float x, float y) { return image.at ((int) (x * s), (int) (y * s)); };

    // Painting may lag behind opening, so the screen is captured up to twenty times until a panel
    // pixel and a knob pixel have their colours. If they never do, the loop simply ends and the
    // checks below fail on the last capture.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        HostContext::get().pumpEvents (250);
        image = captureScreen (286, 754);

        if (pixelAt (180.0f, 150.0f) == 0xFFC8C4B0u && pixelAt (50.0f, 378.0f) == 0xFF1A1A1Au)
            break;
    }

    // Kept for a person to look at.
    CreateDirectoryA (TUVREN_ARTEFACT_DIR, nullptr);
    // Written before the colours are checked, so the picture exists for a failed run too.
    image.writeBmp (std::string (TUVREN_ARTEFACT_DIR) + "/wine-editor-286x754.bmp");

    EXPECT_EQ (pixelAt (180.0f, 150.0f), 0xFFC8C4B0u) << "panel face";

    for (const float centreY : { 115.0f, 248.0f, 378.0f })
        EXPECT_EQ (pixelAt (50.0f, centreY), 0xFF1A1A1Au) << "knob body at y " << centreY;

    EXPECT_EQ (pixelAt (75.0f, 30.0f), 0xFFC8C4B0u) << "nothing drawn above the first knob";

    // Closing takes the editor's window out of the host's, and returns.
    auto* editorWindow = GetWindow (frame, GW_CHILD);
    plugin.closeEditor();
    // The child's handle was taken before closing, as it could not be looked up afterwards.
    // Pending messages get a chance to run before the window is tested.
    HostContext::get().pumpEvents (200);
    EXPECT_FALSE (IsWindow (editorWindow));
}

// The desktop's scale (Wine's LogPixels; the test command runs this at 144 and 192 DPI too):
// the editor reports the scaled size, the host's window takes it, and the editor fills that
// window, drawn at that scale: the panel and knobs where the scaled layout puts them, down to
// the panel's bottom corner, not in the top-left part of the window.
TEST (WindowsModule, EditorFillsItsWindowAtTheDesktopsScale)
{
    auto* screen = GetDC (nullptr);
    const auto dpi = GetDeviceCaps (screen, LOGPIXELSX);
    ReleaseDC (nullptr, screen);
    // 96 DPI is the unscaled desktop: 144 gives 1.5 and 192 gives 2.
    const auto scale = (float) dpi / 96.0f;
    SCOPED_TRACE ("desktop at " + std::to_string (dpi) + " DPI");

    // The runs on scaled desktops say which they asked for: a prefix that did not take it
    // would test nothing new.
    if (const auto* expected = std::getenv ("TUVREN_EXPECTED_DPI"))
        ASSERT_EQ (dpi, std::atoi (expected));

    PluginInstance plugin (defaultModulePath());
    ASSERT_EQ (plugin.restoreState (stateBlock (stateText (286, 754, "-18.0", "1.0", "0.0", "9.0"))), kResultOk);
    ASSERT_TRUE (plugin.openEditor());
    HostContext::get().pumpEvents (500);

    // At 144 DPI the saved 286 by 754 becomes 429 by 1131. The checks on the reported size allow
    // one pixel for rounding.
    const auto width = (int) std::lround (286 * scale), height = (int) std::lround (754 * scale);
    ViewRect size;
    ASSERT_EQ (plugin.editorView()->getSize (&size), kResultOk);
    EXPECT_NEAR (size.getWidth(), width, 1);
    EXPECT_NEAR (size.getHeight(), height, 1);

    auto* frame = static_cast<HWND> (plugin.editorWindow());
    auto* child = GetWindow (frame, GW_CHILD);
    ASSERT_NE (child, nullptr) << "the editor put no window into the host's";
    RECT frameArea {}, childArea {};
    // A client area starts at 0, 0, so its right and bottom are its width and height.
    GetClientRect (frame, &frameArea);
    GetClientRect (child, &childArea);
    // No tolerance here: the window and the editor must agree exactly with the size that was
    // reported, whichever way it was rounded.
    EXPECT_EQ (frameArea.right, size.getWidth()) << "the host's window did not take the editor's size";
    EXPECT_EQ (frameArea.bottom, size.getHeight());
    EXPECT_EQ (childArea.right, frameArea.right) << "the editor does not fill the host's window";
    EXPECT_EQ (childArea.bottom, frameArea.bottom);

    // Joins the desktop's scale with the editor's own 1.3. At 144 DPI that is 1.95, which puts the
    // corner point (205, 560) at pixel (399, 1092) of 429 by 1131.
    const float s = scale * 754.0f / 580.0f;
    ScreenImage image;
    auto pixelAt = [&] (float x, float y) { return image.at ((int) (x * s), (int) (y * s)); };

    for (int attempt = 0; attempt < 20; ++attempt)
    {
        HostContext::get().pumpEvents (250);
        image = captureScreen (size.getWidth(), size.getHeight());

        // Waits for the bottom corner as well, so a capture taken while the window is only partly
        // painted does not end the loop.
        if (pixelAt (180.0f, 150.0f) == 0xFFC8C4B0u && pixelAt (50.0f, 378.0f) == 0xFF1A1A1Au && pixelAt (205.0f, 560.0f) == 0xFFC8C4B0u)
            break;
    }

    CreateDirectoryA (TUVREN_ARTEFACT_DIR, nullptr);
    // The DPI is part of the name, so runs at different scales do not overwrite each other's
    // picture.
    image.writeBmp (std::string (TUVREN_ARTEFACT_DIR) + "/wine-editor-" + std::to_string (dpi) + "dpi.bmp");

    EXPECT_EQ (pixelAt (180.0f, 150.0f), 0xFFC8C4B0u) << "panel face";
    EXPECT_EQ (pixelAt (205.0f, 560.0f), 0xFFC8C4B0u) << "panel face at the bottom corner";

    for (const float centreY : { 115.0f, 248.0f, 378.0f })
        EXPECT_EQ (pixelAt (50.0f, centreY), 0xFF1A1A1Au) << "knob body at y " << centreY;

    plugin.closeEditor();
}
