// Arbitrary bytes as a saved project hands them to the built module: through the factory of
// the bundle, IComponent::setState and IEditController::setComponentState, then one block,
// then a save. The whole path runs, the VST3 client's trailer handling included. The saved
// state must restore and save again identically, and the audio must stay finite.

#include "RawHost.h"
#include "FuzzCheck.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>

using namespace tuvren::raw;

namespace
{
    void restoreProcessSave (const std::vector<uint8_t>& bytes)
    {
        // One instance for the whole run, as a host keeps a track's plug-in: creating one per
        // input would cost most of the run. Each input starts from the defaults. It is kept
        // to the end of the process, like the module.
        static auto& plugin = *new PluginInstance (defaultModulePath());
        static const auto defaults = [&]
        {
            plugin.start (48000.0, 64);
            return plugin.saveState();
        }();

        plugin.restoreState (defaults);
        check (plugin.saveState() == defaults);
        plugin.restoreState (bytes);

        AudioBuses buses (2, 2, 64);
        buses.fillWithSignal (0);
        check (plugin.process (buses, 64) == Steinberg::kResultTrue);
        check (buses.outputsAreFinite());

        const auto first = plugin.saveState();
        check (! first.empty());
        plugin.restoreState (first);
        check (plugin.saveState() == first);

        // Messages the plug-in posted meanwhile, as the host's UI loop would deliver them.
        HostContext::get().pumpEvents (0);
    }

    /** One thread with a host worker's 512 KiB stack runs every input, so that the plug-in
        always sees the same UI thread.
    */
    class Worker
    {
    public:
        Worker()
        {
            pthread_attr_t attributes;
            pthread_attr_init (&attributes);
            pthread_attr_setstacksize (&attributes, 512 * 1024);
            check (pthread_create (&thread, &attributes, &Worker::run, this) == 0);
            pthread_attr_destroy (&attributes);
        }

        void perform (std::function<void()> job)
        {
            std::unique_lock lock (mutex);
            pending = std::move (job);
            wake.notify_all();
            wake.wait (lock, [this] { return pending == nullptr; });
        }

    private:
        static void* run (void* self)
        {
            auto& worker = *static_cast<Worker*> (self);
            std::unique_lock lock (worker.mutex);

            for (;;)
            {
                worker.wake.wait (lock, [&] { return worker.pending != nullptr; });
                worker.pending();
                worker.pending = nullptr;
                worker.wake.notify_all();
            }

            return nullptr;
        }

        pthread_t thread {};
        std::mutex mutex;
        std::condition_variable wake;
        std::function<void()> pending;
    };
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static auto* worker = new Worker();
    const std::vector<uint8_t> bytes (data, data + size);
    worker->perform ([&bytes] { restoreProcessSave (bytes); });
    return 0;
}
