#include "Lv2EditorInstance.h"
#include "Lv2PortLayout.h"

#include <cmath>
#include <cstring>
#include <limits>

#if JUCE_LINUX || JUCE_BSD
 #include <link.h>
#endif

namespace
{
    // The whole scales that toolkits apply to a socket on their own (GDK_SCALE,
    // QT_SCALE_FACTOR, desktop settings): a parent window this much larger than asked is the
    // host's logical pixels, not a size the user chose.
    constexpr float socketScales[] { 1.25f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f, 4.0f };

    // How often the idle calls look at the parent window's size: four times a second.
    constexpr int idlesPerParentCheck = 15;

    /** Whether suil's wrapper of X11 UIs for Qt is loaded into the host: the UI is then
        embedded in a Qt socket.
    */
    bool suilEmbedsInQt()
    {
       #if JUCE_LINUX || JUCE_BSD
        bool found = false;
        dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* result)
        {
            if (info->dlpi_name != nullptr && std::strstr (info->dlpi_name, "libsuil_x11_in_qt") != nullptr)
                *static_cast<bool*> (result) = true;

            return 0;
        }, &found);
        return found;
       #else
        return false;
       #endif
    }
}

Lv2EditorInstance::Lv2EditorInstance (Lv2PluginInstance& p, void* parent, LV2UI_Write_Function writeFunction,
                                      LV2UI_Controller c, const LV2UI_Resize* resize, const LV2UI_Touch* touch,
                                      const LV2_URID_Map* map, const LV2_Options_Option* options)
    : plugin (&p), write (writeFunction), controller (c), hostResize (resize), hostTouch (touch),
      embedded (p.getProcessor()),
      parentWindow ((unsigned long) reinterpret_cast<uintptr_t> (parent)),
      inQtSocket (suilEmbedsInQt())
{
    plugin->setUi (this);

    if (! embedded.hasEditor())
        return;

    if (map != nullptr && map->map != nullptr)
    {
        scaleFactorKey = map->map (map->handle, LV2_UI__scaleFactor);
        floatType = map->map (map->handle, LV2_ATOM__Float);
    }

    setOptions (options);
    embedded.onEditorResizedItself = [this] { return askHostForEditorSize(); };
    embedded.embedIn (parent);
    askHostForEditorSize();
}

Lv2EditorInstance::~Lv2EditorInstance()
{
    if (plugin != nullptr)
    {
        // Closed in the middle of a drag, the knob ends its gesture: the host hears of it
        // while the UI may still tell it.
        embedded.deleteEditor();
        tellHostOfChangesInside();
        plugin->setUi (nullptr);
    }

    // Instances freed on other threads meanwhile go here, on this thread, while JUCE is up.
    Lv2PluginInstance::deleteFreedInstances();
}

void Lv2EditorInstance::instanceIsGone()
{
    embedded.deleteEditor();
    plugin = nullptr;
}

int Lv2EditorInstance::idle()
{
    Lv2PluginInstance::deleteFreedInstances();

    if (plugin == nullptr)
        return 1;

    embedded.processPendingEvents();

    if (--idlesUntilParentCheck <= 0)
    {
        idlesUntilParentCheck = idlesPerParentCheck;
        followParentWindow();
    }

    // The editor follows the ports the host changed, and the host the knobs the user moved.
    plugin->getParameterPorts().notifyHostChanges();
    tellHostOfChangesInside();
    return 0;
}

void Lv2EditorInstance::tellHostOfChangesInside()
{
    auto& ports = plugin->getParameterPorts();

    const auto touch = [this] (uint32_t port, bool grabbed)
    {
        if (hostTouch != nullptr && hostTouch->touch != nullptr)
            hostTouch->touch (hostTouch->handle, port, grabbed);
    };

    ports.forEachChangeInside ([&] (size_t index, const Lv2ParameterPorts::Change& change)
    {
        using Step = Lv2ParameterPorts::Change::Step;
        const auto port = Lv2PortLayout::portForParameter ((int) index);

        for (const auto step : change)
        {
            if (step != Step::value)
            {
                touch (port, step == Step::gestureBegin);
                continue;
            }

            // The value the user set.
            const auto value = ports.portValueOf (index, change.normalisedValue);

            if (write != nullptr)
                write (controller, port, sizeof (value), 0, &value);

            // The host's port is the truth: a write it does not take is undone.
            ports.writtenToHost (index);
        }
    });
}

