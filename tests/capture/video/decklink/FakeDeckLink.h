/*
 * Loads the fake driver library into the test process and gives tests typed access to the controls
 * it exports. The constructor loads it through DeckLinkRuntime, as the code under test sees it,
 * and then opens it again to look up the control functions by name. A test calls configure()
 * first, drives the cards through the function pointers, and reads back what the driver recorded
 * with input() and output().
 */
#pragma once

#include "capture/video/decklink/DeckLinkRuntime.h"
#include "FakeDeckLinkControl.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>

namespace kb::test {

// The project's fake driver loaded in this process, with its test controls. Each test
// configures the cards it needs; ctest runs every test in a process of its own, and
// configure() replaces whatever an earlier test in the same process left.
struct FakeDeckLink {
    FakeDeckLink()
    {
        // The order matters little to the result, but both loads must name the same library:
        // dlopen() gives an already loaded library's existing instance, so the controls act on the
        // cards the runtime sees.
        runtime = DeckLinkRuntime::load(KB_FAKE_DECKLINK_LIBRARY);
        handle = ::dlopen(KB_FAKE_DECKLINK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        EXPECT_TRUE(runtime->isLoaded() && handle) << KB_FAKE_DECKLINK_LIBRARY;
        resolve(fakedecklink::kConfigure, configureFn);
        resolve(fakedecklink::kPlug, plug);
        resolve(fakedecklink::kUnplug, unplug);
        resolve(fakedecklink::kDrainNotifications, drain);
        resolve(fakedecklink::kStep, step);
        resolve(fakedecklink::kInputState, inputState);
        resolve(fakedecklink::kOutputState, outputStateFn);
        resolve(fakedecklink::kDisplayed, displayed);
        resolve(fakedecklink::kLiveObjects, liveObjects);
    }
    ~FakeDeckLink()
    {
        // The constructor's checks are non-fatal, so the pointer may still be null here.
        if (configureFn)
            configureFn("{}");
    }

    // A fatal assertion leaves just this function; the calling test runs on after a refused
    // script.
    void configure(const std::string& json) { ASSERT_EQ(configureFn(json.c_str()), 0) << json; }

    struct InputState {
        std::uint32_t pixelFormat = 0;
        std::uint32_t mode = 0;
        int enableCount = 0;
    };
    InputState input(std::int64_t id) const
    {
        InputState state;
        inputState(id, &state.pixelFormat, &state.mode, &state.enableCount);
        return state;
    }

    struct OutputState {
        std::uint32_t mode = 0;
        int enableCount = 0;
        bool enabled = false;
    };
    OutputState output(std::int64_t id) const
    {
        OutputState state;
        outputStateFn(id, &state.mode, &state.enableCount, &state.enabled);
        return state;
    }

    std::shared_ptr<DeckLinkRuntime> runtime;
    void* handle = nullptr;
    KbFakeDeckLinkConfigure configureFn = nullptr;
    KbFakeDeckLinkPlug plug = nullptr;
    KbFakeDeckLinkUnplug unplug = nullptr;
    KbFakeDeckLinkDrainNotifications drain = nullptr;
    KbFakeDeckLinkStep step = nullptr;
    KbFakeDeckLinkInputState inputState = nullptr;
    KbFakeDeckLinkOutputState outputStateFn = nullptr;
    KbFakeDeckLinkDisplayed displayed = nullptr;
    KbFakeDeckLinkLiveObjects liveObjects = nullptr;

private:
    template <class F>
    void resolve(const char* name, F& into)
    {
        // The pointer type is deduced from the member passed in, so nothing checks it against the
        // exported function. A missing symbol leaves null and fails the test by name.
        into = handle ? reinterpret_cast<F>(::dlsym(handle, name)) : nullptr;
        EXPECT_TRUE(into) << name;
    }
};

} // namespace kb::test
