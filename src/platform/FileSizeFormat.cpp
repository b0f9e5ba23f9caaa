/*
 * Turns a byte count into display text by dividing by 1000 until the rounded value fits its unit.
 * PB takes whatever is left, however large.
 */
#include "platform/FileSizeFormat.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kb {

QString formatFileSize(double bytes)
{
    const double whole = std::isnan(bytes) ? 0.0 : std::trunc(std::max(bytes, 0.0));
    if (whole < 1000)
        return QStringLiteral("%1 %2").arg(qint64(whole)).arg(whole == 1 ? QStringLiteral("byte")
                                                                          : QStringLiteral("bytes"));
    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr std::array<Unit, 5> kUnits{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}}};
    double value = whole;
    for (std::size_t i = 0; i < kUnits.size(); ++i) {
        value /= 1000;
        const double scale = std::pow(10.0, kUnits[i].decimals);
        // The test below uses the rounded value, while the unrounded one carries on to the next
        // unit: 999950 bytes is 999.95, rounds to 1000 KB, and so comes out as "1 MB".
        const double rounded = std::round(value * scale) / scale;
        if (rounded < 1000 || i + 1 == kUnits.size()) {
            QString number = QString::number(rounded, 'f', kUnits[i].decimals);
            // Only digits after a point are stripped; without this test "850" would become "85".
            if (number.contains(QLatin1Char('.'))) {
                while (number.endsWith(QLatin1Char('0')))
                    number.chop(1);
                if (number.endsWith(QLatin1Char('.')))
                    number.chop(1);
            }
            return number + QLatin1Char(' ') + QLatin1String(kUnits[i].name);
        }
    }
    return {};
}

} // namespace kb
