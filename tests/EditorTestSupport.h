#pragma once

#include "PluginEditor.h"
#include "TestSupport.h"

#include <cstring>

#if JUCE_LINUX || JUCE_WINDOWS
namespace juce::detail { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }
#endif

namespace EditorTestSupport
{
    /** Delivers every message waiting on the message queue, as a host's event loop would.
        Components post asynchronous updates; undelivered, they pile up like a leak.
    */
    inline void drainMessageQueue()
    {
       #if JUCE_LINUX || JUCE_WINDOWS
        while (juce::detail::dispatchNextMessageOnSystemQueue (true)) {}
       #endif
    }

    /** A processor whose editor will open at the given stored height. */
    inline std::unique_ptr<TuvrenAudioProcessor> makeProcessorWithStoredHeight (int height)
    {
        auto p = std::make_unique<TuvrenAudioProcessor>();
        p->editorHeight = height;
        return p;
    }

    inline std::unique_ptr<TuvrenAudioProcessorEditor> openEditor (TuvrenAudioProcessor& p)
    {
        return std::unique_ptr<TuvrenAudioProcessorEditor> (
            dynamic_cast<TuvrenAudioProcessorEditor*> (p.createEditor()));
    }

    /** A pointer event as JUCE delivers it, from the editor itself or from one of its knobs. */
    inline juce::MouseEvent eventAt (juce::Component& source, juce::Point<float> positionInSource)
    {
        auto inputSource = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        return { inputSource, positionInSource, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &source, &source, now, positionInSource, now, 1, false };
    }

    /** Whether two pictures are the same to the bit. */
    inline bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;

        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < a.getHeight(); ++y)
            if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
                return false;

        return true;
    }

    inline std::string str (juce::Rectangle<int> r)
    {
        return r.toString().toStdString();
    }
}
