// The VST3 editor as a guest in a host's window, through the raw VST3 host: it leaves the
// host its keyboard, ends every gesture it begins, and takes sizes that fit the host's.

#include "EditorInput.h"
#include "EditorSizes.h"
#include "RawHost.h"
#include "WindowPictures.h"

#include <cstdlib>

using namespace tuvren::raw;

namespace
{
    const EditorInput::Idle idle = [] (int ms) { HostContext::get().pumpEvents (ms); };
}

TEST (RawHostEditor, LeavesTheHostItsKeyboard)
{
    // Clicks on every control leave the X keyboard focus with the host's window, and keys
    // pressed then reach it, also with the pointer over the editor; Return does not work the
    // switch, and the view answers the host's key calls as not its own.
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";
    WindowPictures::TestDisplay display;
    EditorInput::User user (display.display);
    PluginInstance plugin (defaultModulePath());
    ASSERT_TRUE (plugin.openEditor());
    const auto host = (::Window) reinterpret_cast<uintptr_t> (plugin.editorWindow());
    idle (200);
    user.focus (host);

    for (const auto& control : EditorInput::controls)
    {
        SCOPED_TRACE (control.name);
        user.click (host, control.x, control.y, idle);
        EXPECT_EQ (user.focusedWindow(), host);
    }

    // The click on the switch turned the effect off; Return and space leave it so.
    EXPECT_EQ (plugin.normalised (ParamIds::bypass), 0.0);
    user.moveTo (host, 110, 476);
    EXPECT_TRUE (user.keyReaches (host, XK_Return, idle)) << "with the pointer over the editor";
    user.moveAway();
    EXPECT_TRUE (user.keyReaches (host, XK_space, idle)) << "with the pointer elsewhere";
    idle (100);
    EXPECT_EQ (plugin.normalised (ParamIds::bypass), 0.0);

    EXPECT_NE (plugin.editorView()->onKeyDown (' ', 0, 0), Steinberg::kResultTrue);
    EXPECT_NE (plugin.editorView()->onKeyUp (' ', 0, 0), Steinberg::kResultTrue);
    EXPECT_EQ (plugin.normalised (ParamIds::bypass), 0.0);
    plugin.closeEditor();
}

TEST (RawHostEditor, EveryGestureEndsAlsoWhenTheEditorClosesMidDrag)
{
    // A drag on the amount knob, the editor closed with the button still down, then opened
    // again and dragged: the host hears of two whole gestures, the first ended as the editor
    // closed, the second begun at the first press.
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";
    WindowPictures::TestDisplay display;
    EditorInput::User user (display.display);
    PluginInstance plugin (defaultModulePath());

    for (const bool closeMidDrag : { true, false })
    {
        SCOPED_TRACE (closeMidDrag ? "closed in the middle of the drag" : "opened again and dragged");
        ASSERT_TRUE (plugin.openEditor());
        const auto host = (::Window) reinterpret_cast<uintptr_t> (plugin.editorWindow());
        idle (200);
        user.pressAndDragUp (host, 75, 248, 40, idle);

        if (! closeMidDrag)
        {
            user.button (false);
            idle (100);
        }

        plugin.closeEditor();
        user.button (false);
        idle (50);
    }

    std::vector<Edit::Kind> kinds;
    for (const auto& edit : plugin.edits())
        if (edit.id == ParamIds::amount && (kinds.empty() || edit.kind != Edit::perform || kinds.back() != Edit::perform))
            kinds.push_back (edit.kind);

    const std::vector<Edit::Kind> expected { Edit::begin, Edit::perform, Edit::end, Edit::begin, Edit::perform, Edit::end };
    EXPECT_EQ (kinds, expected);
}

TEST (RawHostEditor, SizesFitTheHostsBoxAndSettleAtEveryScale)
{
    // checkSizeConstraint answers the largest size of the editor's that fits inside the box
    // (the smallest where none fits); asked again it answers the same, and onSize with it
    // leaves getSize equal to it.
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "this test needs an X display (scripts/test.sh starts Xvfb)";

    for (const float scale : { 1.0f, 1.25f, 1.5f, 1.75f, 2.0f })
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));
        const auto sizes = EditorSizes::atScale (scale);
        PluginInstance plugin (defaultModulePath());
        ASSERT_TRUE (plugin.openEditor (scale));
        auto* view = plugin.editorView();
        ASSERT_EQ (view->canResize(), Steinberg::kResultTrue);

        for (const auto& [width, height] : EditorSizes::proposedBoxes())
        {
            Steinberg::ViewRect box (0, 0, width, height);
            ASSERT_EQ (view->checkSizeConstraint (&box), Steinberg::kResultTrue);
            EditorSizes::expectLargestFitting (sizes, { width, height }, { box.getWidth(), box.getHeight() });

            auto again = box;
            view->checkSizeConstraint (&again);
            EXPECT_EQ (EditorSizes::toString ({ again.getWidth(), again.getHeight() }), EditorSizes::toString ({ box.getWidth(), box.getHeight() }));

            ASSERT_EQ (view->onSize (&box), Steinberg::kResultTrue);
            Steinberg::ViewRect reported;
            ASSERT_EQ (view->getSize (&reported), Steinberg::kResultTrue);
            EXPECT_EQ (EditorSizes::toString ({ reported.getWidth(), reported.getHeight() }), EditorSizes::toString ({ box.getWidth(), box.getHeight() }));
        }

        plugin.closeEditor();
    }
}
