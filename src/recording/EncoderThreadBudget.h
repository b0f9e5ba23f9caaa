#pragma once

namespace kb {

// Shares the machine's cores among the movie encoders of a recording, so that the
// encoders of many writers do not crowd out the capture threads, the test patterns, the
// audio queue and the interface, while each encoder has threads enough to keep up.
//
// The rule: one core in eight (at least one) is left out of the share; the other cores
// are divided among the registered writers, rounded up, at least one thread each. So on
// 8 cores one writer's encoder gets 7 threads, two get 4 each, three get 3, four to six
// get 2 and from seven writers on every encoder gets one thread. Rounding up lets the
// encoders together ask for up to a thread per writer more than the shared cores: a
// 1080p50 H.264 encode needs about one to two cores, and with one thread each five
// such encoders used under four of eight cores while they dropped pictures. Each writer
// takes its share when its encoder starts (on its first picture); a writer added during
// a recording takes the share of the writers then registered and the earlier ones keep
// theirs.
//
// Every movie writer holds a Registration for its life. Thread-safe.
class EncoderThreadBudget {
public:
    class Registration {
    public:
        Registration();
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
    };

    // The share of one encoder now: threadsPerEncoder(cores(), registeredWriters()).
    static int threadsPerEncoder();
    // The rule above for `cores` cores and `writers` writers (0 counts as 1).
    static int threadsPerEncoder(int cores, int writers);
    // Cores the encoders share: all but one in eight, at least one.
    static int encoderCores(int cores);
    static int registeredWriters();
    // The hardware's cores, at least 1.
    static int cores();
};

} // namespace kb
