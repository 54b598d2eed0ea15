/*
 * Turns the argument list into a RenderOptions value, or into one line of error text and an empty
 * result. parseRenderOptions walks the arguments once from left to right, and its lambdas consume
 * the value after an option. Parameters given by their own option and through --param both end in
 * applySetting, so they share the same checks. The first failure ends the parse. A repeated option
 * overwrites the earlier one, but a second input file is refused.
 */
#include "RenderOptions.h"
#include "ParameterTable.h"

namespace tuvren
{
// The ranges in this text are not read by the parser; a changed limit in parseRenderOptions or the
// parameter table must be repeated here.
const char* const usageText =
    "usage: tuvren-render [input.wav|.aif] [-o output] [options]\n"
    "\n"
    "Plays audio through the XR Tuvren VST3 plug-in, offline, as a host does.\n"
    "With no input, a few seconds of built-in stereo material are used.\n"
    "\n"
    "  --plugin PATH        the VST3 bundle (default: ~/.vst3/XR Tuvren.vst3, else the built one)\n"
    "  -o FILE              where to write the processed audio (never the input)\n"
    "  --force              overwrite an existing output file\n"
    "  --float              write 32-bit floating point instead of the input's bit depth\n"
    "  --block N            block size, 1 to 65536 (default 512)\n"
    "  --tone NOTE          C, C#, D ... B, or 0 to 11\n"
    "  --amount DB          -20 to 0\n"
    "  --output DB          -20 to 20\n"
    "  --off, --on          switch the effect off or on\n"
    "  --param ID=VALUE     any of the above by parameter name or VST3 ID, e.g. 733630552=-12\n"
    "  --state-in FILE      restore a state saved with --state-out\n"
    "  --state-out FILE     save the plug-in's state as a host stores it\n"
    "  --list-params        print the parameters as the host sees them\n"
    "  --plot FILE.png      draw the measured magnitude response\n"
    "  --plot-all-notes     with --plot: the mid response of all twelve notes\n"
    "  --snapshot FILE.png  picture of the editor, opened through the host\n"
    "  --height H           with --snapshot: editor height, 290 to 2320\n"
    "  -h, --help           this text\n";

namespace
{
    // The character filter comes first because getDoubleValue gives 0 for a word such as "loud",
    // which would pass as a valid setting. It also keeps out "nan" and "inf" spelled as words.
    std::optional<double> parseNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || ! trimmed.containsOnly ("+-0123456789.eE"))
            return std::nullopt;

