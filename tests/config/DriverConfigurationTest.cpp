/*
 * Checks parameter lookups on the embedded configuration and on small hand-built ones. The fixture
 * loads the embedded document before each of its tests, and tests alter it through
 * SetCurrentValue, which passes a changed copy of the devices to Assign. Value and Finds wrap
 * GetParameterValue for hits and for possible misses. ReferenceLookup answers the same question
 * more plainly from copied, filled-in parameters, and ExpectSameAsReference compares the two for
 * many names. The last test queries from several threads while the current device changes.
 */
#include "config/DriverConfiguration.h"
#include "tests/config/ShippedConfiguration.h"
#include "tests/support/NumericLocale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace solvane::config {
namespace {

// Differs from the empty string, so a lookup that found an empty value can be told from one that
// wrote nothing.
const char kUntouched[] = "untouched";

class DriverConfigurationTest : public ::testing::Test {
protected:
    // A failed load is a fatal failure in SetUp, so GoogleTest skips the test body and no test
    // runs on a half-filled configuration.
    void SetUp() override { test::LoadShipped(config); }

    // For values that must exist. A miss is recorded without ending the test, and the marker comes
    // back, so the caller's comparison fails as well.
    std::string Value(std::int32_t id, const std::string& name)
    {
        std::string value = kUntouched;
        EXPECT_TRUE(config.GetParameterValue(id, name, value)) << name << " of device " << id;
        return value;
    }

    // For lookups that may miss. On a miss it also checks that the output string still holds the
    // marker.
    bool Finds(std::int32_t id, const std::string& name)
    {
        std::string value = kUntouched;
        const bool found = config.GetParameterValue(id, name, value);
        if (!found) {
            EXPECT_EQ(value, kUntouched) << "a failed lookup must leave the output alone";
        }
        return found;
    }

