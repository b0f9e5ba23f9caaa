#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kb {

// The per-user settings store: typed values under text keys, kept in one JSON file
// (mode 0600, replaced atomically on every write). Values keep their type: text,
// Boolean, integer, real number, list, and binary data (held as {"$data": "<base64>"}).
//
// Typed reads answer as the settings code expects: text and data reads give none for a
// value of another type; integer and real reads give 0 for an absent value. Every
// write goes to disk at once; a failed disk write is logged and the value stays in
// memory. Safe from any thread.
class UserDefaults {
public:
    // Files larger than this, or nested deeper, are treated as damaged: nothing the
    // application stores comes near either, and an unbounded file would cost the start
    // its memory or, when written back, its stack.
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
    static constexpr int kMaxNestingDepth = 64;

    // Damaged files kept aside at most, the newest replacing the last when all are taken.
    static constexpr int kMaxCorruptCopies = 20;

    // A store over `path`, loaded now, never failing. A damaged file (not JSON, not an
    // object, too large, nested too deeply) is kept aside as "<path>.corrupt" (or, when
    // that is taken by an earlier one, "<path>.corrupt.2", ".3", ...) and the store starts
    // empty, so one bad file never loses the chance to save new settings.
    // A file that is there but cannot be read (no permission, a folder or a pipe in its
    // place, a read error) is left exactly as it is: the store starts empty and writes
    // nothing for its whole life, so the operator's settings and control token survive
    // until the file is fixed. Both cases are logged.
    explicit UserDefaults(QString path);

    // The application's store: "$KESTRELBLOOM_SETTINGS_PATH" when set, else
    // "<config location>/Kestrelbloom/settings.json". Made on first use.
    static UserDefaults& standard();
    static QString defaultPath();

    const QString& path() const { return path_; }
    // False when the file could not be read and is being left alone.
    bool writesToDisk() const;

    bool contains(const QString& key) const;
    // Every key held now.
    std::vector<QString> keys() const;
    // The raw value, for tests of "is it a Boolean / an integer".
    std::optional<nlohmann::json> value(const QString& key) const;

    std::optional<QString> string(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    // Integer numbers only (a real number gives none).
    std::optional<std::int64_t> integerValue(const QString& key) const;
    // The value as an integer, 0 when absent or not a number (reals are truncated).
    std::int64_t integer(const QString& key) const;
    // The value as a real number, 0 when absent or not a number.
    double real(const QString& key) const;
    // The bytes of a data value. They hold a JSON document wherever the application
    // stores data, so the file's bounds hold for them too: bytes larger than
    // kMaxFileBytes or nested deeper than kMaxNestingDepth (which the file's own check
    // cannot see inside the base64 text) are logged and read as none.
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<nlohmann::json::array_t> array(const QString& key) const;

    void setString(const QString& key, const QString& value);
    void setBoolean(const QString& key, bool value);
    void setInteger(const QString& key, std::int64_t value);
    void setReal(const QString& key, double value);
    void setData(const QString& key, const QByteArray& value);
    void setIntegerList(const QString& key, const std::vector<std::int64_t>& values);
    void setStringList(const QString& key, const std::vector<QString>& values);
    // A dictionary from text to text (read back with value()).
    void setStringDictionary(const QString& key, const std::map<QString, QString>& values);
    void remove(const QString& key);

private:
    void set(const QString& key, nlohmann::json value);
    void load();
    void setAside(const QString& reason);
    void leaveAlone(const QString& reason);
    void saveLocked() const;

    const QString path_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
    // Set only while loading, before the store is shared.
    bool writesToDisk_ = true;
};

} // namespace kb