        const auto value = trimmed.getDoubleValue();
        return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
    }

    // Both ends of the range are allowed. The comparison is made on the double, before it is
    // narrowed to float.
    std::optional<float> parseDecibels (const juce::String& option, const juce::String& text,
                                        float minimum, float maximum, juce::String& error)
    {
        const auto value = parseNumber (text);

        if (! value.has_value() || *value < minimum || *value > maximum)
        {
            error = option + " must be a number of dB from " + juce::String (minimum) + " to "
                  + juce::String (maximum) + ", not '" + text + "'";
            return std::nullopt;
        }

        return (float) *value;
    }

    // The unit is placed directly before "from" in the message, so it must be empty or end in a
    // space, as "of pixels " does.
    std::optional<int> parseWholeNumber (const juce::String& option, const juce::String& text, int minimum, int maximum,
                                         const char* unit, juce::String& error)
    {
        const auto value = parseNumber (text);

        // A number equal to its own floor is whole: 1e3 passes as 1000 and 512.5 fails. The range
        // is checked before the cast below, so the conversion to int cannot overflow.
        if (! value || ! juce::exactlyEqual (*value, std::floor (*value)) || *value < minimum || *value > maximum)
        {
            error = option + " must be a whole number " + juce::String (unit) + "from " + juce::String (minimum)
                  + " to " + juce::String (maximum) + ", not '" + text + "'";
            return std::nullopt;
        }

        return (int) *value;
    }

    /** The options that name a file, and where each one goes. */
    juce::File RenderOptions::* fileOptionFor (const juce::String& option)
    {
        // Pointers to members let a single branch of the parser store every file option through
        // options.*member. A new file option needs only a row here and its field.
        static const std::pair<const char*, juce::File RenderOptions::*> fileOptions[] = {
            { "--plugin", &RenderOptions::plugin },       { "-o", &RenderOptions::output },
            { "--state-in", &RenderOptions::stateIn },    { "--state-out", &RenderOptions::stateOut },
            { "--plot", &RenderOptions::plot },           { "--snapshot", &RenderOptions::snapshot },
        };

        for (const auto& [name, member] : fileOptions)
            if (option == name)
                return member;

        // Null tells the parser to go on to its other options.
        return nullptr;
    }

    /** One parameter setting, by the parameter's name or its VST3 ID, in its own units. */
    bool applySetting (RenderOptions& options, const juce::String& key, const juce::String& text, juce::String& error)
    {
        // Only the key is lowered, so an id in the parameter table must be lower case to match.
        const auto k = key.trim().toLowerCase();

        // The VST3 ID is compared as decimal text, not as a number, so a leading zero makes it a
        // different key.
        const auto names = [&k] (const parameters::Parameter& p) { return k == p.id.data() || k == juce::String (p.vst3Id); };

        if (names (parameters::tone))
        {
            options.tone = parseNote (text);

            if (! options.tone)
                error = "tone must be a note C, C#, D, D#, E, F, F#, G, G#, A, A#, B or a number from 0 to 11, not '" + text + "'";

            return options.tone.has_value();
        }

        // The inner assignment stores the result, which is empty on failure, and has_value turns
        // it into the return value. parseDecibels has set error by then.
        if (names (parameters::amount))
            return (options.amount = parseDecibels ("amount", text, parameters::amount.minimum, parameters::amount.maximum, error)).has_value();

        if (names (parameters::output))
            return (options.outputGain = parseDecibels ("output", text, parameters::output.minimum, parameters::output.maximum, error)).has_value();

        if (names (parameters::bypass))
        {
            // The words describe the effect and not a bypass: bypass=on sets effectOn to true, the
            // same as --on.
            const auto t = text.trim().toLowerCase();

            if (t == "on" || t == "1" || t == "true")  { options.effectOn = true;  return true; }
            if (t == "off" || t == "0" || t == "false") { options.effectOn = false; return true; }

            error = "bypass (the effect's on switch) must be on or off, not '" + text + "'";
            return false;
        }

        error = "no parameter '" + key + "': use tone, amount, output, bypass or their VST3 IDs";
        return false;
    }
}

juce::String noteName (int index)
{
    // An index outside the table is clamped: -1 reads entry 0 and 12 reads entry 11.
    return parameters::noteNames[(size_t) juce::jlimit (0, 11, index)].data();
}

double noteFrequency (int index)
{
    return parameters::noteFrequencies[(size_t) juce::jlimit (0, 11, index)];
}

// Tries plain names, then flats, then digits. A flat is its letter moved one semitone down, and
// adding 11 modulo 12 does that without going negative: Db gives (2 + 11) % 12 = 1 and Cb gives (0
// + 11) % 12 = 11. The recursion goes one level deep, since the inner text is a single letter.
// This function writes no error; callers word their own.
std::optional<int> parseNote (const juce::String& text)
{
    const auto t = text.trim();

    for (int i = 0; i < 12; ++i)
        if (t.equalsIgnoreCase (parameters::noteNames[(size_t) i].data()))
            return i;

    // Flats name the same keys: Db is C#.
    if (t.length() == 2 && (t[1] == 'b') && juce::String ("CDEFGAB").containsChar (juce::CharacterFunctions::toUpperCase (t[0])))
        if (auto natural = parseNote (t.substring (0, 1)))
            return (*natural + 11) % 12;

    // Two digits at most keep getIntValue far from overflow. "07" gives 7, while "12" falls
    // through to the empty result.
    if (t.containsOnly ("0123456789") && t.isNotEmpty() && t.length() <= 2)
        if (const auto n = t.getIntValue(); n >= 0 && n <= 11)
            return n;

    return std::nullopt;
}

