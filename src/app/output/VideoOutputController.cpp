/*
 * Keeps what each screen, the NDI stream and each DeckLink card shows, and carries those choices
 * to and from the settings. An assign call changes its table, stores it, reconciles the real
 * output and only then signals a change. configure() must come before anything can be stored or
 * restored; until then choices live in memory alone. The reconcile methods end in
 * updateActivity(), which compares the live flags and error text with the last ones reported, so
 * listeners hear of changes and not of every pass.
 */
#include "app/output/VideoOutputController.h"

#include "app/output/DeckLinkFramePump.h"
#include "app/output/NDIFramePump.h"
#include "app/output/OutputWindow.h"
#include "app/output/ScreenKeys.h"
#include "app/output/ScreenProvider.h"
#include "app/state/AppState.h"
#include "capture/video/decklink/DLDevice.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <charconv>

namespace kb {
namespace {

// Stores `selection` under `key`, or removes the entry for none; tells whether it changed.
template <typename Key>
bool store(std::map<Key, VideoOutputController::Selection>& table, const Key& key,
           const std::optional<VideoOutputController::Selection>& selection)
{
    // The result decides whether selectionsChanged() is emitted: choosing the same selection
    // again, or clearing an output that is already off, counts as no change.
    const auto found = table.find(key);
    if (!selection) {
        if (found == table.end())
            return false;
        table.erase(found);
        return true;
    }
    if (found != table.end() && found->second == *selection)
        return false;
    table[key] = *selection;
    return true;
}

// A signed 64-bit decimal: an optional sign, then digits only, within range.
std::optional<std::int64_t> parseCardID(const std::string& text)
{
    // std::from_chars accepts a minus but no plus, so the sign is taken off here and only a minus
    // is put back. "+7" gives 7, while "+-7" fails the digit test because just one sign is
    // removed.
    std::string_view digits(text);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const std::string signedText = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    // The minus is parsed together with the digits, so -9223372036854775808 still fits. The same
    // digits without it are one above the largest value and give none.
    const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    if (error != std::errc() || end != signedText.data() + signedText.size())
        return std::nullopt;
    return value;
}

} // namespace

VideoOutputController::VideoOutputController(QObject* parent, NDIRuntime* ndiRuntime)
    : QObject(parent)
    , ndiPump_(std::make_unique<NDIFramePump>(ndiRuntime))
{
    // Installs the desktop's provider, so screens_ is set from here on and the other methods use
    // it without a null test. The reconciliation this triggers finds no assignments yet.
    setScreenProvider(nullptr);
}

VideoOutputController::~VideoOutputController()
{
    // Pumps stop (and join their threads) before the windows and screens go.
    deckLinkPumps_.clear();
    ndiPump_.reset();
}

void VideoOutputController::configure(AppState& state)
{
    // The link must be set before restore(), which uses the state without testing it. restore()
    // reconciles the NDI stream and the cards but not the windows, hence the separate call at the
    // end. The unique connection keeps a second configure() with the same state from doubling the
    // slot calls.
    appState_ = &state;
    connect(&state, &AppState::sourcesChanged, this, &VideoOutputController::reconcileWindows, Qt::UniqueConnection);
    restore();
    reconcileWindows();
}

AppState* VideoOutputController::appState() const
{
    // The QPointer clears itself when the state is destroyed, so callers get null then, as they do
    // before configure(), and must test for it.
    return qobject_cast<AppState*>(appState_.data());
}

std::optional<VideoOutputController::Selection> VideoOutputController::selectionFromRaw(const QString& text)
{
    if (text == QLatin1String("program"))
        return Selection::program();
    // Standard form only: 36 characters, hyphens at 8, 13, 18 and 23, hex digits elsewhere.
    if (text.size() != 36)
        return std::nullopt;
    // QUuid yields the null id both for malformed text and for the all-zero UUID. Comparing with
    // the literal separates the two, so the all-zero UUID is accepted as a source id.
    const QUuid id(text);
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return Selection::source(id);
}

QString VideoOutputController::rawText(const Selection& selection)
{
    if (selection.kind == Selection::Kind::program)
        return QStringLiteral("program");
    return selection.sourceID.toString(QUuid::WithoutBraces).toUpper();
}

void VideoOutputController::setScreenProvider(std::unique_ptr<ScreenProvider> provider)
{
    // Assigning destroys the previous provider, and its signal connection goes with it, so only
    // the new one can trigger a reconciliation.
    screens_ = provider ? std::move(provider) : ScreenProvider::desktop();
    connect(screens_.get(), &ScreenProvider::screensChanged, this, &VideoOutputController::reconcileWindows);
    reconcileWindows();
}

void VideoOutputController::setWindowFactory(OutputWindowFactory* factory)
{
    // Windows from the previous factory are hidden and dropped before the switch. The
    // reconciliation then makes new ones for the same assignments, or none when the factory is
    // null.
    for (auto& [name, window] : windows_)
        window->hide();
    windows_.clear();
    windowFactory_ = factory;
    reconcileWindows();
}

QStringList VideoOutputController::availableScreens() const
{
    if (screenListProvider_)
        return screenListProvider_();
    const std::vector<ScreenInfo> screens = screens_->screens();
    // Keys are made over all screens before the main window's screen is left out. Made from the
    // shorter list, a key could change with the place of the main window and no longer match a
    // stored assignment.
    const QStringList keys = screenKeys(screens);
    QStringList offered;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (!screens[i].showsMainWindow)
            offered.push_back(keys[qsizetype(i)]);
    }
    return offered;
}

