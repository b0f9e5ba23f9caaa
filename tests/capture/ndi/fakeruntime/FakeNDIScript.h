#pragma once

// The script a test gives the fake NDI runtime: a JSON file named by the environment
// variable KESTRELBLOOM_FAKE_NDI_SCRIPT, read afresh by every find poll and every receiver
// creation, so a test changes the network by rewriting it.
//
//   {
//     "log": "/tmp/x/events.jsonl",        // one JSON object a line: what the program called
//     "initializeFails": false,
//     "refuseReceivers": false,            // recv_create gives none
//     "sources": [{
//       "name": "A-Cam", "listed": true,   // listed: found by discovery
//       "formats": [{"frames": 10, "width": 64, "height": 36, "fps": 25, "audioChannels": 2}, ...],
//       "behindSeconds": 0.08, "jitterSeconds": 0.004,  // sender clock against the host clock
//       "timestamps": true,                // false: frames carry no timestamp
//       "jumpAtFrame": -1, "jumpSeconds": 0,            // from that frame on the sender clock is shifted
//       "strideExtraBytes": 0,             // row padding of the sent pictures
//       "toneHz": 440, "toneAmplitude": 0.5, "sampleRate": 48000,
//       "vanishAfterFrames": -1            // after that many pictures: no connection, nothing sent
//     }]
//   }
//
// A format step lasts "frames" pictures; the last step lasts for ever. Pictures are a
// solid colour; their first 8 bytes hold the sender timestamp and the next 4 the picture
// number, so tests can check the stamps a receiver gave them.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace fakendi {

struct Format {
    int frames = -1;
    int width = 64;
    int height = 36;
    double fps = 25;
    int audioChannels = 2;
};

struct SourceScript {
    std::string name;
    bool listed = true;
    std::vector<Format> formats{Format{}};
    double behindSeconds = 0;
    double jitterSeconds = 0;
    bool timestamps = true;
    long jumpAtFrame = -1;
    double jumpSeconds = 0;
    int strideExtraBytes = 0;
    double toneHz = 440;
    double toneAmplitude = 0.5;
    int sampleRate = 48000;
    long vanishAfterFrames = -1;

    // The format of picture `index`.
    const Format& formatAt(long index) const;
};

struct Script {
    std::string logPath;
    bool initializeFails = false;
    bool refuseReceivers = false;
    std::vector<SourceScript> sources;

    const SourceScript* source(const std::string& name) const;
};

// The script the environment names now; empty when there is none or it does not parse.
Script currentScript();

// Appends one event line to the script's log (thread-safe); nothing without a log.
void logEvent(const Script& script, const nlohmann::json& event);

// Monotonic seconds: the clock the program stamps with.
double monotonicSeconds();

} // namespace fakendi
