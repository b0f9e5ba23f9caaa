/*
 * Keeps one JSON object in memory, filled from disk at construction, and answers typed reads from
 * it. The setters end in set() or remove(), which change the object and rewrite the whole file
 * while still holding mutex_. Most getters copy the value out through value() and test its type
 * after the lock is gone. Loading either fills the object, leaves it empty for an absent or
 * damaged file, or also switches saving off for the life of the store.
 */
#include "platform/UserDefaults.h"

#include "log/Log.h"
#include "platform/BoundedJsonFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <cstdint>
#include <string_view>

namespace kb {
namespace {

constexpr const char* kDataKey = "$data";

bool isData(const nlohmann::json& v)
{
    // Exactly one member is required, so an object that has "$data" beside other keys is not taken
    // for bytes.
    return v.is_object() && v.size() == 1 && v.contains(kDataKey) && v[kDataKey].is_string();
}

std::string keyOf(const QString& key)
{
    return key.toStdString();
}

// An integer value as signed 64 bits; an unsigned one above the range gives the maximum.
std::int64_t clampedInteger(const nlohmann::json& v)
{
    // The JSON parser stores non-negative integers as unsigned, so values read from the file
    // usually come this way. A plain conversion would turn 9223372036854775808 negative; here it
    // becomes 9223372036854775807.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
    }
    return v.get<std::int64_t>();
}

} // namespace

UserDefaults::UserDefaults(QString path)
    : path_(std::move(path))
{
    // Runs without mutex_, since no other thread can reach the object before its constructor
    // returns.
    load();
}

QString UserDefaults::defaultPath()
{
    const QByteArray overridePath = qgetenv("KESTRELBLOOM_SETTINGS_PATH");
    if (!overridePath.isEmpty())
        return QString::fromLocal8Bit(overridePath);
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Kestrelbloom/settings.json");
}

UserDefaults& UserDefaults::standard()
{
    // A function-local static is initialised once even when several threads make the first call
    // together.
    static UserDefaults store(defaultPath());
    return store;
}

bool UserDefaults::writesToDisk() const
{
    return writesToDisk_;
}

void UserDefaults::load()
{
    BoundedJsonFile file = BoundedJsonFile::read(path_, kMaxFileBytes, kMaxNestingDepth);
    switch (file.outcome) {
    case BoundedJsonFile::Outcome::absent:
        return;
    case BoundedJsonFile::Outcome::unreadable:
        leaveAlone(file.reason);
        return;
    case BoundedJsonFile::Outcome::damaged:
        setAside(file.reason);
        return;
    case BoundedJsonFile::Outcome::read:
        break;
    }
    // Valid JSON such as [1, 2] also counts as damaged: set() indexes values_ by text key, which
    // throws on anything but an object or null.
    if (!file.value.is_object()) {
        setAside(QStringLiteral("ikke et JSON-objekt"));
        return;
    }
    values_ = std::move(file.value);
}

void UserDefaults::setAside(const QString& reason)
{
    // The first free of "<path>.corrupt", "<path>.corrupt.2", ...: an earlier damaged file
    // may hold what the operator wants back. Only when all are taken is the last replaced.
    QString aside = path_ + QStringLiteral(".corrupt");
    // Each round tests the current name before moving to the next, so the names tried are
    // ".corrupt", then ".corrupt.2" up to ".corrupt.20". If all 20 exist, the loop ends with aside
    // at ".corrupt.20".
    for (int number = 2; QFileInfo::exists(aside) && number <= kMaxCorruptCopies; ++number)
        aside = path_ + QStringLiteral(".corrupt.") + QString::number(number);
    // QFile::rename() refuses to overwrite, so the last copy has to go first.
    if (QFileInfo::exists(aside))
        QFile::remove(aside);
    // With the damaged file still in its place, the next save would replace it; leaveAlone()
    // prevents that by turning saving off.
    if (!QFile::rename(path_, aside)) {
        leaveAlone(QStringLiteral("%1, og den kunne ikke omdøbes til %2").arg(reason, aside));
        return;
    }
    qCWarning(Log::app, "Indstillingsfilen %s er ødelagt (%s); gemt som %s, starter forfra", qUtf8Printable(path_),
              qUtf8Printable(reason), qUtf8Printable(aside.mid(path_.size())));
}

void UserDefaults::leaveAlone(const QString& reason)
{
    // saveLocked() tests this flag first, so setters keep working in memory without touching the
    // file.
    writesToDisk_ = false;
    qCWarning(Log::app,
              "Indstillingsfilen %s kunne ikke læses (%s); kører med standardindstillinger og rører ikke filen, "
              "så ændringer gemmes ikke i denne kørsel",
              qUtf8Printable(path_), qUtf8Printable(reason));
}

// The caller holds mutex_, which keeps values_ still during the dump and puts the file writes in
// the same order as the changes.
void UserDefaults::saveLocked() const
{
    if (!writesToDisk_)
        return;
    QDir().mkpath(QFileInfo(path_).absolutePath());
    // QSaveFile writes to a temporary file that commit() renames over the old one, so a failure on
    // the way leaves the previous settings intact.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(Log::app, "Kunne ikke gemme indstillingerne %s: %s", qUtf8Printable(path_),
                  qUtf8Printable(file.errorString()));
        return;
    }
    // Set before any text is written, so the contents are at no moment readable by other users.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const std::string text = values_.dump(2);
    // The result needs no test here: QSaveFile remembers a write error and commit() then fails.
    file.write(text.data(), static_cast<qint64>(text.size()));
    if (!file.commit())
        qCWarning(Log::app, "Kunne ikke gemme indstillingerne %s: %s", qUtf8Printable(path_),
                  qUtf8Printable(file.errorString()));
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return values_.contains(keyOf(key));
}