void VideoOutputController::setScreenListProvider(std::function<QStringList()> provider)
{
    screenListProvider_ = std::move(provider);
}

std::vector<std::shared_ptr<DLDevice>> VideoOutputController::availableDeckLinkOutputs() const
{
    std::vector<std::shared_ptr<DLDevice>> outputs;
    if (const AppState* state = appState()) {
        for (const auto& device : state->deckLinkManager().devices()) {
            if (device->supportsPlayback())
                outputs.push_back(device);
        }
    }
    return outputs;
}

bool VideoOutputController::hasActiveOutput() const
{
    // Judged from the assignments and the connected screens, not from windows_, so an assignment
    // counts even while no window factory is installed.
    const QStringList connected = screenKeys(screens_->screens());
    return std::any_of(connected.begin(), connected.end(),
                       [this](const QString& key) { return assignments_.count(key) > 0; });
}

bool VideoOutputController::ndiOutputActive() const
{
    return ndiSelection_.has_value() && ndiPump_->isSending();
}

bool VideoOutputController::deckLinkOutputActive() const
{
    return std::any_of(deckLinkPumps_.begin(), deckLinkPumps_.end(),
                       [](const auto& entry) { return entry.second->outputStarted(); });
}

std::optional<QString> VideoOutputController::deckLinkError() const
{
    // With several failing cards, the one with the lowest persistent id supplies the text, since
    // the map is ordered by id.
    for (const auto& [id, pump] : deckLinkPumps_) {
        if (auto error = pump->lastError())
            return error;
    }
    return std::nullopt;
}

std::optional<VideoOutputController::Selection> VideoOutputController::selection(const QString& screen) const
{
    const auto found = assignments_.find(screen);
    return found == assignments_.end() ? std::nullopt : std::optional(found->second);
}

std::optional<VideoOutputController::Selection> VideoOutputController::deckLinkSelection(const DLDevice& device) const
{
    const auto found = deckLinkSelections_.find(device.persistentID());
    return found == deckLinkSelections_.end() ? std::nullopt : std::optional(found->second);
}

OutputWindow* VideoOutputController::window(const QString& screen) const
{
    const auto found = windows_.find(screen);
    return found == windows_.end() ? nullptr : found->second.get();
}

void VideoOutputController::assign(const std::optional<Selection>& selection, const QString& screen)
{
    // Storing and reconciling happen even when nothing changed; only the signal depends on it. It
    // comes last, so a listener that asks for window() finds the new arrangement.
    const bool changed = store(assignments_, screen, selection);
    persistAssignments();
    reconcileWindows();
    if (changed)
        emit selectionsChanged();
}

