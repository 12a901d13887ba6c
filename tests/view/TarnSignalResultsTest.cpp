/*
 * Checks how the model turns signal records into frequency areas and how a selection among them is
 * announced. The fixture feeds records through SetResults and writes both signals into one log, so
 * a test can compare their relative order as well as their number. Tests that look only at the
 * signals of a later call clear the log after their preparation.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include <QSignalSpy>
#include <QStringList>

#include "view/TarnSignalResults.h"

namespace {

using Areas = QList<TarnSignalResults::RectArea>;

// Records every signal of the model in the order of emission: "rect" or "select N".
class SignalResultsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Connected without a context object, the lambdas run directly inside the emit, so the log
        // is complete when the model's call returns.
        QObject::connect(&results, &TarnSignalResults::sig_RectAreaChanged, [this] { log << "rect"; });
        QObject::connect(&results, &TarnSignalResults::sig_selectIndex,
                         [this](int i) { log << QString("select %1").arg(i); });
    }
    void Set(const std::vector<TarnSignalRecord> &records)
    {
        results.SetResults(records.data(), static_cast<int>(records.size()));
    }
    void SetThree() { Set({{100.0, 20.0, 1.0}, {150.0, 10.0, 2.0}, {155.0, 30.0, 3.0}}); }

    TarnSignalResults results{nullptr};
    QStringList log;
};

TEST_F(SignalResultsTest, SetResultsBuildsAreasAndClearsTheSelectionSilently)
{
    SetThree();
    // Each area is the centre plus and minus half the bandwidth: 100 with 20 gives 90 to 110. The
    // third value of a record has no part in it.
    EXPECT_EQ(results.RectAreas(), (Areas{{90.0, 110.0}, {145.0, 155.0}, {140.0, 170.0}}));
    EXPECT_EQ(results.CurrentIndex(), -1);
    EXPECT_EQ(log, QStringList{"rect"}) << "one rect signal, no selection signal";

    // Selects index 0 first, so that the -1 expected below comes from the new data.
    results.SelectByFrequency(100.0);
    log.clear();
    Set({{10.0, 2.0, 0.0}, {20.0, 2.0, 0.0}, {30.0, 2.0, 0.0}});
    EXPECT_EQ(results.RectAreas(), (Areas{{9.0, 11.0}, {19.0, 21.0}, {29.0, 31.0}}));
    EXPECT_EQ(results.CurrentIndex(), -1) << "new data clears the selection";
    EXPECT_EQ(log, QStringList{"rect"});
}

TEST_F(SignalResultsTest, SelectByFrequencyPicksTheFirstContainingArea)
{
    SetThree();
    struct Case { double frequency; int index; };
    // Both edges belong to an area. 145 lies in the second (145 to 155) and the third (140 to
    // 170), and the lower index wins; 120 falls in a gap, and NaN fails every comparison.
    const Case cases[] = {{110.0, 0}, {90.0, 0},  {145.0, 1}, {160.0, 2}, {170.0, 2},
                          {120.0, -1}, {89.99, -1}, {std::numeric_limits<double>::quiet_NaN(), -1}};
    for (const Case &c : cases) {
        log.clear();
        results.SelectByFrequency(c.frequency);
        EXPECT_EQ(results.CurrentIndex(), c.index) << "at " << c.frequency;
        // The selection signal comes before the rect signal, even when the index is -1.
        EXPECT_EQ(log, (QStringList{QString("select %1").arg(c.index), "rect"})) << "at " << c.frequency;
    }
    log.clear();
    results.SelectByFrequency(145.0);
    results.SelectByFrequency(145.0);
    EXPECT_EQ(log, (QStringList{"select 1", "rect", "select 1", "rect"})) << "repeated selections repeat";
}

TEST_F(SignalResultsTest, EdgeCasesOfTheRecords)
{
    Set({{50.0, 0.0, 0.0}, {80.0, -10.0, 0.0}});
    // Half of -10 is -5, so the edges become 80 + 5 = 85 and 80 - 5 = 75; no frequency is both
    // above 85 and below 75.
    EXPECT_EQ(results.RectAreas(), (Areas{{50.0, 50.0}, {85.0, 75.0}}));
    results.SelectByFrequency(50.0);
    EXPECT_EQ(results.CurrentIndex(), 0) << "zero bandwidth: exactly the centre selects";
    results.SelectByFrequency(80.0);
    EXPECT_EQ(results.CurrentIndex(), -1) << "negative bandwidth: nothing selects";

    log.clear();
    results.SetResults(nullptr, 0);
    EXPECT_TRUE(results.RectAreas().isEmpty());
    EXPECT_EQ(log, QStringList{"rect"});
    results.SelectByFrequency(50.0);
    EXPECT_EQ(results.CurrentIndex(), -1);
}

TEST_F(SignalResultsTest, SelectChangedStoresAnyIndex)
{
    SetThree();
    log.clear();
    // Called by name through the meta-object, which fails if the method is not registered there.
    // Index 7 is beyond the three records, yet it is stored and announced unchecked.
    ASSERT_TRUE(QMetaObject::invokeMethod(&results, "SelectChanged", Q_ARG(int, 7)));
    EXPECT_EQ(results.CurrentIndex(), 7);
    EXPECT_EQ(log, (QStringList{"select 7", "rect"}));
}

TEST_F(SignalResultsTest, KeepsItsOwnCopy)
{
    std::vector<TarnSignalRecord> records = {{100.0, 20.0, 0.0}};
    results.SetResults(records.data(), 1);
    // Overwriting and then releasing the caller's array would show up in the areas if the model
    // still read from it.
    records[0] = {500.0, 2.0, 0.0};
    records.clear();
    records.shrink_to_fit();
    EXPECT_EQ(results.RectAreas(), (Areas{{90.0, 110.0}}));
}

TEST_F(SignalResultsTest, NegativeCountOrNullArrayCountAsNone)
{
    SetThree();
    const TarnSignalRecord one = {1.0, 1.0, 0.0};
    results.SetResults(&one, -1);
    EXPECT_TRUE(results.RectAreas().isEmpty());
    EXPECT_EQ(results.RecordCount(), 0);
    // Filled again so that the empty result below is due to the null array, not left over from the
    // negative count.
    SetThree();
    results.SetResults(nullptr, 3);
    EXPECT_TRUE(results.RectAreas().isEmpty());
    EXPECT_EQ(results.RecordCount(), 0);
}

} // namespace
