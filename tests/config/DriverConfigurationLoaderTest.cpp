/*
 * Checks the loader that turns the XML device document into a DriverConfiguration, with the
 * embedded document and with small broken ones. The helpers fetch the embedded text, reorder it to
 * suit the schema and pass it on as bytes. Loads run leniently, which accepts the embedded
 * document as it is, or strictly, which also holds it to the schema. A failed load must leave the
 * configuration empty, whatever it held before, and say why, as one text or as a list of errors
 * with line and column. The last test covers the lifetime of the Xerces platform, which loader and
 * caller may both hold.
 */
#include "config/DriverConfigurationLoader.h"
#include "resources/Resources.h"
#include "tests/config/ShippedConfiguration.h"

#include <gtest/gtest.h>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

namespace solvane::config {
namespace {

// The document's numbers have a decimal point whatever the locale; read them
// so (std::stod follows the locale: under de_DE "3.43655" would be 3).
double Number(const std::string& text)
{
    double value = 0;
    // from_chars stops at the first character that does not fit and still reports success, so the
    // end is compared too: "3,4" would otherwise pass as 3.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        ADD_FAILURE() << "not a number: \"" << text << "\"";
    // After a failure the test goes on with what was read, or with 0 if nothing was.
    return value;
}

using Validation = DriverConfigurationLoader::Validation;

std::string Text(std::span<const std::uint8_t> bytes)
{
    // Copies by length, so a NUL byte inside does not end the text.
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A view without a copy: the text must outlive it. A temporary string is fine as an argument
// within one call, but not for a span that is kept.
std::span<const std::uint8_t> Bytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string ShippedDocument()
{
    // The text starts with a byte order mark and has CR LF line ends, so the tests look for tags
    // and do not count on fixed offsets.
    return Text(res::Find(res::ResourceType::Xml, 202));
}

TEST(DriverConfigurationLoaderTest, ShippedDocumentLoadsEveryDeviceAndType)
{
    DriverConfiguration config;
    test::LoadShipped(config);

    const auto devices = config.Devices();
    std::vector<std::int32_t> ids;
    for (const auto& [id, device] : devices) {
        ids.push_back(id);
        EXPECT_EQ(device.id, id);
        // The two ports of a device differ in the lowest bit of the id: 300 ends in " - A" and 301
        // in " - B".
        const std::string suffix = id % 2 == 0 ? " - A" : " - B";
        EXPECT_TRUE(device.Name.ends_with(suffix)) << device.Name;
        EXPECT_LE(device.Parameters.size(), 10u);
    }
    // Compares the order as well as the content: the ids come out ascending.
    EXPECT_EQ(ids, (std::vector<std::int32_t>{100, 101, 300, 301, 400, 401, 500, 501, 600, 601, 900, 901, 1000,
                                              1001, 2000, 2001}));

    const auto types = config.ParameterTypes();
    std::vector<std::string> names;
    for (const auto& [name, type] : types)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"TMembraneType", "TPressureLimit", "TSepDevType", "TSolventType"}));

    // Value lists keep document order and their attributes.
    const auto& solvents = types.at("TSolventType").ValueList;
    // Stops the test if the count is wrong, because the next lines index into the list.
    ASSERT_EQ(solvents.size(), 3u);
    EXPECT_EQ(solvents[1].Text, "THF");
    EXPECT_EQ(solvents[1].Attributes.at("density"), "0.880");
    const auto& spacers = devices.at(400).Parameters.at("SpacerType").ValueList;
    ASSERT_EQ(spacers.size(), 2u);
    EXPECT_EQ(spacers[1], (Entry{"S", {{"OutLength", "4"}, {"OutWidth", "4"}, {"SpacerWidth", "11.5"}}}));

    // Non-ASCII captions arrive as UTF-8.
    EXPECT_EQ(devices.at(300).Parameters.at("SpacerHeight").Fields.at("Caption"), "Spacer Height (\xC2\xB5m)");
    // Fields keep the document's text; "false" is a string here, not a bool.
    EXPECT_EQ(devices.at(100).Parameters.at("Length").Fields.at("Enabled"), "false");
}

