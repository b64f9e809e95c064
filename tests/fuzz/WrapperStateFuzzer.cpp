// SPDX-License-Identifier: GPL-3.0-or-later
//
// Hands any bytes to the built plug-in module as a VST3 host hands back a
// state it stored: through the component's setState, reading an IBStream.
// That is the path through JUCE's VST3 wrapper (its trailer and private data)
// that the processor-level state-chunk target never reaches. Inputs of even
// length come in a stream that tells its size, odd ones in one that does not
// (the wrapper reads the two differently). Besides "no crash, no hang, no
// undefined behaviour" it checks that a state the plug-in saves loads back
// and saves again with the same record and the same trailer. (The host
// parameters saved beside the record follow it on the plug-in's own message
// thread, so they may differ between two saves; so may the instance's sync
// role.)
//
// The module is the one this build made (MAROVANE_VST3_MODULE); it is loaded
// once, as a host loads it, with HOME pointed at a folder of the process's
// own (the instance keeps files there).

#include "FuzzCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
// A host's memory stream over bytes; the caller owns it (the wrapper only
// adds and releases references while it reads).
class MemoryStream final : public IBStream, public ISizeableStream
{
public:
    MemoryStream (std::vector<std::uint8_t> bytes, bool tellsSize) : data (std::move (bytes)), sizeable (tellsSize) {}
    virtual ~MemoryStream() = default;

    const std::vector<std::uint8_t>& bytes() const { return data; }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        *obj = nullptr;
        if (FUnknownPrivate::iidEqual (iid, FUnknown_iid) || FUnknownPrivate::iidEqual (iid, IBStream_iid))
            *obj = static_cast<IBStream*> (this);
        else if (sizeable && FUnknownPrivate::iidEqual (iid, ISizeableStream_iid))
            *obj = static_cast<ISizeableStream*> (this);
        if (*obj == nullptr)
            return kNoInterface;
        addRef();
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return (uint32) ++references; }
    uint32 PLUGIN_API release() override { return (uint32) --references; }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto count = (size_t) std::clamp<std::int64_t> (numBytes, 0, (std::int64_t) (data.size() - position));
        if (count > 0)
            std::memcpy (buffer, data.data() + position, count);
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = (int32) count;
        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;
        const auto* bytes = static_cast<const std::uint8_t*> (buffer);
        if (position + (size_t) numBytes > data.size())
            data.resize (position + (size_t) numBytes);
        std::copy (bytes, bytes + numBytes, data.begin() + (std::ptrdiff_t) position);
        position += (size_t) numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const auto base = mode == kIBSeekCur ? (int64) position : mode == kIBSeekEnd ? (int64) data.size() : 0;
        const auto target = base + pos;
        if (target < 0 || target > (int64) data.size())
            return kResultFalse;
        position = (size_t) target;
        if (result != nullptr)
            *result = target;
        return kResultTrue;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos == nullptr)
            return kInvalidArgument;
        *pos = (int64) position;
        return kResultTrue;
    }

    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        size = (int64) data.size();
        return kResultTrue;
    }

    tresult PLUGIN_API setStreamSize (int64 size) override
    {
        if (size < 0)
            return kInvalidArgument;
        data.resize ((size_t) size);
        position = std::min (position, data.size());
        return kResultTrue;
    }

private:
    std::vector<std::uint8_t> data;
    size_t position = 0;
    bool sizeable;
    std::atomic<int> references { 1 };
};

struct LoadedModule
{
    void* library = nullptr;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
};

LoadedModule& module()
{
    static LoadedModule loaded;
    return loaded;
}

void fail (const std::string& what)
{
    std::fprintf (stderr, "%s\n", what.c_str());
    std::abort();
}

