#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
    // The value-tree state runs a timer, and timers need a message manager.
    struct JuceEnvironment final : public ::testing::Environment
    {
        void SetUp() override    { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override { juce.reset(); }

        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    };
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