int Lv2EditorInstance::resizeFromHost (int width, int height)
{
    embedded.setWindowSizeFromHost (width, height);
    return 0;
}

LV2_Options_Status Lv2EditorInstance::setOptions (const LV2_Options_Option* options)
{
    if (options == nullptr || scaleFactorKey == 0)
        return LV2_OPTIONS_SUCCESS;

    for (auto* option = options; option->key != 0 || option->value != nullptr; ++option)
        if (option->key == scaleFactorKey && option->value != nullptr)
        {
            const auto value = option->type == floatType && option->size == sizeof (float)
                             ? juce::readUnaligned<float> (option->value) : std::numeric_limits<float>::quiet_NaN();

            if (! EmbeddedEditor::isUsableScale (value))
                return LV2_OPTIONS_ERR_BAD_VALUE;

            setScaleFromHost (value);
        }

    return LV2_OPTIONS_SUCCESS;
}

LV2_Options_Status Lv2EditorInstance::getOptions (LV2_Options_Option* options) const
{
    if (options == nullptr)
        return LV2_OPTIONS_SUCCESS;

    auto status = LV2_OPTIONS_SUCCESS;

    for (auto* option = options; option->key != 0 || option->value != nullptr; ++option)
    {
        if (scaleFactorKey != 0 && option->key == scaleFactorKey)
        {
            option->type = floatType;
            option->size = sizeof (float);
            scaleAnswered = embedded.getScale();
            option->value = &scaleAnswered;
        }
        else
        {
            status = LV2_OPTIONS_ERR_UNKNOWN;
        }
    }

    return status;
}

void Lv2EditorInstance::setScaleFromHost (float newScale)
{
    // In a Qt socket Qt scales the socket itself and takes every size, the window's own too,
    // in its logical pixels: the editor starts at its own units there and takes the scale
    // from the socket's size, as with a host that gives none.
    if (inQtSocket)
        return;

    hostGivesScale = ! juce::exactlyEqual (newScale, 1.0f);
    embedded.setScale (newScale);

    // At instantiation the constructor asks once the editor is in the host's window.
    if (embedded.isEmbedded())
        askHostForEditorSize();
}

void Lv2EditorInstance::followParentWindow()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr || parentWindow == 0 || ! embedded.hasEditor() || hostGivesScale || askedOfHost.x <= 0)
        return;

    // A parent the host has already destroyed must not end the host through its X error
    // handler: the error of this one request is kept to ourselves.
    auto* x11 = juce::X11Symbols::getInstance();
    XWindowAttributes attributes {};
    x11->xSync (display, False);
    const auto hostHandler = x11->xSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });
    const auto found = x11->xGetWindowAttributes (display, (::Window) parentWindow, &attributes) != 0;
    x11->xSync (display, False);
    x11->xSetErrorHandler (hostHandler);

    if (! found)
        return;

    const juce::Point<int> parentSize { attributes.width, attributes.height };

    if (parentSize == embedded.getWindowSize() || parentSize.x <= 0 || parentSize.y <= 0)
        return;

    // A socket a whole scale larger than asked: the host's toolkit scales it. Any other size is
    // the host's or the user's, taken as resizeFromHost takes it.
    for (const auto socketScale : socketScales)
    {
        if (std::abs ((float) parentSize.x - (float) askedOfHost.x * socketScale) <= 1.0f
            && std::abs ((float) parentSize.y - (float) askedOfHost.y * socketScale) <= 1.0f)
        {
            embedded.setScale (socketScale);
            return;
        }
    }

    if (parentSize != askedOfHost)
        resizeFromHost (parentSize.x, parentSize.y);
   #endif
}

bool Lv2EditorInstance::askHostForEditorSize()
{
    if (! embedded.hasEditor())
        return false;

    // A host that gave a scale counts in pixels; a toolkit that scales the socket itself
    // counts in the editor's units, and would scale a scaled size once more.
    const auto pixels = embedded.getEditorSizeInPixels();
    const auto asked = hostGivesScale ? pixels : embedded.getEditorSizeInUnits();

    // A host that refuses the size (ui:resize answers non-zero) keeps its window as it is.
    if (hostResize != nullptr && hostResize->ui_resize != nullptr
        && hostResize->ui_resize (hostResize->handle, asked.x, asked.y) != 0)
        return false;

    askedOfHost = asked;
    embedded.fitWindowToEditor();
    return true;
}
