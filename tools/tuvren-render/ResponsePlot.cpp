/*
 * Measures the plug-in's frequency response by rendering unit impulses through it and draws the
 * magnitudes as a PNG. Each answer comes from renderOffline, passes through an FFT into a Spectrum
 * and is read by drawPlot through interpolation. plotResponse shows four signal paths at the
 * current settings; plotAllNotes moves the tone parameter through twelve notes and puts it back.
 * Both work on the session's single live instance, so a parameter must be set before its impulse
 * is rendered.
 */
#include "ResponsePlot.h"

#include "OfflineRender.h"
#include "PngFile.h"
#include "ToolFont.h"

#include <juce_dsp/juce_dsp.h>

namespace tuvren
{
namespace
{
    // 65536 samples, used for both the rendered answer and the transform. At 48 kHz the bins lie
    // 48000 / 65536, or about 0.73 Hz, apart, which still resolves the 20 Hz end of the axis.
    constexpr int fftOrder = 16;
    constexpr int fftSize = 1 << fftOrder;
    constexpr double lowestFrequency = 20.0, highestFrequency = 20000.0;

    /** Magnitude per FFT bin (0 to fftSize / 2) of one signal. */
    using Spectrum = std::vector<float>;

    // The signal must hold fftSize samples. JUCE transforms in place and needs room for twice that
    // many floats; afterwards only bins 0 to fftSize / 2 are kept, 32769 values.
    Spectrum spectrumOf (const float* signal)
    {
        std::vector<float> data ((size_t) fftSize * 2, 0.0f);
        std::copy (signal, signal + fftSize, data.begin());
        juce::dsp::FFT (fftOrder).performFrequencyOnlyForwardTransform (data.data(), true);
        data.resize ((size_t) fftSize / 2 + 1);
        return data;
    }

    /** The plug-in's answer to one stereo impulse, from freshly cleared filters. */
    juce::AudioBuffer<float> impulseAnswer (juce::AudioPluginInstance& plugin, double sampleRate, float left, float right)
    {
        juce::AudioBuffer<float> audio (2, fftSize);
        audio.clear();
        // A single sample of height 1 has magnitude 1 at every frequency, so the spectrum of the
        // answer is the response itself and needs no division by the input's.
        audio.setSample (0, 0, left);
        audio.setSample (1, 0, right);
        renderOffline (plugin, audio, sampleRate, 512);
        return audio;
    }

    // Equal impulses on both inputs are pure mid, with (1 + 1) / 2 = 1 and no side. Averaging the
    // outputs the same way gives the mid response at its true level, so a plug-in that changes
    // nothing reads 0 dB.
    Spectrum midSpectrum (juce::AudioPluginInstance& plugin, double sampleRate)
    {
        auto answer = impulseAnswer (plugin, sampleRate, 1.0f, 1.0f);
        answer.addFrom (0, 0, answer, 1, 0, fftSize);
        answer.applyGain (0, 0, fftSize, 0.5f);
        return spectrumOf (answer.getReadPointer (0));
    }

    struct Curve
    {
        juce::String name;
        juce::Colour colour;
        Spectrum magnitudes;
    };

    // Interpolates between neighbouring bins on linear magnitudes, then converts to dB. At 48 kHz,
    // 1000 Hz falls on bin 1365.33, a third of the way from 1365 to 1366. The frequency must not
    // exceed half the sample rate, or the index would leave the spectrum; only the upper neighbour
    // is clamped.
    float decibelsAt (const Spectrum& magnitudes, double frequency, double sampleRate)
    {
        const double bin = frequency * fftSize / sampleRate;
        const auto i = (size_t) bin;
        const auto frac = (float) (bin - (double) i);
        const float m = magnitudes[i] + (magnitudes[juce::jmin (i + 1, magnitudes.size() - 1)] - magnitudes[i]) * frac;
        return juce::Decibels::gainToDecibels (m, -120.0f);
    }

    juce::String frequencyLabel (double f)
    {
        return f >= 1000.0 ? juce::String (f / 1000.0) + "k" : juce::String ((int) f);
    }

    /** Draws the curves on a logarithmic frequency axis with a labelled grid. */
    juce::Image drawPlot (const std::vector<Curve>& curves, const juce::String& title, double sampleRate,
                          const std::vector<std::pair<double, juce::String>>& markers)
    {
        juce::Image image (juce::Image::RGB, plotWidth, plotHeight, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xfff7f5ef));

        // The legend gets a column of its own to the right, clear of the curves.
        const juce::Rectangle<float> area (80.0f, 60.0f, (float) plotWidth - 340.0f, (float) plotHeight - 130.0f);
        // Curves end at half the sample rate, although the axis still runs to 20 kHz: at 32000 Hz
        // they stop at 16000 Hz.
        const double top = juce::jmin (highestFrequency, sampleRate * 0.5);