void VideoOutputController::assignNDI(const std::optional<Selection>& selection)
{
    // Compared before the member is overwritten, or the change would go unnoticed.
    const bool changed = selection != ndiSelection_;
    ndiSelection_ = selection;
    if (AppState* state = appState()) {
        if (selection)
            state->defaults().setString(QString::fromLatin1(kNDIKey), rawText(*selection));
        else
            state->defaults().remove(QString::fromLatin1(kNDIKey));
    }
    reconcileNDI();
    if (changed)
        emit selectionsChanged();
}

void VideoOutputController::assignDeckLink(const std::optional<Selection>& selection, const DLDevice& device)
{
    const bool changed = store(deckLinkSelections_, device.persistentID(), selection);
    persistDeckLink();
    reconcileDeckLink();
    if (changed)
        emit selectionsChanged();
}

void VideoOutputController::persistAssignments()
{
    AppState* state = appState();
    if (!state)
        return;
    // Built afresh from the whole table, so an assignment that was just removed is absent from
    // what the settings receive.
    std::map<QString, QString> stored;
    for (const auto& [screen, selection] : assignments_)
        stored[screen] = rawText(selection);
    state->defaults().setStringDictionary(QString::fromLatin1(kAssignmentsKey), stored);
}

void VideoOutputController::persistDeckLink()
{
    AppState* state = appState();
    if (!state)
        return;
    std::map<QString, QString> stored;
    // Ids are written as plain decimals, which parseCardID() reads back, including negative ones.
    for (const auto& [id, selection] : deckLinkSelections_)
        stored[QString::number(id)] = rawText(selection);
    state->defaults().setStringDictionary(QString::fromLatin1(kDeckLinkKey), stored);
}

void VideoOutputController::restore()
{
    const UserDefaults& defaults = appState()->defaults();
    // Collects the string entries of a stored dictionary. A missing value or one that is not an
    // object gives an empty list, and a value of another type is skipped alone, so one bad entry
    // does not cost the rest.
    const auto textEntries = [&](const char* key) {
        std::vector<std::pair<std::string, QString>> entries;
        const auto value = defaults.value(QString::fromLatin1(key));
        if (!value || !value->is_object())
            return entries;
        for (const auto& [name, raw] : value->items()) {
            if (raw.is_string())
                entries.emplace_back(name, QString::fromStdString(raw.get<std::string>()));
        }
        return entries;
    };

    std::map<QString, Selection> assignments;
    // An entry whose text is neither "program" nor a UUID is left out, which means off. Names of
    // screens that are not connected are kept.
    for (const auto& [name, raw] : textEntries(kAssignmentsKey)) {
        if (const auto selection = selectionFromRaw(raw))
            assignments[QString::fromStdString(name)] = *selection;
    }
    assignments_ = std::move(assignments);

    if (const auto ndi = defaults.string(QString::fromLatin1(kNDIKey)))
        ndiSelection_ = selectionFromRaw(*ndi);

    std::map<std::int64_t, Selection> cards;
    for (const auto& [key, raw] : textEntries(kDeckLinkKey)) {
        const auto id = parseCardID(key);
        const auto selection = selectionFromRaw(raw);
        if (id && selection)
            cards.emplace(*id, *selection); // "+7" and "7" collide: the first kept wins
    }
    deckLinkSelections_ = std::move(cards);
    // All three selections are in place before this signal, so a listener does not see a
    // half-restored set. The NDI stream and the cards are started only afterwards.
    emit selectionsChanged();

    reconcileNDI();
    reconcileDeckLink();
}

void VideoOutputController::updateActivity()
{
    // The remembered values are updated before each signal. If a listener causes another
    // reconciliation, the nested call compares with the new values and does not report the same
    // change again.
    if (auto error = deckLinkError(); error != lastDeckLinkError_) {
        lastDeckLinkError_ = std::move(error);
        emit deckLinkErrorChanged();
    }
    // The three flags are compared as a set: going from {false, false, false} to {true, false,
    // true} gives one activityChanged(), not two.
    const bool now[3] = {hasActiveOutput(), ndiOutputActive(), deckLinkOutputActive()};
    if (std::equal(std::begin(now), std::end(now), std::begin(lastActive_)))
        return;
    std::copy(std::begin(now), std::end(now), std::begin(lastActive_));
    emit activityChanged();
}

} // namespace kb