    DriverConfiguration config;
};

TEST_F(DriverConfigurationTest, KindComesFromTheSepDevTypeValue)
{
    // OtherDevice stands both for an unrecognised kind text and for an unknown device, so the kind
    // alone does not tell whether a device exists.
    const struct {
        std::int32_t id;
        SepDevKind kind;
    } cases[] = {
        {100, SepDevKind::Fibre},          {101, SepDevKind::Fibre},
        {300, SepDevKind::Channel},        {600, SepDevKind::FritFlowChannel},
        {900, SepDevKind::Column},         {1001, SepDevKind::Channel},
        {2000, SepDevKind::OtherDevice},   // "NoDevice" is not one of the kinds
        {4242, SepDevKind::OtherDevice},   // no such device
    };
    for (const auto& c : cases)
        EXPECT_EQ(config.GetSepDevKind(c.id), c.kind) << "device " << c.id;
}

TEST_F(DriverConfigurationTest, SpacerValuesFollowTheSelectedSpacerType)
{
    // "SpacerHeight" is walked first and its selected entry has no
    // SpacerWidth; the walk must go on to "SpacerType".
    EXPECT_EQ(Value(300, "SpacerWidth"), "21.5");
    EXPECT_EQ(Value(300, "OutWidth"), "3");

    test::SetCurrentValue(config, 300, "SpacerType", "S");
    EXPECT_EQ(Value(300, "SpacerWidth"), "11.5");
    EXPECT_EQ(Value(300, "OutWidth"), "2");

    // The selection is compared with each entry's text. With "s" no entry of SpacerType matches,
    // and no other parameter offers SpacerWidth, so the whole lookup fails.
    test::SetCurrentValue(config, 300, "SpacerType", "s");  // exact match only
    EXPECT_FALSE(Finds(300, "SpacerWidth"));
}

TEST_F(DriverConfigurationTest, FocusPositionOfAColumnIsFixed)
{
    // Devices 300 and 400 give values from the document, while a column falls back to the constant
    // 100. Device 2000 is no column and has no value, so its lookup misses.
    EXPECT_EQ(Value(900, "FocusPosition"), "100");
    EXPECT_EQ(Value(300, "FocusPosition"), "30");
    EXPECT_EQ(Value(400, "FocusPosition"), "10");
    EXPECT_FALSE(Finds(2000, "FocusPosition"));
}

TEST_F(DriverConfigurationTest, ParameterTypesFillInWhatADeviceParameterLacks)
{
    EXPECT_EQ(Value(300, "PressureLimit"), "30");
    EXPECT_EQ(Value(300, "MembraneType"), "RC 5 kDa");

    // The result is a copy with the types' fields and entries merged in. The references below
    // point into it, so it has to outlive them.
    const auto effective = config.GetEffectiveParameters(300);
    const Parameter& pressure = effective.at("PressureLimit");
    EXPECT_EQ(pressure.Type, "Number");
    EXPECT_EQ(pressure.Fields.at("Caption"), "Pressure Limit (bar)");
    EXPECT_EQ(pressure.Fields.at("MaxValue"), "34");
    const Parameter& membrane = effective.at("MembraneType");
    EXPECT_EQ(membrane.Type, "EntryList");
    // Must stop the test when the size is wrong, because the next line indexes the list.
    ASSERT_EQ(membrane.ValueList.size(), 9u);
    EXPECT_EQ(membrane.ValueList[3].Text, "PES 0.650 kDa");

    // The stored model keeps the type's name.
    EXPECT_EQ(config.FindDevice(300)->Parameters.at("PressureLimit").Type, "TPressureLimit");

    // A field of the parameter's own wins over the type's.
    test::SetCurrentValue(config, 300, "PressureLimit", "12");
    EXPECT_EQ(Value(300, "PressureLimit"), "12");
    EXPECT_DOUBLE_EQ(GetParameterAsDouble(config, 300, "PressureLimit"), 12);
}

TEST_F(DriverConfigurationTest, NumericQueryConvertsOrNamesTheMissingValue)
{
    EXPECT_DOUBLE_EQ(GetParameterAsDouble(config, 400, "Length"), 265.4);
    EXPECT_DOUBLE_EQ(GetParameterAsDouble(config, 300, "SpacerWidth"), 21.5);
    EXPECT_DOUBLE_EQ(GetParameterAsDouble(config, 900, "FocusPosition"), 100);

    // The message carries the id as it was asked for, so with no current device the query for id 0
    // reports device 0.
    const struct {
        std::int32_t id;
        const char* name;
        const char* message;
    } missing[] = {
        {900, "Length", "Parameter Length not found for device 900"},
        {4242, "Length", "Parameter Length not found for device 4242"},
        {0, "SepDevType", "Parameter SepDevType not found for device 0"},
    };
    for (const auto& m : missing) {
        // Reached without an exception, ADD_FAILURE reports the case. An exception of another type
        // would leave the loop and fail the whole test.
        try {
            GetParameterAsDouble(config, m.id, m.name);
            ADD_FAILURE() << "no exception for " << m.message;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), m.message);
        }
    }
}

TEST_F(DriverConfigurationTest, EmptyOrNonNumericCurrentValueCountsAsZero)
{
    // A present but unusable value gives zero, whereas a missing parameter throws. A leading
    // number is enough: "7.5 bar" reads as 7.5, but "about 5 bar" starts with text and reads as 0.
    EXPECT_EQ(Value(900, "Comment"), "");
    EXPECT_EQ(GetParameterAsDouble(config, 900, "Comment"), 0);
    test::SetCurrentValue(config, 900, "Comment", "about 5 bar");
    EXPECT_EQ(GetParameterAsDouble(config, 900, "Comment"), 0);
    test::SetCurrentValue(config, 900, "Comment", "7.5 bar");
    EXPECT_EQ(GetParameterAsDouble(config, 900, "Comment"), 7.5);
}

using solvane::test::NumericLocale;