std::vector<QString> UserDefaults::keys() const
{
    std::lock_guard lock(mutex_);
    std::vector<QString> keys;
    keys.reserve(values_.size());
    for (auto it = values_.begin(); it != values_.end(); ++it)
        keys.push_back(QString::fromStdString(it.key()));
    return keys;
}

std::optional<nlohmann::json> UserDefaults::value(const QString& key) const
{
    std::lock_guard lock(mutex_);
    // find() is used because the const operator[] requires the key to exist.
    const auto it = values_.find(keyOf(key));
    if (it == values_.end())
        return std::nullopt;
    return *it;
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const auto v = value(key);
    if (!v || !v->is_string())
        return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

std::optional<bool> UserDefaults::boolean(const QString& key) const
{
    const auto v = value(key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<std::int64_t> UserDefaults::integerValue(const QString& key) const
{
    const auto v = value(key);
    // True for signed and unsigned integers but not for reals, so a stored 3.0 gives none.
    if (!v || !v->is_number_integer())
        return std::nullopt;
    return clampedInteger(*v);
}

std::int64_t UserDefaults::integer(const QString& key) const
{
    const auto v = value(key);
    if (!v || !v->is_number())
        return 0;
    if (v->is_number_integer())
        return clampedInteger(*v);
    const double d = v->get<double>();
    // Converting a double outside the 64-bit range is undefined, so the limits sit just inside
    // 2^63, about 9.22e18. A real 1e19 therefore gives 0, whereas the integer 10000000000000000000
    // is clamped to the maximum above; -2.7 is truncated to -2.
    if (!(d > -9.2e18 && d < 9.2e18))
        return 0;
    return static_cast<std::int64_t>(d);
}

double UserDefaults::real(const QString& key) const
{
    const auto v = value(key);
    if (!v || !v->is_number())
        return 0.0;
    return v->get<double>();
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    QByteArray bytes;
    {
        // Decoded where it is held: a data value may take most of the file's bytes.
        std::lock_guard lock(mutex_);
        const auto it = values_.find(keyOf(key));
        if (it == values_.end() || !isData(*it))
            return std::nullopt;
        const std::string& encoded = (*it)[kDataKey].get_ref<const std::string&>();
        // fromRawData() only points into the stored string, so decoding must finish before the
        // lock is released; the decoded result owns its bytes.
        bytes = QByteArray::fromBase64(QByteArray::fromRawData(encoded.data(), qsizetype(encoded.size())));
    }
    // The nesting scan works on the local bytes, outside the lock, so a large value does not hold
    // up other threads meanwhile.
    if (bytes.size() > kMaxFileBytes
        || BoundedJsonFile::nestsDeeperThan(std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                            kMaxNestingDepth)) {
        qCWarning(Log::app,
                  "Indstillingen %s holder %lld bytes data, der er for store eller indlejret for dybt; bruges ikke",
                  qUtf8Printable(key), static_cast<long long>(bytes.size()));
        return std::nullopt;
    }
    return bytes;
}

std::optional<nlohmann::json::array_t> UserDefaults::array(const QString& key) const
{
    const auto v = value(key);
    if (!v || !v->is_array())
        return std::nullopt;
    return v->get<nlohmann::json::array_t>();
}

void UserDefaults::set(const QString& key, nlohmann::json value)
{
    std::lock_guard lock(mutex_);
    values_[keyOf(key)] = std::move(value);
    saveLocked();
}

void UserDefaults::setString(const QString& key, const QString& value)
{
    set(key, value.toStdString());
}

void UserDefaults::setBoolean(const QString& key, bool value)
{
    set(key, value);
}

void UserDefaults::setInteger(const QString& key, std::int64_t value)
{
    set(key, value);
}

void UserDefaults::setReal(const QString& key, double value)
{
    // JSON has no NaN or infinity; such a value is stored as absent rather than breaking the file.
    if (!std::isfinite(value)) {
        // remove() locks mutex_ itself, so this method must not hold it here.
        remove(key);
        return;
    }
    set(key, nlohmann::json(value));
}

void UserDefaults::setData(const QString& key, const QByteArray& value)
{
    set(key, nlohmann::json{{kDataKey, value.toBase64().toStdString()}});
}

void UserDefaults::setIntegerList(const QString& key, const std::vector<std::int64_t>& values)
{
    set(key, nlohmann::json(values));
}

void UserDefaults::setStringList(const QString& key, const std::vector<QString>& values)
{
    // Made an array explicitly so that an empty list is stored as [] and not as null.
    auto list = nlohmann::json::array();
    for (const QString& v : values)
        list.push_back(v.toStdString());
    set(key, std::move(list));
}

void UserDefaults::setStringDictionary(const QString& key, const std::map<QString, QString>& values)
{
    // An explicit object, so an empty map is stored as {} and not as null.
    auto object = nlohmann::json::object();
    for (const auto& [k, v] : values)
        object[k.toStdString()] = v.toStdString();
    set(key, std::move(object));
}

void UserDefaults::remove(const QString& key)
{
    std::lock_guard lock(mutex_);
    // Removing a key that is not held changes nothing, so the disk write is skipped.
    if (values_.erase(keyOf(key)) > 0)
        saveLocked();
}

} // namespace kb