TEST(DriverConfigurationLoaderTest, CalibrationDataIsSharedByDevicePairs)
{
    DriverConfiguration config;
    test::LoadShipped(config);
    const auto devices = config.Devices();

    // Collects the distinct curves, so that sharing between devices can be counted at the end.
    std::vector<std::vector<CalibrationPoint>> sets;
    // Both start beyond the far end of the data, so the first value read replaces them.
    double lowest = 1e9, highest = -1e9;
    for (const auto& [id, device] : devices) {
        const auto& points = device.CalibrationData;
        if (points.empty())
            continue;
        // One point for each whole percent from 0 to 100, both ends included.
        ASSERT_EQ(points.size(), 101u) << "device " << id;
        // Each curve must drop at least once. Code that uses the points therefore cannot take the
        // values as sorted, for instance for a binary search by value.
        bool falls = false;
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].VolPer, std::to_string(i));
            const double value = Number(points[i].Value);
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
            if (i > 0 && value < Number(points[i - 1].Value))
                falls = true;
        }
        EXPECT_TRUE(falls) << "device " << id << " rises steadily";
        // Flipping the lowest bit gives the other port from either side: 300 to 301 and 301 to
        // 300.
        EXPECT_EQ(points, devices.at(id ^ 1).CalibrationData) << "device " << id << " and its other port";
        if (std::find(sets.begin(), sets.end(), points) == sets.end())
            sets.push_back(points);
    }
    for (std::int32_t id : {600, 601, 900, 901, 2000, 2001})
        EXPECT_TRUE(devices.at(id).CalibrationData.empty()) << "device " << id;
    EXPECT_EQ(devices.at(400).CalibrationData, devices.at(1000).CalibrationData);
    // Ten devices have data, which makes five pairs; 400 and 1000 share one curve, so four remain.
    EXPECT_EQ(sets.size(), 4u);
    // Exact comparison works because from_chars rounds to the nearest double, as the compiler does
    // for the literal.
    EXPECT_EQ(lowest, 3.43655);
    EXPECT_EQ(highest, 44.1035);
}

TEST(DriverConfigurationLoaderTest, EmbeddedFilesKeepTheirEncodingAndLineEnds)
{
    for (int id : {202, 203}) {
        const auto bytes = res::Find(res::ResourceType::Xml, id);
        const std::string text = Text(bytes);
        ASSERT_GT(text.size(), 3u) << "resource " << id;
        EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF") << "resource " << id;
        EXPECT_TRUE(text.ends_with("\r\n"));
        // Each LF must follow a CR. Looking one character back stays inside the text, since the
        // byte order mark comes first.
        for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
            ASSERT_EQ(text[i - 1], '\r') << "resource " << id << ", offset " << i;
        // Reads one byte past the reported size on purpose: the embedded data is followed by a
        // zero that the size does not count.
        EXPECT_EQ(bytes.data()[bytes.size()], 0) << "resource " << id;
    }
    EXPECT_NE(ShippedDocument().find("Temperature C\xC2\xB0"), std::string::npos);
}

// The shipped document with each CalibrationData moved before the parameters,
// where the schema expects it.
std::string SchemaOrderedDocument()
{
    std::string text = ShippedDocument();
    // The space after the name keeps the search from stopping at SeparationDeviceConfig.
    for (std::size_t device = text.find("<SeparationDevice "); device != std::string::npos;
         device = text.find("<SeparationDevice ", device + 1)) {
        const std::size_t deviceEnd = text.find("</SeparationDevice>", device);
        const std::size_t begin = text.find("<CalibrationData>", device);
        // The search runs on past the device's end, so a device without calibration data finds the
        // block of a later one; that block must stay where it is.
        if (begin == std::string::npos || begin > deviceEnd)
            continue;
        const std::string end = "</CalibrationData>";
        const std::size_t stop = text.find(end, begin) + end.size();
        const std::string block = text.substr(begin, stop - begin);
        // The block is cut before it is put back further up. The cut lies behind the start tag, so
        // the offset in device still points at that tag for the insertion and for the next search.
        text.erase(begin, stop - begin);
        text.insert(text.find('>', device) + 1, block);
    }
    return text;
}

TEST(DriverConfigurationLoaderTest, StrictValidationRejectsOnlyTheCalibrationDataOrder)
{
    DriverConfiguration config;
    test::LoadShipped(config);
    // Kept for comparison, because the strict load that follows empties the configuration.
    const auto lenientDevices = config.Devices();

    std::string error;
    EXPECT_FALSE(DriverConfigurationLoader(Validation::Strict).LoadEmbedded(config, error));
    EXPECT_NE(error.find("DriverConfiguration.xml, line"), std::string::npos) << error;
    EXPECT_NE(error.find("CalibrationData"), std::string::npos) << error;
    // The configuration was full before this load; a failure must not leave the old devices in
    // place.
    EXPECT_TRUE(config.Devices().empty());
    EXPECT_TRUE(config.ParameterTypes().empty());

    const std::string ordered = SchemaOrderedDocument();
    ASSERT_TRUE(DriverConfigurationLoader(Validation::Strict).Load(Bytes(ordered), config, error)) << error;
    // With the order corrected, strict and lenient loading give the same devices, so the order was
    // the schema's one objection.
    EXPECT_EQ(config.Devices(), lenientDevices);

    std::string invalid = ordered;
    // The 8 is the length of id="300" with its quotes. The document stays well formed, so it takes
    // the schema to refuse the negative id.
    invalid.replace(invalid.find("id=\"300\""), 8, "id=\"-300\"");
    EXPECT_FALSE(DriverConfigurationLoader(Validation::Strict).Load(Bytes(invalid), config, error));
    EXPECT_NE(error.find("-300"), std::string::npos) << error;
}