TEST_F(DriverConfigurationTest, NumbersReadTheSameUnderEveryLocale)
{
    const double inf = std::numeric_limits<double>::infinity();
    // With a German numeric locale, locale-aware parsing would read "21.5" as 21 and "21,5" as
    // 21.5. The table demands the point as separator, so "21,5" stops at the comma and gives 21.
    // "1e400" is too large for a double and becomes infinity.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"21.5", 21.5},   {"0.4", 0.4},      {"-3.25", -3.25},   {"+2.5", 2.5},   {".5", 0.5},
        {" \t7.5 bar", 7.5}, {"1e3", 1000},    {"21,5", 21},       {"about 5", 0},  {"", 0},
        {"-", 0},         {"inf", inf},      {"1e400", inf},
    };
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        const NumericLocale numeric(locale);
        ASSERT_TRUE(numeric.Active()) << "the locale " << locale
                                      << " is not installed (scripts/setup-deps.sh generates it)";
        for (const auto& c : cases) {
            test::SetCurrentValue(config, 900, "Comment", c.text);
            EXPECT_EQ(GetParameterAsDouble(config, 900, "Comment"), c.value)
                << '"' << c.text << "\" under " << locale;
        }
        // Values from the document itself are checked as well. Exact comparison holds because a
        // correctly rounded conversion of "0.4" yields the same double as the literal.
        EXPECT_EQ(GetParameterAsDouble(config, 300, "SpacerWidth"), 21.5) << locale;
        EXPECT_EQ(GetParameterAsDouble(config, 100, "Radius"), 0.4) << locale;
    }
}

TEST_F(DriverConfigurationTest, IdZeroMeansTheCurrentDevice)
{
    // A new configuration has 0 as current id, so id 0 leads to no device until one is selected,
    // and queries answer as for an unknown device.
    EXPECT_EQ(config.CurrentDeviceId(), 0);
    EXPECT_EQ(config.FindDevice(0), nullptr);
    EXPECT_FALSE(Finds(0, "SepDevType"));
    EXPECT_EQ(config.GetSepDevKind(0), SepDevKind::OtherDevice);
    EXPECT_TRUE(config.GetEffectiveParameters(0).empty());

    config.SetCurrentDeviceId(300);
    ASSERT_NE(config.FindDevice(0), nullptr);
    EXPECT_EQ(config.FindDevice(0)->id, 300);
    EXPECT_EQ(Value(0, "SpacerWidth"), "21.5");
    EXPECT_EQ(config.GetSepDevKind(0), SepDevKind::Channel);

    // Selecting an unknown id is accepted; the lookups that follow simply miss, and the earlier
    // device 300 no longer answers.
    config.SetCurrentDeviceId(4242);
    EXPECT_FALSE(Finds(0, "SepDevType"));
}

TEST(DriverConfigurationOrderTest, SelectedEntriesAreWalkedInByteOrder)
{
    // Two parameters offer the same attribute; "Zeta" sorts before "alpha"
    // byte by byte, so it answers.
    const auto choice = [](const char* width) {
        // Builds a parameter whose selected entry "X" carries the given width, so the two
        // parameters differ in nothing but name and answer.
        Parameter p;
        p.Type = "EntryList";
        p.Fields["CurrentValue"] = "X";
        p.ValueList = {{"X", {{"SpacerWidth", width}}}};
        return p;
    };
    SeparationDevice device;
    device.id = 7;
    device.Parameters["alpha"] = choice("1");
    device.Parameters["Zeta"] = choice("2");
    DriverConfiguration config;
    // 'Z' is 0x5A and 'a' is 0x61, so "Zeta" comes first and gives "2". An order that ignores case
    // would give "1".
    config.Assign({{7, device}}, {});

    std::string value;
    ASSERT_TRUE(config.GetParameterValue(7, "SpacerWidth", value));
    EXPECT_EQ(value, "2");
}

// The lookup reads the parameter types in place; it must answer exactly as the
// three stages do on the effective (copied) parameters.
std::optional<std::string> ReferenceLookup(const DriverConfiguration& config, std::int32_t id,
                                           const std::string& name)
{
    // First stage: a parameter of that name with a current value, after its type has filled the
    // gaps.
    const auto parameters = config.GetEffectiveParameters(id);
    std::string value;
    if (const auto it = parameters.find(name);
        it != parameters.end() && DriverConfiguration::GetCurrentValue(it->second, value))
        return value;
    // Second stage: the column constant. It comes after the parameter itself, so a column with its
    // own FocusPosition value would keep that.
    if (name == "FocusPosition" && config.GetSepDevKind(id) == SepDevKind::Column)
        return "100";
    // Third stage: the attributes of selected entries. A parameter without a current value selects
    // nothing, and a selected entry lacking the attribute does not end the search; the next
    // parameter is tried.
    for (const auto& [parameterName, parameter] : parameters) {
        std::string current;
        if (!DriverConfiguration::GetCurrentValue(parameter, current))
            continue;
        for (const Entry& entry : parameter.ValueList)
            if (entry.Text == current)
                if (const auto attribute = entry.Attributes.find(name); attribute != entry.Attributes.end())
                    return attribute->second;
    }
    return std::nullopt;
}

