#pragma once

#include "EmbeddedEditor.h"

#include <clap/ext/gui.h>
#include <clap/ext/timer-support.h>

class ClapPluginInstance;

/** The plug-in's editor through CLAP's gui extension: embedded in the host's window, driven
    by a timer of the host's (timer-support), sized in the host's pixels at the scale the host
    sets. All of it on the host's main thread.
*/
class ClapEditor final
{
public:
    /** The window system this build embeds in: "x11", "win32" or "cocoa". */
    static const char* windowApi();

    /** Null when the host cannot drive an editor (no timer-support where one is needed). */
    static std::unique_ptr<ClapEditor> create (ClapPluginInstance&);
    ~ClapEditor();

    bool setParent (const clap_window_t&);
    bool setScale (double scale);
    clap_gui_resize_hints_t getResizeHints() const;
    void getSize (uint32_t& width, uint32_t& height) const;
    void adjustSize (uint32_t& width, uint32_t& height) const;
    bool setSize (uint32_t width, uint32_t height);
    bool show (bool shouldBeShown);

    /** The host's timer: the editor's events, then what changed on either side. */
    void onTimer (clap_id timer);

private:
    ClapEditor (ClapPluginInstance&, const clap_host_timer_support_t*);
    /** The user resized the editor: the host's window follows, if the host takes the size. */
    bool askHostForEditorSize();

    ClapPluginInstance& plugin;
    const clap_host_timer_support_t* timerSupport;
    clap_id timer = CLAP_INVALID_ID;
    EmbeddedEditor embedded;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClapEditor)
};
