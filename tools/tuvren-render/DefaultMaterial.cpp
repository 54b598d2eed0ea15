#include "DefaultMaterial.h"
#include "RenderOptions.h"

namespace tuvren
{
namespace
{
    /** Pink noise from white noise through a set of first-order filters (Kellet's economy form). */
    struct PinkNoise
    {
        explicit PinkNoise (juce::int64 seed) : random (seed) {}

        float next()
        {
            const double white = random.nextDouble() * 2.0 - 1.0;
            b0 = 0.99765 * b0 + white * 0.0990460;
            b1 = 0.96300 * b1 + white * 0.2965164;
            b2 = 0.57000 * b2 + white * 1.0526913;
            return (float) ((b0 + b1 + b2 + white * 0.1848) * 0.12);
        }

        juce::Random random;
        double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    };
}

juce::AudioBuffer<float> makeDefaultMaterial (double sampleRate, int note, double seconds)
{
    const int n = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> audio (2, n);

    const double root = noteFrequency (note);
    const double ratios[] = { 1.0, 1.189207, 1.498307, 2.0 };   // root, minor third, fifth, octave
    PinkNoise midNoise (17), sideNoise (29);

    for (int i = 0; i < n; ++i)
    {
        const double t = i / sampleRate;
        const double swell = std::sin (juce::MathConstants<double>::pi * t / seconds);
        double mid = 0.0, side = 0.0;

        for (size_t k = 0; k < 4; ++k)
        {
            const double f = root * ratios[k];
            mid += std::sin (juce::MathConstants<double>::twoPi * f * t) * 0.12;
            // The side voices are detuned a little, so the two channels do not move together.
            side += std::sin (juce::MathConstants<double>::twoPi * f * 1.003 * t + (double) k) * 0.06;
        }

        mid = mid * swell + midNoise.next() * 0.05;
        side = side * swell + sideNoise.next() * 0.04;

        audio.setSample (0, i, (float) (mid + side));
        audio.setSample (1, i, (float) (mid - side));
    }

    return audio;
}
}
