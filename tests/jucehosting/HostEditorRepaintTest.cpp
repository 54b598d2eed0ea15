// The editor in a real window through JUCE's VST3 hosting, driven with the X pointer and
// resized by the host. Whatever the editor repainted in part must show the same pixels as a
// repaint of the whole window, forced by exposing every window of the editor. (Parameter
// changes from the host are compared in the simulated window of EditorRepaintTest, where
// the state of both editors is known exactly.)

#include "BundleLoader.h"
#include "ScreenCapture.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <functional>

namespace
{
    /** The test's own connection to the display, to move the pointer and read pixels. */
    class TestDisplay final
    {
    public:
        TestDisplay() : display (XOpenDisplay (nullptr)) {}
        ~TestDisplay() { if (display != nullptr) XCloseDisplay (display); }

        bool isOpen() const  { return display != nullptr; }
        int screenHeight() const { return DisplayHeight (display, DefaultScreen (display)); }

        void movePointer (int x, int y)
        {
            XWarpPointer (display, None, DefaultRootWindow (display), 0, 0, 0, 0, x, y);
            XSync (display, False);
        }

        void button (bool down)
        {
            XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
            XSync (display, False);
        }

        /** The pixels of an area of the screen, as the X server holds them. */
        std::vector<uint32_t> pixels (juce::Rectangle<int> area)
        {
            std::vector<uint32_t> result;
            auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                     (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap);

            if (image == nullptr)
                return result;

            result.reserve ((size_t) area.getWidth() * (size_t) area.getHeight());

            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                    result.push_back ((uint32_t) XGetPixel (image, x, y) & 0xffffffu);

            XDestroyImage (image);
            return result;
        }

        /** Makes the X server send an expose event for the whole of every window below this
            one: each repaints itself whole, as after being uncovered.
        */
        void exposeAllBelow (::Window window)
        {
            ::Window root, parent, *children = nullptr;
            unsigned int count = 0;

            if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
                return;

            for (unsigned int i = 0; i < count; ++i)
            {
                XClearArea (display, children[i], 0, 0, 0, 0, True);
                exposeAllBelow (children[i]);
            }

            if (children != nullptr)
                XFree (children);

            XSync (display, False);
        }

        ::Display* display;
    };

    void saveAsPng (const std::vector<uint32_t>& pixels, juce::Rectangle<int> area, const juce::String& name)
    {
        juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);

        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                image.setPixelAt (x, y, juce::Colour (pixels[(size_t) (y * area.getWidth() + x)] | 0xff000000u));

        const auto file = juce::File (TUVREN_ARTEFACT_DIR).getChildFile (name);
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    /** Pixels that stay the same over two looks a little apart: animation has settled. A
        window that has not painted yet shows one colour everywhere, and is not settled.
    */
    std::vector<uint32_t> settledPixels (TestDisplay& display, juce::Rectangle<int> area, int firstWaitMs)
    {
        tuvren::pumpMessages (firstWaitMs);
        auto previous = display.pixels (area);
        const auto painted = [] (const std::vector<uint32_t>& pixels)
        {
            return std::any_of (pixels.begin(), pixels.end(), [&] (uint32_t p) { return p != pixels.front(); });
        };

        for (int attempt = 0; attempt < 40; ++attempt)
        {
            tuvren::pumpMessages (400);
            auto now = display.pixels (area);

            if (now == previous && painted (now))
                return now;

            previous = std::move (now);
        }

        ADD_FAILURE() << "the editor never stopped changing";
        return previous;
    }
}

TEST (HostEditorRepaint, PartialRepaintsInAWindowMatchAWholeRepaint)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";
    tuvren::ignoreXErrors();

    TestDisplay display;
    ASSERT_TRUE (display.isOpen());

    juce::String error;
    auto plugin = tuvren::loadVst3Bundle (tuvren::bundleContaining (juce::File (TUVREN_MODULE_BINARY)), 44100.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    for (const int height : { 754, 2320 })
    {
        if (height > display.screenHeight())
        {
            ADD_FAILURE() << "the screen is too small for " << height << " pixels (scripts/test.sh starts a large enough one)";
            continue;
        }

        SCOPED_TRACE ("height " + std::to_string (height));
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditor());
        ASSERT_NE (editor, nullptr);
        tuvren::showAtTopLeft (*editor);
        tuvren::pumpMessages (500);
        editor->setSize ((int) std::round (height * 220.0 / 580.0), height);
        tuvren::pumpMessages (1000);
        ASSERT_EQ (editor->getHeight(), height);

        const auto s = (float) height / 580.0f;
        const auto window = (::Window) (juce::pointer_sized_int) editor->getPeer()->getNativeHandle();
        auto area = editor->getScreenBounds();

        const auto expectWholeRepaintShowsTheSame = [&] (const std::string& state)
        {
            const auto partial = settledPixels (display, area, 600);

            // Exposed windows are cleared first: a repaint that did not come shows as black.
            // An instrumented build may take a while over a whole repaint of a large window.
            display.exposeAllBelow (window);
            const auto whole = settledPixels (display, area, 1500);
            EXPECT_TRUE (partial == whole) << state;
            if (partial != whole)
            {
                // Both pictures, for a person to look at.
                const auto name = juce::String (state).replaceCharacter (' ', '-') + "-" + juce::String (height);
                saveAsPng (partial, area, "repaint-partial-" + name + ".png");
                saveAsPng (whole, area, "repaint-whole-" + name + ".png");
            }

            return partial;
        };

        const auto idle = expectWholeRepaintShowsTheSame ("idle");
        const float knobCentreY[] { 115.0f, 248.0f, 378.0f };

        for (int knob = 0; knob < 3; ++knob)
        {
            const auto label = "knob " + std::to_string (knob);
            display.movePointer (area.getX() + (int) (75.0f * s), area.getY() + (int) (knobCentreY[knob] * s));
            EXPECT_TRUE (expectWholeRepaintShowsTheSame (label + " hovered") != idle) << label << " shows no glow";

            display.button (true);
            expectWholeRepaintShowsTheSame (label + " pressed");
            display.button (false);
        }

        display.movePointer (area.getRight() + 50, area.getY() + 10);
        EXPECT_TRUE (expectWholeRepaintShowsTheSame ("pointer gone") == idle);

        // Resized by the host, then hovered again.
        const auto newHeight = height == 2320 ? 1160 : height + 116;
        editor->setSize ((int) std::round (newHeight * 220.0 / 580.0), newHeight);
        tuvren::pumpMessages (1500);
        area = editor->getScreenBounds();
        expectWholeRepaintShowsTheSame ("resized");
        display.movePointer (area.getX() + (int) (75.0f * (float) newHeight / 580.0f), area.getY() + (int) (248.0f * (float) newHeight / 580.0f));
        expectWholeRepaintShowsTheSame ("hovered after the resize");
        display.movePointer (area.getRight() + 50, area.getY() + 10);

        editor->removeFromDesktop();
        editor.reset();
        tuvren::pumpMessages (100);
    }
}
