// The "assignOutput" command: what the NDI output, a screen or a DeckLink card shows.

#include "control/ControlCommands.h"

#include "app/output/VideoOutputController.h"
#include "app/state/AppState.h"

namespace kb::ControlCommands {
namespace {

using Selection = VideoOutputController::Selection;

// The selection a target names: none for "off" (the output goes dark), or an error.
struct TargetChoice {
    // Empty both for "off" and on failure, so callers must look at error first.
    std::optional<Selection> selection;
    std::optional<QString> error;
};

// Only works out what to show and assigns nothing, so a refused target leaves every output as it
// was.
TargetChoice targetOf(const AppState& state, const ControlCommand& command)
{
    // A missing target becomes an empty string, matches no name below and ends in the target
    // error.
    const QString target = command.target.value_or(QString());
    if (target == QLatin1String("off"))
        return {};
    if (target == QLatin1String("program"))
        return {Selection::program(), std::nullopt};
    if (target == QLatin1String("source")) {
        const auto& sources = state.sources();
        // Checked before the index is formed: with 3 sources, 3 maps to index 2, while 0, 4 or a
        // missing number is refused.
        if (!command.source || *command.source < 1 || *command.source > std::int64_t(sources.size()))
            return {std::nullopt, rangeError("source", std::int64_t(sources.size()))};
        return {Selection::source(sources[std::size_t(*command.source - 1)]->id()), std::nullopt};
    }
    return {std::nullopt, QString::fromLatin1(kTargetError)};
}

// A whole decimal number with an optional sign and nothing else (no spaces).
std::optional<std::int64_t> deckLinkID(const QString& text)
{
    // toLongLong() would accept spaces around the number, so they are ruled out first.
    if (text.isEmpty() || text.trimmed() != text)
        return std::nullopt;
    bool ok = false;
    const qlonglong id = text.toLongLong(&ok, 10);
    return ok ? std::optional<std::int64_t>(id) : std::nullopt;
}

// An empty selection switches the card's output off. The card is found by its persistent ID among
// the outputs available now, so one that has gone is reported as unknown.
std::optional<QString> assignDeckLink(AppState& state, const QString& output, const std::optional<Selection>& selection)
{
    VideoOutputController& outputs = state.videoOutputs();
    const QString unknown = QStringLiteral("Unknown DeckLink output \"%1\"").arg(output);
    const auto id = deckLinkID(output.mid(int(qstrlen("decklink:"))));
    if (!id)
        return unknown;
    for (const auto& device : outputs.availableDeckLinkOutputs()) {
        if (device->persistentID() != *id)
            continue;
        // A card that is capturing cannot be given a picture to show, but switching its output off
        // is still allowed.
        if (device->captureActive() && selection)
            return device->displayName() + QStringLiteral(" is in use as an input");
        outputs.assignDeckLink(selection, *device);
        return std::nullopt;
    }
    return unknown;
}

} // namespace

// The target is judged before the output name, so when both are wrong the client hears about the
// target. Each branch checks that its output exists before assigning, and returns nothing on
// success.
std::optional<QString> assignOutput(AppState& state, const ControlCommand& command)
{
    if (!command.output)
        return QString::fromUtf8(kOutputRequired);
    const TargetChoice choice = targetOf(state, command);
    if (choice.error)
        return choice.error;
    const QString& output = *command.output;
    VideoOutputController& outputs = state.videoOutputs();

    if (output == QLatin1String("ndi")) {
        if (!state.ndiFinder().available())
            return QString::fromLatin1(kNoNDI);
        outputs.assignNDI(choice.selection);
        return std::nullopt;
    }
    if (output.startsWith(QLatin1String("screen:"))) {
        const QString name = output.mid(int(qstrlen("screen:")));
        // The name must match an available screen exactly, as contains() on the list compares
        // whole names with case.
        if (!outputs.availableScreens().contains(name))
            return QStringLiteral("Unknown screen \"%1\"").arg(name);
        outputs.assign(choice.selection, name);
        return std::nullopt;
    }
    if (output.startsWith(QLatin1String("decklink:")))
        return assignDeckLink(state, output, choice.selection);
    return QStringLiteral("Unknown output \"%1\" (see status.outputs)").arg(output);
}

} // namespace kb::ControlCommands
