#include "ClapEditor.h"
#include "ClapPluginInstance.h"

#include <clap/ext/gui.h>
#include <clap/ext/state.h>

#include <cmath>
#include <cstring>
#include <numeric>

namespace
{
    // About sixty times a second: knobs follow the host's automation smoothly.
    constexpr uint32_t timerPeriodMs = 16;

    uint32_t toHostSize (int pixels)    { return (uint32_t) std::max (1, pixels); }
}

const char* ClapEditor::windowApi()
{
   #if JUCE_WINDOWS
    return CLAP_WINDOW_API_WIN32;
   #elif JUCE_MAC
    return CLAP_WINDOW_API_COCOA;
   #else
    return CLAP_WINDOW_API_X11;
   #endif
}

std::unique_ptr<ClapEditor> ClapEditor::create (ClapPluginInstance& plugin)
{
    // No window can be made: gui.create says so, and the host may offer its own controls.
    if (! EmbeddedEditor::windowsCanBeMade())
        return {};

    const auto* timers = static_cast<const clap_host_timer_support_t*> (plugin.getHostExtension (CLAP_EXT_TIMER_SUPPORT));

   #if JUCE_LINUX || JUCE_BSD
    // Here the host's main thread runs the editor's events, on the host's timer: a host
    // without one could not.
    if (timers == nullptr || timers->register_timer == nullptr || timers->unregister_timer == nullptr)
        return {};
   #endif

    std::unique_ptr<ClapEditor> editor (new ClapEditor (plugin, timers));

    if (! editor->embedded.hasEditor())
        return {};

   #if JUCE_LINUX || JUCE_BSD
    if (editor->timer == CLAP_INVALID_ID)
        return {};
   #endif

    return editor;
}

ClapEditor::ClapEditor (ClapPluginInstance& p, const clap_host_timer_support_t* timers)
    : plugin (p), timerSupport (timers), embedded (plugin.getProcessor())
{
    embedded.onEditorResizedItself = [this] { return askHostForEditorSize(); };

    if (timerSupport != nullptr && timerSupport->register_timer != nullptr
        && ! timerSupport->register_timer (plugin.getHost(), timerPeriodMs, &timer))
        timer = CLAP_INVALID_ID;
}

ClapEditor::~ClapEditor()
{
    if (timer != CLAP_INVALID_ID && timerSupport != nullptr && timerSupport->unregister_timer != nullptr)
        timerSupport->unregister_timer (plugin.getHost(), timer);
}

bool ClapEditor::setParent (const clap_window_t& window)
{
    if (window.api == nullptr || std::strcmp (window.api, windowApi()) != 0 || window.ptr == nullptr || embedded.isEmbedded())
        return false;

    embedded.embedIn (window.ptr);
    embedded.fitWindowToEditor();
    return true;
}

bool ClapEditor::setScale (double scale)
{
    if (! EmbeddedEditor::isUsableScale ((float) scale))
        return false;

    embedded.setScale ((float) scale);
    return true;
}

clap_gui_resize_hints_t ClapEditor::getResizeHints() const
{
    // The editor's fixed aspect ratio as the smallest fraction that gives it: 220:580 as 11:29.
    const auto ratio = embedded.getFixedAspectRatio();

    if (ratio <= 0.0)
        return { true, true, false, 0, 0 };

    for (uint32_t height = 1; height <= 1000; ++height)
    {
        const auto width = (uint32_t) std::lround (ratio * height);

        if (width > 0 && std::abs ((double) width / height - ratio) < 1e-9)
            return { true, true, true, width, height };
    }

    return { true, true, true, (uint32_t) std::lround (ratio * 10000.0), 10000 };
}

void ClapEditor::getSize (uint32_t& width, uint32_t& height) const
{
    const auto pixels = embedded.getEditorSizeInPixels();
    width = toHostSize (pixels.x);
    height = toHostSize (pixels.y);
}

void ClapEditor::adjustSize (uint32_t& width, uint32_t& height) const
{
    const auto nearest = embedded.getNearestEditorSizeInPixels ((int) std::min (width, 1u << 16), (int) std::min (height, 1u << 16));
    width = toHostSize (nearest.x);
    height = toHostSize (nearest.y);
}

bool ClapEditor::setSize (uint32_t width, uint32_t height)
{
    embedded.setWindowSizeFromHost ((int) std::min (width, 1u << 16), (int) std::min (height, 1u << 16));
    return true;
}

bool ClapEditor::show (bool shouldBeShown)
{
    embedded.setShown (shouldBeShown);
    return true;
}

void ClapEditor::onTimer (clap_id id)
{
    if (id != timer)
        return;

    embedded.processPendingEvents();

    // The editor follows the values the host set; the host hears of the knobs the user moved
    // in its next process call, or in a flush when it is not processing or the plug-in asked
    // to sleep: a plug-in asleep gets no process call until the host has a reason to make one.
    auto& parameters = plugin.getParameters();
    parameters.notifyHostChanges();

    if (parameters.hasChangesInside() && (! plugin.isProcessing() || plugin.askedToSleep()))
        plugin.requestFlush();
}

bool ClapEditor::askHostForEditorSize()
{
    const auto pixels = embedded.getEditorSizeInPixels();

    // A host that refuses the size keeps its window as it is, and the editor goes back.
    if (const auto* gui = static_cast<const clap_host_gui_t*> (plugin.getHostExtension (CLAP_EXT_GUI));
        gui != nullptr && gui->request_resize != nullptr
        && ! gui->request_resize (plugin.getHost(), toHostSize (pixels.x), toHostSize (pixels.y)))
        return false;

    embedded.fitWindowToEditor();

    // The size is saved with the state, which the host would not know has changed.
    if (const auto* state = static_cast<const clap_host_state_t*> (plugin.getHostExtension (CLAP_EXT_STATE));
        state != nullptr && state->mark_dirty != nullptr)
        state->mark_dirty (plugin.getHost());

    return true;
}
