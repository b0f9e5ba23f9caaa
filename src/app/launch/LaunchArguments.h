#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace kb {

// The launch automation's reading of the process arguments. Argument 0 (the program's
// path) takes part in every scan like any other argument. An option matches a whole
// argument exactly, letter case included; its value is the argument right after it, taken
// verbatim even when it looks like an option.
//
// A plain value type; any thread.
class LaunchArguments {
public:
    static constexpr const char* kShowSettings = "--vis-indstillinger";
    static constexpr const char* kPlayLatest = "--afspil-seneste";
    static constexpr const char* kAddNDI = "--tilfoej-ndi";
    static constexpr const char* kAddTestPattern = "--tilfoej-testmoenster";
    static constexpr const char* kAddImage = "--tilfoej-billede";
    static constexpr const char* kRecordingCheck = "--qc-optag";
    static constexpr const char* kSoundboardCheck = "--qc-lyd";
    static constexpr const char* kDemo = "--demo-koreografi";
    static constexpr const char* kCallCheck = "--call-qc";
    static constexpr const char* kSupportCheck = "--qc-support";
    // Modifiers of the call check; they take no value.
    static constexpr const char* kCallHold = "--call-hold";
    static constexpr const char* kCallRecord = "--call-record";
    static constexpr const char* kCallKick = "--call-kick";

    // The options that start the launch task, in the order the gate tests them. The call
    // check's modifiers ("--call-hold", "--call-record", "--call-kick") are not among them.
    static constexpr std::array<const char*, 10> kGateOptions{
        kShowSettings, kPlayLatest,    kAddNDI, kAddTestPattern, kAddImage,
        kRecordingCheck, kSoundboardCheck, kDemo, kCallCheck,     kSupportCheck};

    explicit LaunchArguments(QStringList arguments);

    const QStringList& all() const { return arguments_; }

    bool contains(const char* option) const;
    // At least one gate option is present.
    bool passesGate() const;

    // The argument after the first occurrence of `option`; none when the option is absent
    // or is the last argument.
    std::optional<QString> valueAfterFirst(const char* option) const;
    // The argument after every occurrence of `option` that has one, in argument order.
    QStringList valuesAfterEach(const char* option) const;
    // The value after the first occurrence of `option` read as seconds (parseSeconds()).
    std::optional<double> secondsAfterFirst(const char* option) const;

    // A whole argument read as a number in the notation of the C locale, whatever the
    // process locale: optional sign, digits with an optional decimal point and exponent,
    // or hexadecimal notation. None for an empty text, a text that begins with white space
    // or has anything left over, and for infinity and not-a-number (neither can be a
    // length of time to wait).
    static std::optional<double> parseSeconds(const QString& text);

private:
    QStringList arguments_;
};

} // namespace kb
