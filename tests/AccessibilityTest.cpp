#include "EditorTestSupport.h"

using namespace EditorTestSupport;
using namespace TestSupport;

// Screen readers (served by JUCE's accessibility on Windows and macOS) read each control's
// name and its value as a person says it; the parameters keep the texts that hosts show.
TEST (Accessibility, ControlsSayTheirNamesAndValuesAsAPersonWould)
{
    auto p = makeProcessorWithStoredHeight (580);
    auto editor = openEditor (*p);
    ASSERT_NE (editor, nullptr);

    // The handlers JUCE makes for the controls, as a screen reader reaches them once the
    // editor is on a desktop.
    const auto spoken = [] (std::unique_ptr<juce::AccessibilityHandler> handler)
    {
        EXPECT_NE (handler, nullptr);

        if (handler == nullptr || handler->getValueInterface() == nullptr)
            return std::make_pair (juce::String(), juce::String());

        return std::make_pair (handler->getTitle(), handler->getValueInterface()->getCurrentValueAsString());
    };

    struct Setting
    {
        const char* id;
        float plainValue;
        int control;            // knob index, or 3 for the switch
        const char* title;
        const char* value;
        const char* hostText;   // what the parameter tells a host, unchanged
    };

    const Setting settings[] {
        { "tone", 9.0f, 0, "Tone", "A", "9" },
        { "tone", 0.0f, 0, "Tone", "C", "0" },
        { "tone", 11.0f, 0, "Tone", "B", "11" },
        { "tone", 1.0f, 0, "Tone", "C#", "1" },
        { "amount", -18.0f, 1, "Amount", "-18.0 dB", "-18.0" },
        { "amount", 0.0f, 1, "Amount", "0.0 dB", "0.0" },
        { "output", -6.5f, 2, "Output", "-6.5 dB", "-6.5" },
        { "output", 20.0f, 2, "Output", "20.0 dB", "20.0" },
        { "bypass", 1.0f, 3, "Effect", "On", "On" },
        { "bypass", 0.0f, 3, "Effect", "Off", "Off" },
    };

    for (const auto& setting : settings)
    {
        SCOPED_TRACE (juce::String (setting.id) + " at " + juce::String (setting.plainValue));
        auto* parameter = p->parameterState.getParameter (setting.id);
        ASSERT_NE (parameter, nullptr);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.plainValue));

        const auto [title, value] = spoken (setting.control < 3 ? editor->getKnob (setting.control).createAccessibilityHandler()
                                                                : editor->getSwitch().createAccessibilityHandler());
        EXPECT_EQ (title, setting.title);
        EXPECT_EQ (value, setting.value);
        EXPECT_EQ (parameter->getText (parameter->getValue(), 64), setting.hostText);
    }

    // A screen reader that sets a knob by its text reaches the parameter.
    auto toneHandler = editor->getKnob (0).createAccessibilityHandler();
    ASSERT_NE (toneHandler, nullptr);
    toneHandler->getValueInterface()->setValueAsString ("E");
    EXPECT_EQ (p->parameterState.getParameter ("tone")->convertFrom0to1 (p->parameterState.getParameter ("tone")->getValue()), 4.0f);
}
