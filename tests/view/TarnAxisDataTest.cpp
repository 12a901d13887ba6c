/*
 * Checks how the axis model stores its full and shown ranges and when it announces a change. A
 * table of steps runs against a fresh model per case, counting sig_Update and comparing the final
 * shown pair. Two further tests check that SetRange replaces both ranges and that a slot called
 * during the signal already reads the new bounds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <QSignalSpy>

#include "view/TarnAxisData.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Step
{
    bool full; // SetRange instead of SetShowRange
    double min;
    double max;
};

// The update count covers the steps alone, and the two bounds are the shown range after the last
// step.
struct Case
{
    const char *what;
    std::vector<Step> steps;
    int updates;
    double showMin;
    double showMax;
};

// Every model starts from SetRange(0, 100), which emits nothing.
TEST(TarnAxisDataTest, AnnouncesExactlyTheRealChangesOfTheShownRange)
{
    // NaN never equals itself, so a repeated NaN pair counts as a change each time: three steps,
    // three updates.
    const std::vector<Case> cases = {
        {"pair already stored", {{false, 0.0, 100.0}}, 0, 0.0, 100.0},
        {"same new pair twice", {{false, 10.0, 20.0}, {false, 10.0, 20.0}}, 1, 10.0, 20.0},
        {"outside the full range", {{false, -5.0, 200.0}}, 1, -5.0, 200.0},
        {"reversed pair", {{false, 80.0, 20.0}}, 1, 80.0, 20.0},
        {"only one bound changes", {{false, 0.0, 50.0}, {false, 10.0, 50.0}}, 2, 10.0, 50.0},
        {"NaN bound every time", {{false, kNaN, 10.0}, {false, kNaN, 10.0}, {false, 0.0, kNaN}}, 3, 0.0, kNaN},
        {"SetRange is silent", {{false, 10.0, 20.0}, {true, -3.0, 7.0}}, 1, -3.0, 7.0},
        {"shown pair equal to new full range", {{true, -3.0, 7.0}, {false, -3.0, 7.0}}, 0, -3.0, 7.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TarnAxisData data(nullptr);
        data.SetRange(0.0, 100.0);
        // The spy starts after the initial SetRange and can't see it; the silence of SetRange is
        // tested by the cases with a full step.
        QSignalSpy updates(&data, SIGNAL(sig_Update()));
        for (const Step &s : c.steps) {
            if (s.full)
                data.SetRange(s.min, s.max);
            else
                data.SetShowRange(s.min, s.max);
        }
        EXPECT_EQ(updates.size(), c.updates);
        // A plain comparison would fail for an expected NaN, hence the second test on both sides.
        EXPECT_TRUE(data.ShowMin() == c.showMin || (std::isnan(c.showMin) && std::isnan(data.ShowMin())));
        EXPECT_TRUE(data.ShowMax() == c.showMax || (std::isnan(c.showMax) && std::isnan(data.ShowMax())));
    }
}

TEST(TarnAxisDataTest, SetRangeSetsFullAndShownRange)
{
    TarnAxisData data(nullptr);
    data.SetRange(-128.0, 148.0);
    data.SetShowRange(-50.0, 50.0);
    EXPECT_EQ(data.RangeMin(), -128.0);
    EXPECT_EQ(data.RangeMax(), 148.0);
    data.SetRange(1.5, 2.5);
    EXPECT_EQ(data.RangeMin(), 1.5);
    EXPECT_EQ(data.ShowMin(), 1.5);
    EXPECT_EQ(data.RangeMax(), 2.5);
    EXPECT_EQ(data.ShowMax(), 2.5);
}

TEST(TarnAxisDataTest, SlotsSeeTheNewPair)
{
    TarnAxisData data(nullptr);
    data.SetRange(0.0, 100.0);
    double seenMin = 0.0, seenMax = 0.0;
    // The lambda runs inside SetShowRange, so both bounds must be stored before the signal goes
    // out. Storing one, emitting and then storing the other would leave a stale value here.
    QObject::connect(&data, &TarnAxisData::sig_Update, [&] {
        seenMin = data.ShowMin();
        seenMax = data.ShowMax();
    });
    data.SetShowRange(3.0, 4.0);
    EXPECT_EQ(seenMin, 3.0);
    EXPECT_EQ(seenMax, 4.0);
}

} // namespace