void load()
{
    char home[] = "/tmp/marovane-fuzz-home-XXXXXX";
    if (mkdtemp (home) == nullptr)
        fail ("cannot make a home folder");
    setenv ("HOME", home, 1);
    // The instance's update check goes to a closed local port.
    setenv ("MAROVANE_WEB_HOST", "http://127.0.0.1:9", 0);

    auto& m = module();
    m.library = dlopen (MAROVANE_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (m.library == nullptr)
        fail (std::string ("cannot load ") + MAROVANE_VST3_MODULE + ": " + dlerror());

    auto* entry = reinterpret_cast<bool (*) (void*)> (dlsym (m.library, "ModuleEntry"));
    auto* getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (m.library, "GetPluginFactory"));
    if (entry == nullptr || getFactory == nullptr || ! entry (m.library) || (m.factory = getFactory()) == nullptr)
        fail ("the module has no working VST3 entry");

    for (int32 i = 0; i < m.factory->countClasses() && m.component == nullptr; ++i)
    {
        PClassInfo info;
        if (m.factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, "Audio Module Class") == 0)
            m.factory->createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&m.component));
    }
    if (m.component == nullptr || m.component->initialize (nullptr) != kResultOk)
        fail ("the module made no component");
}

std::vector<std::uint8_t> saveState()
{
    MemoryStream saved ({}, true);
    FUZZ_REQUIRE (module().component->getState (&saved) == kResultOk);
    return saved.bytes();
}

// What must survive a save and a load: the record without the instance's
// sync role, and the wrapper's trailer after the processor's chunk (the
// framework's binary XML block: eight bytes of header, the text, a zero).
struct Saved
{
    juce::String record;
    std::vector<std::uint8_t> trailer;

    explicit Saved (const std::vector<std::uint8_t>& state)
    {
        FUZZ_REQUIRE (state.size() > 8);
        const auto chunkSize = 9 + (size_t) juce::ByteOrder::littleEndianInt (state.data() + 4);
        FUZZ_REQUIRE (chunkSize <= state.size());
        trailer.assign (state.begin() + (std::ptrdiff_t) chunkSize, state.end());

        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.data(), (int) chunkSize);
        auto* persistent = xml != nullptr ? xml->getChildByName ("PersistentState") : nullptr;
        FUZZ_REQUIRE (persistent != nullptr);
        persistent->removeAttribute ("syncMode");
        persistent->removeAttribute ("syncInstanceId");
        persistent->deleteAllChildElementsWithTagName ("PreFollowerState");
        record = persistent->toString();
    }
};
} // namespace

#ifdef MAROVANE_FUZZ_CLOSE_MODULE_AT_EXIT
// libFuzzer ends a run with exit(), which destroys the module's statics while
// its instance's threads still use them (its tables are made on first use, so
// they are destroyed before anything registered at start). The target is
// linked with --wrap=exit: the module is closed first, as a host closes it.
// (The corpus replay of the normal suite leaves with _Exit.)
namespace
{
// What a host does when it closes the project and unloads the plug-in.
void unload()
{
    auto& m = module();
    if (m.component != nullptr)
    {
        m.component->terminate();
        m.component->release();
    }
    if (m.factory != nullptr)
        m.factory->release();
    if (m.library != nullptr)
        if (auto* exit = reinterpret_cast<bool (*)()> (dlsym (m.library, "ModuleExit")))
            exit();
    m = {};
}
} // namespace

extern "C" [[noreturn]] void __real_exit (int);
extern "C" [[noreturn]] void __wrap_exit (int status)
{
    unload();
    __real_exit (status);
}
#endif

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    load();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto* component = module().component;
    MemoryStream input ({ data, data + size }, size % 2 == 0);
    const auto result = component->setState (&input);
    FUZZ_REQUIRE (result == kResultTrue || result == kResultFalse);

    const auto saved = saveState();
    MemoryStream again (saved, true);
    FUZZ_REQUIRE (component->setState (&again) == kResultTrue);
    const Saved first (saved), second (saveState());
    FUZZ_REQUIRE (first.record == second.record);
    FUZZ_REQUIRE (first.trailer == second.trailer);
    return 0;
}
