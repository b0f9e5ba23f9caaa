#pragma once

namespace kb {

// Shares the machine's cores among the movie encoders of a recording. Every movie writer
// holds a Registration for its life; when its encoder starts (on the first picture) it
// asks for its share, so that the encoders of all writers together use about as many
// threads as there are cores. Thread-safe.
class EncoderThreadBudget {
public:
    class Registration {
    public:
        Registration();
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
    };

    // Cores divided among the registered writers, rounded to the nearest whole thread,
    // at least 1.
    static int threadsPerEncoder();
    static int registeredWriters();
    // Cores the budget shares (the hardware's count, at least 1).
    static int cores();
};

} // namespace kb
