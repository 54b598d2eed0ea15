// A HiDPI host's content scale, as Steinberg's hosting classes give it on Linux: set before
// the view is attached (the host knows its screen) or after (the window moved to another
// screen). The view must ask for the scaled size, fill the window it is given, and draw at
// full resolution: like the editor opened at that size at scale 1, but for the rounding that
// drawing at a scale brings.

#include "RawHost.h"
#include "WindowPictures.h"

#include <cmath>
#include <cstdlib>

using namespace tuvren::raw;
using namespace WindowPictures;

namespace
{
    /** The editor's picture in its window at the given size, once it has settled. */
    std::vector<uint32_t> pictureAt (PluginInstance& plugin, TestDisplay& display, int width, int height)
    {
        const auto window = (unsigned long) reinterpret_cast<uintptr_t> (plugin.editorWindow());
        display.resize (window, width, height);
        Steinberg::ViewRect rect (0, 0, width, height);
        plugin.editorView()->onSize (&rect);
        return settled ([&] { return display.pixels (window, width, height); },
                        [&] (int ms) { HostContext::get().pumpEvents (ms); });
    }
}

TEST (RawHostEditor, ContentScaleBeforeAndAfterAttachingFillsTheWindowAtFullResolution)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";
    TestDisplay display;
    ASSERT_NE (display.display, nullptr);

    for (const auto scale : { 1.5f, 2.0f })
    {
        const auto width = (int) std::lround (220 * scale), height = (int) std::lround (580 * scale);

        // The reference: the editor opened at scale 1 and sized to as many pixels.
        std::vector<uint32_t> reference;
        {
            PluginInstance plugin (defaultModulePath());
            ASSERT_TRUE (plugin.openEditor());
            reference = pictureAt (plugin, display, width, height);
            plugin.closeEditor();
        }

        for (const auto beforeAttaching : { true, false })
        {
            SCOPED_TRACE (std::string ("scale ") + std::to_string (scale) + (beforeAttaching ? ", before attached" : ", after attached"));
            PluginInstance plugin (defaultModulePath());
            ASSERT_TRUE (plugin.openEditor (beforeAttaching ? scale : 0.0f));

            if (! beforeAttaching)
            {
                ASSERT_TRUE (plugin.setEditorContentScale (scale));
                HostContext::get().pumpEvents (100);
            }

            Steinberg::ViewRect size;
            ASSERT_EQ (plugin.editorView()->getSize (&size), Steinberg::kResultOk);
            EXPECT_EQ (size.getWidth(), width);
            EXPECT_EQ (size.getHeight(), height);

            const auto pixels = pictureAt (plugin, display, width, height);
            ASSERT_EQ (pixels.size(), reference.size());

            // Drawn at a scale, the editor's geometry rounds at its own units and is then
            // scaled, where the reference rounds at the size itself: edges may move by up to
            // a unit (`scale` pixels), and glyphs are hinted at another size. Anything more
            // (a quarter of the window left empty, a picture drawn at scale 1 and stretched)
            // differs in far more than 1 % of the pixels.
            const auto differing = clearlyDifferingPixels (pixels, reference);
            EXPECT_LE (differing, pixels.size() / 100) << differing << " of " << pixels.size() << " pixels differ clearly";

            if (differing > pixels.size() / 100)
            {
                savePicture (pixels, width, height, "raw-host-scaled-" + std::to_string (height) + ".ppm");
                savePicture (reference, width, height, "raw-host-reference-" + std::to_string (height) + ".ppm");
            }

            plugin.closeEditor();
        }
    }
}

TEST (RawHostEditor, FollowsValuesTheHostSetsOnlyInItsProcessCalls)
{
    // The audio thread only flags what the host's points changed; the open editor must still
    // show it, as it shows values set through the controller.
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";
    TestDisplay display;
    ASSERT_NE (display.display, nullptr);

    const std::pair<Steinberg::Vst::ParamID, double> values[] { { ParamIds::tone, 2.0 / 11.0 }, { ParamIds::amount, 0.9 },
                                                                { ParamIds::output, 0.2 }, { ParamIds::bypass, 0.0 } };

    PluginInstance reference (defaultModulePath());
    ASSERT_TRUE (reference.openEditor());

    for (const auto& [id, value] : values)
        reference.controller().setParamNormalized (id, value);

    const auto expected = pictureAt (reference, display, 220, 580);
    reference.closeEditor();

    PluginInstance plugin (defaultModulePath());
    ASSERT_TRUE (plugin.openEditor());
    const auto before = pictureAt (plugin, display, 220, 580);
    ASSERT_NE (before, expected);

    plugin.start (48000.0, 256);
    AudioBuses buses (2, 2, 256);
    buses.fillWithSignal (0);
    ParameterChanges changes;

    for (const auto& [id, value] : values)
    {
        changes.add (id, 10, 0.5);
        changes.add (id, 100, value);
    }

    ASSERT_EQ (plugin.process (buses, 256, &changes), Steinberg::kResultTrue);

    const auto window = (unsigned long) reinterpret_cast<uintptr_t> (plugin.editorWindow());
    const auto shown = readUntilEqual (expected, [&] { return display.pixels (window, 220, 580); },
                                       [&] (int ms) { HostContext::get().pumpEvents (ms); });
    EXPECT_EQ (shown, expected);
    plugin.closeEditor();
}