        // Starting both at 0 keeps the 0 dB line in the picture. The scan multiplies the frequency
        // by 1.02, giving about 350 evenly spaced points on the logarithmic axis.
        float lo = 0.0f, hi = 0.0f;
        for (const auto& curve : curves)
            for (double f = lowestFrequency; f <= top; f *= 1.02)
            {
                const auto dB = decibelsAt (curve.magnitudes, f, sampleRate);
                lo = juce::jmin (lo, dB);
                hi = juce::jmax (hi, dB);
            }

        // The limits get 1 dB of margin and are rounded outwards to whole steps. Levels from -17.5
        // to 0.2 dB span 17.7, so the step is 3, lo becomes -21 and hi becomes 3. The floor of -96
        // is a multiple of all three steps, so a grid line still falls on 0 dB. hi ends at least
        // one step above 0, so yFor cannot divide by zero.
        const float step = (hi - lo) > 36.0f ? 12.0f : (hi - lo) > 18.0f ? 6.0f : 3.0f;
        lo = juce::jmax (-96.0f, std::floor ((lo - 1.0f) / step) * step);
        hi = std::ceil ((hi + 1.0f) / step) * step;

        auto xFor = [&] (double f)
        {
            // Equal ratios get equal widths: 200 Hz lies log (10) / log (1000), a third, of the
            // way across.
            return area.getX() + area.getWidth() * (float) (std::log (f / lowestFrequency) / std::log (highestFrequency / lowestFrequency));
        };
        auto yFor = [&] (float dB) { return area.getBottom() - area.getHeight() * (dB - lo) / (hi - lo); };

        const auto typeface = makeToolTypeface();
        auto font = [&typeface] (float height) { return juce::Font (juce::FontOptions (height).withTypeface (typeface)); };
        g.setFont (font (15.0f));

        // Grid: every 1-2-5 step in frequency, labelled at the decades' 1, 2 and 5.
        for (double decade = 10.0; decade <= 10000.0; decade *= 10.0)
            for (int k = 1; k <= 9; ++k)
            {
                const double f = decade * k;
                // The first decade contributes only 20 to 90 Hz and the last only 10 and 20 kHz.
                if (f < lowestFrequency || f > highestFrequency)
                    continue;

                const bool labelled = k == 1 || k == 2 || k == 5;
                g.setColour (juce::Colour (labelled ? 0xffc9c4b6 : 0xffe4e0d6));
                g.drawVerticalLine ((int) xFor (f), area.getY(), area.getBottom());

                if (labelled)
                {
                    g.setColour (juce::Colour (0xff55534c));
                    g.drawText (frequencyLabel (f), juce::Rectangle<float> (xFor (f) - 30.0f, area.getBottom() + 6.0f, 60.0f, 18.0f),
                                juce::Justification::centred, false);
                }
            }

        // The small tolerance keeps the top line when repeated float additions land just above hi.
        for (float dB = lo; dB <= hi + 0.01f; dB += step)
        {
            g.setColour (juce::Colour (std::abs (dB) < 0.01f ? 0xff9d998c : 0xffd6d2c6));
            g.drawHorizontalLine ((int) yFor (dB), area.getX(), area.getRight());
            g.setColour (juce::Colour (0xff55534c));
            g.drawText (juce::String (dB, 0) + " dB", juce::Rectangle<float> (area.getX() - 76.0f, yFor (dB) - 9.0f, 68.0f, 18.0f),
                        juce::Justification::centredRight, false);
        }

        g.drawText ("frequency (Hz)", juce::Rectangle<float> (area.getX(), area.getBottom() + 28.0f, area.getWidth(), 20.0f),
                    juce::Justification::centred, false);

        for (const auto& [frequency, label] : markers)
        {
            const float x = xFor (frequency);
            g.setColour (juce::Colour (0xffb5452f));
            const float dashes[] = { 6.0f, 4.0f };
            g.drawDashedLine ({ x, area.getY(), x, area.getBottom() }, dashes, 2, 1.2f);
            g.drawText (label, juce::Rectangle<float> (x + 4.0f, area.getY() + 4.0f, 160.0f, 18.0f),
                        juce::Justification::centredLeft, false);
        }

        g.saveState();
        // Levels under the -96 dB floor map below the frame, and the clip keeps them off the axis
        // labels.
        g.reduceClipRegion (area.toNearestInt());