TEST(DriverConfigurationLoaderTest, BadInputGivesAnEmptyConfigurationAndAReason)
{
    const std::string shipped = ShippedDocument();
    const std::string device = "<SeparationDevice id=\"1\" Name=\"x\"><Parameter Name=\"p\"><Type>Number</Type>"
                               "</Parameter></SeparationDevice>";
    // Puts a piece into an otherwise complete document, so that the piece is what the load fails
    // on.
    const auto wrap = [](const std::string& devices) {
        return "<DriverConfiguration><SeparationDeviceConfig>" + devices
            + "</SeparationDeviceConfig><ParameterTypes/></DriverConfiguration>";
    };
    // Runs from input that is no XML, through elements in the wrong place, to bad values such as
    // an id spelled with the letter O. The binary case gives its length because its first byte is
    // a NUL. The nested entities would grow tenfold at each step, from 10 characters in a to
    // 100,000 in e; that document and the one with an external entity must both fail to load.
    const struct {
        const char* what;
        std::string document;
        const char* reason;  // part of the error text
    } cases[] = {
        {"empty", "", "empty"},
        {"truncated", shipped.substr(0, shipped.size() / 2), "DriverConfiguration.xml, line"},
        {"not XML", "Solvane device list\r\n100 Fibre\r\n", "line 1"},
        {"binary", std::string("\x00\xFF\xFE\x01<\x80", 6), "line 1"},
        {"crossed tags", "<DriverConfiguration><SeparationDeviceConfig></DriverConfiguration>"
                         "</SeparationDeviceConfig>", "line 1"},
        {"device outside its list", "<DriverConfiguration>" + device + "</DriverConfiguration>",
         "unexpected SeparationDevice"},
        {"wrong root", "<SeparationDeviceConfig>" + device + "</SeparationDeviceConfig>", "root element"},
        {"no device list", "<DriverConfiguration><ParameterTypes/></DriverConfiguration>", "no SeparationDeviceConfig"},
        {"parameter inside a parameter",
         wrap("<SeparationDevice id=\"1\" Name=\"x\"><Parameter Name=\"p\"><Type>Number</Type><Caption><Parameter/>"
              "</Caption></Parameter></SeparationDevice>"),
         "holds elements"},
        {"parameter without a type",
         wrap("<SeparationDevice id=\"1\" Name=\"x\"><Parameter Name=\"p\"/></SeparationDevice>"), "no Type"},
        {"parameter without a name",
         wrap("<SeparationDevice id=\"1\" Name=\"x\"><Parameter><Type>Number</Type></Parameter></SeparationDevice>"),
         "without the attribute Name"},
        {"id not a number", wrap("<SeparationDevice id=\"3OO\" Name=\"x\"/>"), "id \"3OO\""},
        {"id too large", wrap("<SeparationDevice id=\"70000\" Name=\"x\"/>"), "0 to 65535"},
        {"two devices with one id", wrap(device + device), "more than one device with id 1"},
        {"stray text", wrap("Fibre" + device), "text where only elements belong"},
        {"entity bomb",
         "<!DOCTYPE DriverConfiguration [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
         "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>"
             + wrap("<SeparationDevice id=\"1\" Name=\"&e;\"/>"),
         "line 1"},
        {"external entity",
         "<!DOCTYPE DriverConfiguration [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
             + wrap("<SeparationDevice id=\"1\" Name=\"x\"><Parameter Name=\"p\"><Type>&x;</Type>"
                    "</Parameter></SeparationDevice>"),
         "line 1"},
    };
    for (const auto& c : cases) {
        for (Validation validation : {Validation::Lenient, Validation::Strict}) {
            // Filled and given a current device first, so that the empty result below proves the
            // failed load cleared it.
            DriverConfiguration config;
            test::LoadShipped(config);
            config.SetCurrentDeviceId(300);
            std::string error;
            EXPECT_FALSE(DriverConfigurationLoader(validation).Load(Bytes(c.document), config, error)) << c.what;
            EXPECT_TRUE(config.Devices().empty()) << c.what;
            EXPECT_TRUE(config.ParameterTypes().empty()) << c.what;
            EXPECT_EQ(config.GetSepDevKind(0), SepDevKind::OtherDevice) << c.what;
            EXPECT_TRUE(error.starts_with("Configuration document not loaded: ")) << c.what << ": " << error;
            // In strict mode the schema may object first and in other words, so there just the
            // common start of the text is checked.
            if (validation == Validation::Lenient) {
                EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
            }
        }
    }
}

