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
