// The demonstration's plan: length, the schedule of cuts and actions, the cut targets and
// which network sound goes to which guest track.

#include "app/launch/DemoSchedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kb {
namespace {

using Action = DemoSchedule::Entry::Action;

// The schedule as short words: "9 cut1", "14 sync", "26 marker0", "90 fadesOn", ...
QStringList planWords(double length)
{
    QStringList words;
    for (const auto& entry : DemoSchedule::entries(length)) {
        QString word;
        switch (entry.action) {
        case Action::cut:
            word = QStringLiteral("cut%1").arg(entry.value);
            break;
        case Action::syncMarker:
            word = QStringLiteral("sync");
            break;
        case Action::marker:
            word = QStringLiteral("marker%1").arg(entry.value);
            break;
        case Action::fadesOn:
            word = QStringLiteral("fadesOn");
            break;
        case Action::fadesOff:
            word = QStringLiteral("fadesOff");
            break;
        }
        words.push_back(QString::number(entry.seconds, 'g', 6) + QLatin1Char(' ') + word);
    }
    return words;
}

TEST(DemoScheduleTest, TheDefaultShowOfTwoHundredSeconds)
{
    const QStringList expected = QStringLiteral(
        "9 cut1|14 sync|16 cut2|25 cut3|26 marker0|31 cut4|39 cut5|46 cut6|48 marker1|55 cut7|61 cut8|69 cut9|"
        "76 cut10|85 cut11|90 fadesOn|91 cut12|99 cut13|100 fadesOff|106 cut14|115 cut15|120 marker3|121 cut16|"
        "129 cut17|136 cut18|145 cut19|151 cut20|159 cut21|160 marker0|166 cut22|175 cut23|181 cut24")
                                     .split(QLatin1Char('|'));
    EXPECT_EQ(planWords(200), expected) << planWords(200).join(QLatin1Char('|')).toStdString();
}

TEST(DemoScheduleTest, ShortShows)
{
    struct Case {
        double length;
        QString expected;
    };
    const std::vector<Case> cases{
        // No cut: the first needs 9 < D - 12.
        {21, QStringLiteral("9.45 fadesOn|12.6 marker3|14 sync|16.8 marker0|19.45 fadesOff|26 marker0|48 marker1")},
        {22, QStringLiteral("9 cut1|9.9 fadesOn|13.2 marker3|14 sync|17.6 marker0|19.9 fadesOff|26 marker0|48 marker1")},
        // Past the end (48 s) the entry still runs at its time.
        {30, QStringLiteral("9 cut1|13.5 fadesOn|14 sync|16 cut2|18 marker3|23.5 fadesOff|24 marker0|26 marker0|"
                            "48 marker1")},
        // Equal times keep their planning order: marker 1 before the 0.8 x D marker 0, and
        // the cut at 55 s before fades go off, so that cut is still a fade.
        {60, QStringLiteral("9 cut1|14 sync|16 cut2|25 cut3|26 marker0|27 fadesOn|31 cut4|36 marker3|37 fadesOff|"
                            "39 cut5|46 cut6|48 marker1|48 marker0")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(planWords(c.length).join(QLatin1Char('|')), c.expected) << c.length;

    const QStringList hundred = planWords(100);
    EXPECT_LT(hundred.indexOf(QStringLiteral("55 cut7")), hundred.indexOf(QStringLiteral("55 fadesOff")));
    EXPECT_LT(hundred.indexOf(QStringLiteral("45 fadesOn")), hundred.indexOf(QStringLiteral("46 cut6")));
}

TEST(DemoScheduleTest, LengthFallsBackToTwoHundredForNoNumberAndEndlessShows)
{
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(DemoSchedule::lengthSeconds(std::nullopt), 200);
    EXPECT_EQ(DemoSchedule::lengthSeconds(infinity), 200);
    EXPECT_EQ(DemoSchedule::lengthSeconds(-infinity), 200);
    EXPECT_EQ(DemoSchedule::lengthSeconds(std::nan("")), 200);
    EXPECT_EQ(DemoSchedule::lengthSeconds(86400.5), 200);
    EXPECT_EQ(DemoSchedule::lengthSeconds(86400), 86400);
    EXPECT_EQ(DemoSchedule::lengthSeconds(30), 30);
    // A day's show stays a list of bounded size.
    EXPECT_EQ(std::ssize(DemoSchedule::entries(86400)), 11518 + 7);
}

TEST(DemoScheduleTest, CutTargetsGoRoundTheSources)
{
    QList<std::int64_t> four;
    QList<std::int64_t> one;
    QList<std::int64_t> none;
    for (std::int64_t k = 1; k <= 6; ++k) {
        four.push_back(DemoSchedule::cutTarget(k, 4));
        one.push_back(DemoSchedule::cutTarget(k, 1));
        none.push_back(DemoSchedule::cutTarget(k, 0));
    }
    EXPECT_EQ(four, (QList<std::int64_t>{1, 2, 3, 0, 1, 2}));
    EXPECT_EQ(one, (QList<std::int64_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(none, one);
}

TEST(DemoScheduleTest, SourcesAndGuestDevicesAreTakenInNameOrder)
{
    EXPECT_EQ(DemoSchedule::ndiSourcesToAdd({QStringLiteral("D"), QStringLiteral("B"), QStringLiteral("C"),
                                             QStringLiteral("A")}),
              (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));

    const auto device = [](const char* uid, const char* name) {
        return NetworkAudioDeviceInfo{QString::fromLatin1(uid), QString::fromLatin1(name), 1};
    };
    // B, A, C feed Guest 3, Guest 2 and Guest 4: the device at position i feeds Guest i + 2.
    const auto ordered = DemoSchedule::guestDevices(
        {device("ndi:b", "B"), device("ndi:a", "A"), device("ndi:c", "C"), device("ndi:d", "D")});
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[0].uid, QStringLiteral("ndi:a"));
    EXPECT_EQ(ordered[1].uid, QStringLiteral("ndi:b"));
    EXPECT_EQ(ordered[2].uid, QStringLiteral("ndi:c"));
    // Equal names keep their list order.
    const auto equal = DemoSchedule::guestDevices({device("call:2", "Guest"), device("call:1", "Guest")});
    ASSERT_EQ(equal.size(), 2u);
    EXPECT_EQ(equal[0].uid, QStringLiteral("call:2"));
}

} // namespace
} // namespace kb
