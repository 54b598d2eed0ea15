// The VST3 editor as a guest in a host's window, through the raw VST3 host: it leaves the
// host its keyboard.

#include "EditorInput.h"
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
