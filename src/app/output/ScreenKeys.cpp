/*
 * Turns the connected screens into one distinct text key each. Screens are grouped by name: a name
 * held by one screen is its key as it stands, while a larger group goes to distinguishing(), which
 * looks for one property that tells the whole group apart. When none does, the group is numbered
 * from 1.
 */
#include "app/output/ScreenKeys.h"

#include <QSet>

#include <functional>
#include <map>
#include <optional>

namespace kb {
namespace {

using Qualifier = std::function<QString(const ScreenInfo&)>;

QString geometryText(const ScreenInfo& screen)
{
    const QRect& g = screen.geometry;
    return QStringLiteral("%1x%2+%3+%4").arg(g.width()).arg(g.height()).arg(g.x()).arg(g.y());
}

// The first qualifier that every screen of `group` has and no two of them share.
std::optional<Qualifier> distinguishing(const std::vector<ScreenInfo>& screens, const std::vector<std::size_t>& group)
{
    const Qualifier qualifiers[] = {
        [](const ScreenInfo& s) { return s.serialNumber.trimmed(); },
        [](const ScreenInfo& s) { return s.model.trimmed(); },
        geometryText,
    };
    for (const Qualifier& qualifier : qualifiers) {
        // One empty or repeated text rules the qualifier out for the whole group. Serials "A1" and
        // "" therefore send both screens on to the model.
        QSet<QString> seen;
        bool usable = true;
        for (const std::size_t index : group) {
            const QString text = qualifier(screens[index]);
            if (text.isEmpty() || seen.contains(text)) {
                usable = false;
                break;
            }
            seen.insert(text);
        }
        if (usable)
            return qualifier;
    }
    return std::nullopt;
}

} // namespace

QStringList screenKeys(const std::vector<ScreenInfo>& screens)
{
    std::map<QString, std::vector<std::size_t>> byName;
    for (std::size_t i = 0; i < screens.size(); ++i)
        byName[screens[i].name].push_back(i);

    QStringList keys;
    QSet<QString> taken;
    for (const ScreenInfo& screen : screens) {
        // Names held by one screen are reserved before any key is made. Take two mirrored heads
        // called "screen" that report no serial or model, beside a third named "screen (2)": the
        // pair become "screen (1)" and "screen (2) (2)", and the third keeps its name.
        keys.push_back(screen.name);
        if (byName[screen.name].size() == 1)
            taken.insert(screen.name);
    }
    for (const auto& [name, group] : byName) {
        if (group.size() < 2)
            continue;
        const auto qualifier = distinguishing(screens, group);
        for (std::size_t place = 0; place < group.size(); ++place) {
            const std::size_t index = group[place];
            const QString text = qualifier ? (*qualifier)(screens[index]) : QString::number(place + 1);
            QString key = QStringLiteral("%1 (%2)").arg(name, text);
            // A made key that is another screen's own name ("screen (2)") gives way.
            for (int n = 2; taken.contains(key); ++n)
                key = QStringLiteral("%1 (%2) (%3)").arg(name, text).arg(n);
            taken.insert(key);
            // Groups are visited in name order, so the key goes back by index to keep the order of
            // the input.
            keys[qsizetype(index)] = key;
        }
    }
    return keys;
}

} // namespace kb