std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& args, juce::String& error)
{
    RenderOptions options;

    for (int i = 0; i < args.size(); ++i)
    {
        // Bound to the element at the present index, so it still names the option in messages
        // after value has moved i on.
        const auto& arg = args[i];

        // Moves the loop's own index, so the loop does not meet the value again as an argument.
        // The value is taken as it stands even with a leading dash, which lets "--amount -12"
        // work.
        auto value = [&]() -> std::optional<juce::String>
        {
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return std::nullopt;
            }

            return args[++i];
        };

        // A relative path is resolved against the working directory and an absolute one is kept.
        // When it returns nothing, value has already set error.
        auto file = [&]() -> std::optional<juce::File>
        {
            if (auto v = value())
                return juce::File::getCurrentWorkingDirectory().getChildFile (*v);

            return std::nullopt;
        };

        auto wholeNumber = [&] (int minimum, int maximum, const char* unit) -> std::optional<int>
        {
            if (auto v = value())
                return parseWholeNumber (arg, *v, minimum, maximum, unit, error);

            return std::nullopt;
        };

        if (const auto member = fileOptionFor (arg))
        {
            if (auto f = file()) options.*member = *f; else return std::nullopt;
        }
        else if (arg == "-h" || arg == "--help")
        {
            // Parsing goes on, so a bad argument after --help still fails the whole call.
            options.showHelp = true;
        }
        else if (arg == "--height")
        {
            if (auto h = wholeNumber (290, 2320, "of pixels ")) options.snapshotHeight = *h; else return std::nullopt;
        }
        else if (arg == "--block")
        {
            if (auto n = wholeNumber (1, 65536, "")) options.blockSize = *n; else return std::nullopt;
        }
        else if (arg == "--tone" || arg == "--amount" || arg == "--output")
        {
            const auto v = value();
            // Dropping the two dashes gives the key applySetting expects: "--tone A" is handled as
            // "--param tone=A" would be.
            if (! v || ! applySetting (options, arg.substring (2), *v, error)) return std::nullopt;
        }
        else if (arg == "--param")
        {
            const auto v = value();
            if (! v) return std::nullopt;

            if (! v->containsChar ('='))
            {
                error = "--param takes NAME=VALUE or VST3ID=VALUE, not '" + *v + "'";
                return std::nullopt;
            }

            // The split is at the first equals sign, and any later one stays in the value, where
            // the number or note check refuses it.
            if (! applySetting (options, v->upToFirstOccurrenceOf ("=", false, false),
                                v->fromFirstOccurrenceOf ("=", false, false), error))
                return std::nullopt;
        }
        else if (arg == "--off")            options.effectOn = false;
        else if (arg == "--on")             options.effectOn = true;
        else if (arg == "--force")          options.force = true;
        else if (arg == "--float")          options.floatOutput = true;
        else if (arg == "--list-params")    options.listParams = true;
        else if (arg == "--plot-all-notes") options.plotAllNotes = true;
        else if (arg.startsWith ("-") && arg != "-")
        {
            // A lone "-" does not get here; it is taken as an input file name below.
            error = "unknown option '" + arg + "' (see --help)";
            return std::nullopt;
        }
        else if (options.input == juce::File())
        {
            // A default-constructed File stands for "not given", here and in the checks after the
            // loop.
            options.input = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
        }
        else
        {
            error = "only one input file can be given ('" + options.input.getFileName() + "' and '" + arg + "')";
            return std::nullopt;
        }
    }

    // Checked after the loop so that the order of options does not matter: --plot-all-notes may
    // come before --plot.
    if (options.plotAllNotes && options.plot == juce::File())
    {
        error = "--plot-all-notes goes with --plot FILE.png";
        return std::nullopt;
    }

    if (options.snapshotHeight && options.snapshot == juce::File())
    {
        error = "--height goes with --snapshot FILE.png";
        return std::nullopt;
    }

    return options;
}
}
