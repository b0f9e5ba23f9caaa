#pragma once

#include "app/seams/AbstractCallClient.h"
#include "app/seams/AbstractControlServer.h"
#include "app/seams/AbstractDiskSpeedTester.h"
#include "app/seams/AbstractEncoderSpeedTester.h"
#include "app/seams/AbstractSupportPackage.h"
#include "app/seams/CallBalance.h"

#include <functional>
#include <memory>

namespace kb {

class UserDefaults;

// The components the application state owns whose code lives above the application core
// (the control server, the diagnostics): the state reaches them only through their
// abstract interfaces, and whoever composes the application (the shell, a test) says
// which implementation each one is. Every factory is required; the state calls each once,
// from its constructor, in its creation order, with the settings store it uses.
struct AppServices {
    std::function<std::unique_ptr<AbstractDiskSpeedTester>(UserDefaults&)> makeDiskSpeedTester;
    std::function<std::unique_ptr<AbstractEncoderSpeedTester>(UserDefaults&)> makeEncoderSpeedTester;
    std::function<std::unique_ptr<AbstractSupportPackage>(UserDefaults&)> makeSupportPackage;
    std::function<std::unique_ptr<AbstractControlServer>(UserDefaults&)> makeControlServer;
    // The one exception: optional, and called by every AppState::startCall() for a new
    // call rather than by the constructor. Empty where the build has no call service; a
    // call then never starts. It makes none while no account for the service is set up
    // (its credential is missing); the state then says so.
    std::function<std::unique_ptr<AbstractCallClient>(UserDefaults&)> makeCallClient{};
    // Optional like the call: asks the call service for the balance while no call runs
    // (AppState::refreshCallBalance()). Empty: the balance is only what calls report.
    CallBalanceFetcher fetchCallBalance{};
};

} // namespace kb