TEST(DriverConfigurationLoaderTest, EveryErrorNamesItsLineAndColumn)
{
    // Strict: the parser reports every device whose CalibrationData is out of
    // place, each where it finds the content complete: the device's end tag.
    DriverConfiguration config;
    const std::string shipped = ShippedDocument();
    // This overload returns the errors one by one instead of joining them into a text; an empty
    // list would mean success.
    const auto errors = DriverConfigurationLoader(Validation::Strict).Load(Bytes(shipped), config);
    ASSERT_EQ(errors.size(), 10u) << "one for each device with calibration data";
    // Views into shipped, which must stay unchanged while they are used. Each keeps its CR, and
    // since the document ends with a line end, no last line is lost.
    std::vector<std::string_view> lines;
    for (std::size_t begin = 0, end; (end = shipped.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(std::string_view(shipped).substr(begin, end - begin));
    for (const DocumentError& e : errors) {
        // Lines count from 1, so 0 would make the index below wrap round.
        ASSERT_GE(e.line, 1u);
        ASSERT_LE(e.line, lines.size());
        const std::string_view line = lines[e.line - 1];
        ASSERT_GE(e.column, 2u);
        // The column is the one just after the tag. An end tag of 19 characters at the start of a
        // line gives column 20, and the 19 characters before it are the tag.
        EXPECT_TRUE(line.substr(0, e.column - 1).ends_with("</SeparationDevice>")) << e.line << ": " << line;
        EXPECT_NE(e.message.find("CalibrationData"), std::string::npos) << e.message;
    }
    EXPECT_TRUE(std::is_sorted(errors.begin(), errors.end(),
                               [](const DocumentError& a, const DocumentError& b) { return a.line < b.line; }));

    // Lenient: a problem in the structure is placed at the element that has it.
    const std::string document =
        "<DriverConfiguration>\r\n<SeparationDeviceConfig>\r\n"
        "  <SeparationDevice id=\"1\" Name=\"x\"><Parameter Name=\"p\"/></SeparationDevice>\r\n"
        "</SeparationDeviceConfig><ParameterTypes/></DriverConfiguration>";
    // Column 58 follows the empty Parameter element: two spaces, 34 characters of the device's
    // start tag and 21 of the parameter make 57.
    EXPECT_EQ(DriverConfigurationLoader().Load(Bytes(document), config),
              (std::vector<DocumentError>{{3, 58, "device 1, Parameter \"p\": no Type"}}));
    // An empty document has no place to point at, so line and column are 0.
    EXPECT_EQ(DriverConfigurationLoader().Load(Bytes(""), config),
              (std::vector<DocumentError>{{0, 0, "the document is empty"}}));
}

TEST(DriverConfigurationLoaderTest, CalibrationDataMayStandEitherSide)
{
    const std::string ordered = SchemaOrderedDocument();
    DriverConfiguration config;
    std::string error;
    // Lenient loading takes either order: the shipped one in the tests above and the schema's
    // here.
    ASSERT_TRUE(DriverConfigurationLoader().Load(Bytes(ordered), config, error)) << error;
    EXPECT_EQ(config.Devices().at(300).CalibrationData.size(), 101u);
}

TEST(DriverConfigurationLoaderTest, WorksWithAndWithoutTheCallersXmlPlatform)
{
    DriverConfiguration config;
    std::string error;
    // Without: each load starts and stops the platform itself.
    ASSERT_TRUE(DriverConfigurationLoader().LoadEmbedded(config, error)) << error;
    // A second load after the first shows that the platform can be started again once it was
    // stopped, here with the schema in use too.
    ASSERT_TRUE(DriverConfigurationLoader(Validation::Strict).Load(Bytes(SchemaOrderedDocument()), config, error))
        << error;

    // With: as the device driver holds it. The caller's platform must still be
    // usable after the loader has let go of its own reference.
    xercesc::XMLPlatformUtils::Initialize("en_US");
    ASSERT_TRUE(DriverConfigurationLoader().LoadEmbedded(config, error)) << error;
    EXPECT_EQ(config.Devices().size(), 16u);
    {
        // The block destroys the parser and its document before Terminate; they must not outlive
        // the platform they were made under.
        xercesc::XercesDOMParser parser;
        // Kept in a variable because the input source reads the buffer in place and does not copy
        // it.
        const std::string small = "<a/>";
        xercesc::MemBufInputSource source(Bytes(small).data(), small.size(), "small");
        parser.parse(source);
        EXPECT_EQ(parser.getErrorCount(), 0u);
        EXPECT_NE(parser.getDocument()->getDocumentElement(), nullptr);
    }
    // Balances the Initialize above. Xerces counts these calls, so a missing one would keep the
    // platform running for later tests.
    xercesc::XMLPlatformUtils::Terminate();
}

}  // namespace
}  // namespace solvane::config
