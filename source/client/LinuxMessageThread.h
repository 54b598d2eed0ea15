#pragma once

// JUCE's message thread for plug-ins on Linux, and the event loop a host drives while an
// editor is open. JUCE's header has no include guard of its own.

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>
#endif