        for (const auto& curve : curves)
        {
            juce::Path path;
            bool started = false;

            for (float x = area.getX(); x <= area.getRight(); x += 1.0f)
            {
                // The inverse of xFor, giving one point per pixel column.
                const double f = lowestFrequency * std::pow (highestFrequency / lowestFrequency, (x - area.getX()) / area.getWidth());

                // Keeps decibelsAt within the spectrum at low sample rates.
                if (f > top)
                    break;

                const auto y = yFor (decibelsAt (curve.magnitudes, f, sampleRate));
                if (started)
                    path.lineTo (x, y);
                else
                    path.startNewSubPath (x, y);

                started = true;
            }

            g.setColour (curve.colour);
            g.strokePath (path, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        // The clip must go before the legend is drawn, since that lies wholly outside the plot
        // area.
        g.restoreState();
        g.setColour (juce::Colour (0xff55534c));
        g.drawRect (area, 1.0f);

        const float rowHeight = 19.0f;
        // The height follows the number of curves: 4 rows take 86 pixels and 12 take 238.
        auto legend = juce::Rectangle<float> (area.getRight() + 20.0f, area.getY(), 220.0f, rowHeight * (float) curves.size() + 10.0f);
        g.setColour (juce::Colour (0xeef7f5ef));
        g.fillRect (legend);
        g.setColour (juce::Colour (0xffc9c4b6));
        g.drawRect (legend, 1.0f);

        for (size_t i = 0; i < curves.size(); ++i)
        {
            const float y = legend.getY() + 5.0f + rowHeight * (float) i;
            g.setColour (curves[i].colour);
            g.fillRect (legend.getX() + 10.0f, y + rowHeight * 0.5f - 1.5f, 28.0f, 3.0f);
            g.setColour (juce::Colour (0xff2a2a2a));
            g.drawText (curves[i].name, juce::Rectangle<float> (legend.getX() + 46.0f, y, 170.0f, rowHeight),
                        juce::Justification::centredLeft, false);
        }

        g.setFont (font (20.0f));
        g.setColour (juce::Colour (0xff2a2a2a));
        g.drawText (title, juce::Rectangle<float> (20.0f, 14.0f, (float) plotWidth - 40.0f, 30.0f),
                    juce::Justification::centredLeft, true);

        return image;
    }
}

bool plotResponse (PluginSession& session, double sampleRate, const juce::File& png, juce::String& error)
{
    auto& plugin = session.getPlugin();

    // One render serves two curves: with only the left input driven, channel 0 holds the direct
    // path and channel 1 what crosses to the right.
    const auto fromLeft = impulseAnswer (plugin, sampleRate, 1.0f, 0.0f);
    // Opposite impulses are pure side, (1 - -1) / 2 = 1. The gain of -1 subtracts the right output
    // from the left, and halving completes the same formula.
    auto side = impulseAnswer (plugin, sampleRate, 1.0f, -1.0f);
    side.addFrom (0, 0, side, 1, 0, fftSize, -1.0f);
    side.applyGain (0, 0, fftSize, 0.5f);

    const std::vector<Curve> curves {
        { "left to left",  juce::Colour (0xff1f5fa8), spectrumOf (fromLeft.getReadPointer (0)) },
        { "left to right", juce::Colour (0xff8d9fb3), spectrumOf (fromLeft.getReadPointer (1)) },
        { "mid",           juce::Colour (0xff2a2a2a), midSpectrum (plugin, sampleRate) },
        { "side",          juce::Colour (0xffd07a18), spectrumOf (side.getReadPointer (0)) },
    };

    const auto note = session.currentNote();
    const double f = noteFrequency (note);
    const auto title = session.getDescription().name + ": " + session.describeSettings() + ", "
                     + juce::String (sampleRate, 0) + " Hz";

    return writePngAtomically (drawPlot (curves, title, sampleRate,
                               { { f, noteName (note) + " " + juce::String (f) + " Hz" },
                                 { f + f, "octave " + juce::String (f + f) + " Hz" } }),
                     png, error);
}

bool plotAllNotes (PluginSession& session, double sampleRate, const juce::File& png, juce::String& error)
{
    auto* tone = session.findParameter (parameters::tone);

    if (tone == nullptr)
    {
        error = session.getDescription().name + " has no tone parameter";
        return false;
    }

    // The host's normalised value is kept, so it can be put back without conversion.
    const auto previous = tone->getValue();
    std::vector<Curve> curves;

    for (int note = 0; note < 12; ++note)
    {
        // Twelve notes span 0 to 1 in eleven steps: note 3 is 3 / 11, about 0.273.
        tone->setValueNotifyingHost ((float) note / 11.0f);
        // The hue is divided by 12, not 11, because hue 1 is the same red as hue 0 and the last
        // note would look like the first.
        curves.push_back ({ noteName (note) + " " + juce::String (noteFrequency (note)) + " Hz",
                            juce::Colour::fromHSV ((float) note / 12.0f, 0.75f, 0.75f, 1.0f),
                            midSpectrum (session.getPlugin(), sampleRate) });
    }

    // Restored before the picture is written, so a failed write still leaves the user's tone in
    // place.
    tone->setValueNotifyingHost (previous);

    // Cuts the leading "Tone A, ", which would be misleading over curves for all notes.
    const auto settings = session.describeSettings().fromFirstOccurrenceOf (", ", false, false);
    const auto title = session.getDescription().name + ": mid response of every note; " + settings + ", "
                     + juce::String (sampleRate, 0) + " Hz";

    return writePngAtomically (drawPlot (curves, title, sampleRate, {}), png, error);
}
}