// Compares both the outcome and the value. Failures are not fatal, so one run lists each name on
// which the two lookups differ.
void ExpectSameAsReference(const DriverConfiguration& config, std::int32_t id, const std::set<std::string>& names)
{
    for (const std::string& name : names) {
        std::string value;
        const bool found = config.GetParameterValue(id, name, value);
        const auto expected = ReferenceLookup(config, id, name);
        EXPECT_EQ(found, expected.has_value()) << name << " of device " << id;
        // Reading an empty optional would be undefined, so the values are compared when both
        // lookups succeeded.
        if (found && expected) {
            EXPECT_EQ(value, *expected) << name << " of device " << id;
        }
    }
}

TEST_F(DriverConfigurationTest, LookupsAgreeWithTheEffectiveParametersEverywhere)
{
    // The two seeds cover the column constant and a sure miss. The rest are the parameter and
    // attribute names of all types and devices, so each device is also asked for names that just
    // other devices have.
    std::set<std::string> names = {"FocusPosition", "NoSuchValue"};
    auto addNames = [&names](const DriverConfiguration::ParameterMap& parameters) {
        for (const auto& [name, parameter] : parameters) {
            names.insert(name);
            for (const Entry& entry : parameter.ValueList)
                for (const auto& [attribute, text] : entry.Attributes)
                    names.insert(attribute);
        }
    };
    addNames(config.ParameterTypes());
    for (const auto& [id, device] : config.Devices())
        addNames(device.Parameters);
    for (const auto& [id, device] : config.Devices())
        ExpectSameAsReference(config, id, names);
}

TEST(DriverConfigurationTypeTest, ATypeMaySupplyTheSelectionAndItsEntries)
{
    // Device 1 takes selection "B" and the entries from the type, so Width is 2. Device 2 selects
    // "A" itself but still searches the type's entries, so Width is 1.
    Parameter type;
    type.Type = "EntryList";
    type.Fields["CurrentValue"] = "B";
    type.ValueList = {{"A", {{"Width", "1"}}}, {"B", {{"Width", "2"}}}};
    Parameter typed;  // nothing of its own but the type's name
    typed.Type = "TChoice";
    Parameter own = typed;  // its own selection, the type's entries
    own.Fields["CurrentValue"] = "A";
    SeparationDevice first, second;
    first.id = 1;
    first.Parameters["Choice"] = typed;
    second.id = 2;
    second.Parameters["Choice"] = own;
    DriverConfiguration config;
    config.Assign({{1, first}, {2, second}}, {{"TChoice", type}});

    std::string value;
    ASSERT_TRUE(config.GetParameterValue(1, "Choice", value));
    EXPECT_EQ(value, "B");
    ASSERT_TRUE(config.GetParameterValue(1, "Width", value));
    EXPECT_EQ(value, "2");
    ASSERT_TRUE(config.GetParameterValue(2, "Width", value));
    EXPECT_EQ(value, "1");
    ExpectSameAsReference(config, 1, {"Choice", "Width", "Other"});
    ExpectSameAsReference(config, 2, {"Choice", "Width", "Other"});
}

TEST_F(DriverConfigurationTest, QueriesFromSeveralThreadsWhileTheCurrentDeviceChanges)
{
    // Has to precede the readers: with the initial id 0 they would see OtherDevice and count it as
    // wrong.
    config.SetCurrentDeviceId(300);
    std::atomic<bool> stop = false;
    std::atomic<int> wrongKinds = 0;
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                // The writer alternates between a channel and a column, so either kind is right at
                // any moment. A third kind would mean that the id was read as neither 300 nor 900.
                const SepDevKind kind = config.GetSepDevKind(0);
                if (kind != SepDevKind::Channel && kind != SepDevKind::Column)
                    ++wrongKinds;
            }
        });
    }
    for (int i = 0; i < 2000; ++i)
        config.SetCurrentDeviceId(i % 2 == 0 ? 300 : 900);
    // The readers loop until this is set. They hold references to the locals here, so they must be
    // joined before the function returns and before the count is final.
    stop = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(wrongKinds, 0);
}

}  // namespace
}  // namespace solvane::config
