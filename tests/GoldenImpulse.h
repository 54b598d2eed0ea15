#pragma once

/** First samples of the answer to a left-channel unit impulse at 44100 Hz with the default
    parameters (note A, amount -18 dB, output 0 dB), to the digits they are known to, and
    the tolerance those digits allow.
*/
namespace GoldenImpulse
{
    struct Sample { float left, right; double leftTolerance, rightTolerance; };

    constexpr Sample samples[] = {
        { 1.0576051f,   0.0628279f,   5.0e-8, 5.0e-8 },
        { -0.0102089f, -0.00046805f,  5.0e-8, 5.0e-9 },
        { -0.0092842f, -0.00091427f,  5.0e-8, 5.0e-9 },
        { -0.0084030f, -0.0013279f,   5.0e-8, 5.0e-8 },
    };

    constexpr int numSamples = 4;
}
