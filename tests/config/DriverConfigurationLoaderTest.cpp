/*
 * Loads driver configuration XML under lenient and strict validation, and checks both the devices
 * and types that arrive and the errors that are reported. Documents are the embedded one, edited
 * copies of it, or strings built in place; Bytes turns them into the span that Load takes. Load
 * answers either with a bool and one error text or with a list of errors, each with line and
 * column. Each test fills its own DriverConfiguration, and a failed load must leave it empty
 * whatever it held before.
 */
#include "config/DriverConfigurationLoader.h"
#include "config/MarkupBounds.h"
#include "resources/Resources.h"
#include "tests/config/ShippedConfiguration.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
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
    // from_chars stops at the first character it can't use, so the end pointer must be checked
    // too: "3.4x" would otherwise pass as 3.4. ADD_FAILURE marks the test failed but lets it go on
    // with the value.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        ADD_FAILURE() << "not a number: \"" << text << "\"";
    return value;
}

using Validation = DriverConfigurationLoader::Validation;

std::string Text(std::span<const std::uint8_t> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The span only points into the text, so the text must live as long as the span is used. A
// temporary passed inside the Load call itself lives until that call returns.
std::span<const std::uint8_t> Bytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A copy of the embedded document, which tests can cut and edit without touching the resource.
std::string ShippedDocument()
{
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
        // Devices come in pairs that differ in the lowest bit of the id: 300 ends in " - A" and
        // 301 in " - B".
        const std::string suffix = id % 2 == 0 ? " - A" : " - B";
        EXPECT_TRUE(device.Name.ends_with(suffix)) << device.Name;
        EXPECT_LE(device.Parameters.size(), 10u);
    }
    // The ids are compared in the order the map gives them, so this also fixes that they come in
    // ascending order.
    EXPECT_EQ(ids, (std::vector<std::int32_t>{100, 101, 300, 301, 400, 401, 500, 501, 600, 601, 900, 901, 1000,
                                              1001, 2000, 2001}));

    const auto types = config.ParameterTypes();
    std::vector<std::string> names;
    for (const auto& [name, type] : types)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"TMembraneType", "TPressureLimit", "TSepDevType", "TSolventType"}));

    // Value lists keep document order and their attributes.
    const auto& solvents = types.at("TSolventType").ValueList;
    ASSERT_EQ(solvents.size(), 3u);
    EXPECT_EQ(solvents[1].Text, "THF");
    EXPECT_EQ(solvents[1].Attributes.at("density"), "0.880");
    const auto& spacers = devices.at(400).Parameters.at("SpacerType").ValueList;
    ASSERT_EQ(spacers.size(), 2u);
    // The whole entry is compared, so an attribute too many fails as well as a missing or changed
    // one.
    EXPECT_EQ(spacers[1], (Entry{"S", {{"OutLength", "4"}, {"OutWidth", "4"}, {"SpacerWidth", "11.5"}}}));

    // Non-ASCII captions arrive as UTF-8.
    EXPECT_EQ(devices.at(300).Parameters.at("SpacerHeight").Fields.at("Caption"), "Spacer Height (\xC2\xB5m)");
    EXPECT_EQ(devices.at(100).Parameters.at("Length").Fields.at("Enabled"), "false");
}

TEST(DriverConfigurationLoaderTest, CalibrationDataIsSharedByDevicePairs)
{
    DriverConfiguration config;
    test::LoadShipped(config);
    const auto devices = config.Devices();

    // Holds each distinct calibration table once, to count how many different ones the devices
    // share.
    std::vector<std::vector<CalibrationPoint>> sets;
    double lowest = 1e9, highest = -1e9;
    for (const auto& [id, device] : devices) {
        const auto& points = device.CalibrationData;
        if (points.empty())
            continue;
        // A table has one point for each whole number from 0 to 100, and VolPer is that index as
        // text, so a point's place in the list gives its VolPer.
        ASSERT_EQ(points.size(), 101u) << "device " << id;
        bool falls = false;
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].VolPer, std::to_string(i));
            const double value = Number(points[i].Value);
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
            if (i > 0 && value < Number(points[i - 1].Value))
                falls = true;
        }
        // Each table has at least one place where the value drops, so code that uses these points
        // can't treat them as sorted by Value.
        EXPECT_TRUE(falls) << "device " << id << " rises steadily";
        // XOR with 1 flips the lowest bit and so finds the partner from either side: 300 ^ 1 is
        // 301, and 301 ^ 1 is 300.
        EXPECT_EQ(points, devices.at(id ^ 1).CalibrationData) << "device " << id << " and its other port";
        if (std::find(sets.begin(), sets.end(), points) == sets.end())
            sets.push_back(points);
    }
    for (std::int32_t id : {600, 601, 900, 901, 2000, 2001})
        EXPECT_TRUE(devices.at(id).CalibrationData.empty()) << "device " << id;
    EXPECT_EQ(devices.at(400).CalibrationData, devices.at(1000).CalibrationData);
    // Ten of the sixteen devices have data, which makes five pairs. Devices 400 and 1000 have the
    // same table, so four different ones remain.
    EXPECT_EQ(sets.size(), 4u);
    // Exact comparison of doubles works here because the values are read straight from decimal
    // text, with no arithmetic in between.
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
        // Each line feed must follow a carriage return. The index i - 1 stays inside the text
        // because the three bytes of the byte-order mark come first.
        for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
            ASSERT_EQ(text[i - 1], '\r') << "resource " << id << ", offset " << i;
        // The embedded data is followed by a zero byte that its size doesn't count. It is read
        // through the pointer because the index lies outside the span.
        EXPECT_EQ(bytes.data()[bytes.size()], 0) << "resource " << id;
    }
    EXPECT_NE(ShippedDocument().find("Temperature C\xC2\xB0"), std::string::npos);
}

// The shipped document with each CalibrationData moved before the parameters,
// where the schema expects it.
std::string SchemaOrderedDocument()
{
    std::string text = ShippedDocument();
    // The space after the tag name keeps the search from stopping at "<SeparationDeviceConfig>".
    for (std::size_t device = text.find("<SeparationDevice "); device != std::string::npos;
         device = text.find("<SeparationDevice ", device + 1)) {
        const std::size_t deviceEnd = text.find("</SeparationDevice>", device);
        const std::size_t begin = text.find("<CalibrationData>", device);
        // The search for CalibrationData runs on to the end of the document. For a device without
        // any, it finds the block of a later device, which lies behind this device's end tag and
        // must stay where it is.
        if (begin == std::string::npos || begin > deviceEnd)
            continue;
        const std::string end = "</CalibrationData>";
        const std::size_t stop = text.find(end, begin) + end.size();
        const std::string block = text.substr(begin, stop - begin);
        text.erase(begin, stop - begin);
        // The block goes right behind the device's start tag, which is taken to end at the first
        // '>', so no attribute value may contain one. The insertion point lies before the erased
        // part, and the document's length stays the same, so the loop's position remains valid.
        text.insert(text.find('>', device) + 1, block);
    }
    return text;
}

TEST(DriverConfigurationLoaderTest, StrictValidationRejectsOnlyTheCalibrationDataOrder)
{
    DriverConfiguration config;
    // Loading first gives the devices to compare with later, and fills config so that the failed
    // strict load has something to clear.
    test::LoadShipped(config);
    const auto lenientDevices = config.Devices();

    std::string error;
    EXPECT_FALSE(DriverConfigurationLoader(Validation::Strict).LoadEmbedded(config, error));
    EXPECT_NE(error.find("DriverConfiguration.xml, line"), std::string::npos) << error;
    EXPECT_NE(error.find("CalibrationData"), std::string::npos) << error;
    EXPECT_TRUE(config.Devices().empty());
    EXPECT_TRUE(config.ParameterTypes().empty());

    const std::string ordered = SchemaOrderedDocument();
    ASSERT_TRUE(DriverConfigurationLoader(Validation::Strict).Load(Bytes(ordered), config, error)) << error;
    // Moving the blocks changes nothing in the result: strict loading of the reordered document
    // gives the same devices as lenient loading of the shipped one.
    EXPECT_EQ(config.Devices(), lenientDevices);

    std::string invalid = ordered;
    // Replaces the 8 characters of id="300". It starts from the reordered document, so the
    // negative id is the only thing strict validation can object to.
    invalid.replace(invalid.find("id=\"300\""), 8, "id=\"-300\"");
    EXPECT_FALSE(DriverConfigurationLoader(Validation::Strict).Load(Bytes(invalid), config, error));
    EXPECT_NE(error.find("-300"), std::string::npos) << error;
}

TEST(DriverConfigurationLoaderTest, BadInputGivesAnEmptyConfigurationAndAReason)
{
    const std::string shipped = ShippedDocument();
    const std::string device = "<SeparationDevice id=\"1\" Name=\"x\"><Parameter Name=\"p\"><Type>Number</Type>"
                               "</Parameter></SeparationDevice>";
    const auto wrap = [](const std::string& devices) {
        return "<DriverConfiguration><SeparationDeviceConfig>" + devices
            + "</SeparationDeviceConfig><ParameterTypes/></DriverConfiguration>";
    };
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
            DriverConfiguration config;
            test::LoadShipped(config);
            // The configuration is loaded and has a current device before the bad document
            // arrives, so anything left over would show in the checks below.
            config.SetCurrentDeviceId(300);
            std::string error;
            EXPECT_FALSE(DriverConfigurationLoader(validation).Load(Bytes(c.document), config, error)) << c.what;
            EXPECT_TRUE(config.Devices().empty()) << c.what;
            EXPECT_TRUE(config.ParameterTypes().empty()) << c.what;
            EXPECT_EQ(config.GetSepDevKind(0), SepDevKind::OtherDevice) << c.what;
            EXPECT_TRUE(error.starts_with("Configuration document not loaded: ")) << c.what << ": " << error;
            // The particular reason is compared for lenient loading only. For strict loading the
            // test asks for a refusal, an empty configuration and the common start of the error
            // text.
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
    const auto errors = DriverConfigurationLoader(Validation::Strict).Load(Bytes(shipped), config);
    ASSERT_EQ(errors.size(), 10u) << "one for each device with calibration data";
    std::vector<std::string_view> lines;
    // Splits the document at its line feeds. Text behind the last one would be dropped, but the
    // shipped document ends with a line end, so nothing is lost.
    for (std::size_t begin = 0, end; (end = shipped.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(std::string_view(shipped).substr(begin, end - begin));
    for (const DocumentError& e : errors) {
        ASSERT_GE(e.line, 1u);
        ASSERT_LE(e.line, lines.size());
        // Reported lines count from 1, the vector from 0.
        const std::string_view line = lines[e.line - 1];
        ASSERT_GE(e.column, 2u);
        // The column, also counted from 1, is the one just behind the end tag. The column - 1
        // characters before it must therefore end with that tag.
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
    // Column 58 is the one behind the Parameter element: two spaces, 34 characters of the device's
    // start tag and 21 of <Parameter Name="p"/> fill columns 1 to 57.
    EXPECT_EQ(DriverConfigurationLoader().Load(Bytes(document), config),
              (std::vector<DocumentError>{{3, 58, "device 1, Parameter \"p\": no Type"}}));
    EXPECT_EQ(DriverConfigurationLoader().Load(Bytes(""), config),
              (std::vector<DocumentError>{{0, 0, "the document is empty"}}));
}

TEST(DriverConfigurationLoaderTest, CalibrationDataMayStandEitherSide)
{
    const std::string ordered = SchemaOrderedDocument();
    DriverConfiguration config;
    std::string error;
    // Lenient loading takes the calibration data before the parameters too. The shipped document,
    // loaded in the other tests, has it behind them.
    ASSERT_TRUE(DriverConfigurationLoader().Load(Bytes(ordered), config, error)) << error;
    EXPECT_EQ(config.Devices().at(300).CalibrationData.size(), 101u);
}

TEST(DriverConfigurationLoaderTest, WorksWithAndWithoutTheCallersXmlPlatform)
{
    DriverConfiguration config;
    std::string error;
    // Without: each load starts and stops the platform itself.
    ASSERT_TRUE(DriverConfigurationLoader().LoadEmbedded(config, error)) << error;
    ASSERT_TRUE(DriverConfigurationLoader(Validation::Strict).Load(Bytes(SchemaOrderedDocument()), config, error))
        << error;

    // With: as the device driver holds it. The caller's platform must still be
    // usable after the loader has let go of its own reference.
    xercesc::XMLPlatformUtils::Initialize("en_US");
    ASSERT_TRUE(DriverConfigurationLoader().LoadEmbedded(config, error)) << error;
    EXPECT_EQ(config.Devices().size(), 16u);
    {
        // The parser lives in its own block because it must be destroyed before Terminate is
        // called.
        xercesc::XercesDOMParser parser;
        const std::string small = "<a/>";
        // The input source refers to the string's memory without copying it, so small has to
        // outlive the parse.
        xercesc::MemBufInputSource source(Bytes(small).data(), small.size(), "small");
        parser.parse(source);
        EXPECT_EQ(parser.getErrorCount(), 0u);
        EXPECT_NE(parser.getDocument()->getDocumentElement(), nullptr);
    }
    xercesc::XMLPlatformUtils::Terminate();
}

// Adds no line break of its own, so line numbers in the tests below follow from the text passed in
// and what is put around the result.
std::string Wrapped(const std::string& devices)
{
    return "<DriverConfiguration><SeparationDeviceConfig>" + devices +
           "</SeparationDeviceConfig><ParameterTypes/></DriverConfiguration>";
}

// UTF-16, little-endian with its byte-order mark, of ASCII text.
std::string Utf16(const std::string& ascii)
{
    std::string out = "\xFF\xFE";
    // The low byte comes first, and for ASCII the high byte is zero: '<' becomes 3C 00.
    for (char c : ascii)
        out += std::string{c, '\0'};
    return out;
}

// A document type declaration is refused where it stands, before the parser
// reads any of it: nothing is fetched for an external one (a listener on a
// loopback address of this test's own sees no connection), nothing expanded.
TEST(DriverConfigurationLoaderTest, ADocumentTypeDeclarationIsRefusedWhereItStands)
{
    // The socket doesn't block, so the accept after the loop returns at once when no connection is
    // waiting.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The last two numbers of the address are the low 16 bits of the process id, so test processes
    // running side by side get different addresses. Process 4660, 0x1234, gets 127.53.18.52.
    address.sin_addr.s_addr = htonl((127u << 24) | (53u << 16) | (static_cast<unsigned>(::getpid()) & 0xFFFFu));
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    // The port was left at 0, so bind picked a free one. It is read back here for the URL.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::uint32_t ip = ntohl(address.sin_addr.s_addr);
    const std::string url = "http://127.53." + std::to_string((ip >> 8) & 0xFF) + "." + std::to_string(ip & 0xFF) +
                            ":" + std::to_string(ntohs(address.sin_port)) + "/x.dtd";
    const std::string device = "<SeparationDevice id=\"1\" Name=\"&e;\"/>";
    const struct {
        const char* what;
        std::string document;
        // The place expected is where "<!DOCTYPE" begins. A byte-order mark takes up no column,
        // and in UTF-16 the count is in characters, not bytes.
        std::uint64_t line, column;
    } cases[] = {
        {"an internal subset after a declaration and a comment",
         "<?xml version=\"1.0\"?>\r\n<!-- the devices -->\r\n  <!DOCTYPE DriverConfiguration [<!ENTITY e \"x\">]>" +
             Wrapped(device),
         3, 3},
        {"an external one", "<!DOCTYPE DriverConfiguration SYSTEM \"" + url + "\">" + Wrapped(device), 1, 1},
        {"a public one", "\xEF\xBB\xBF<!DOCTYPE DriverConfiguration PUBLIC \"-//x//y\" \"" + url + "\">\n" +
                             Wrapped(device),
         1, 1},
        {"in UTF-16", Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<!DOCTYPE DriverConfiguration [<!ENTITY e "
                            "\"x\">]>" + Wrapped(device)),
         2, 1},
    };
    for (const auto& c : cases) {
        for (Validation validation : {Validation::Lenient, Validation::Strict}) {
            DriverConfiguration config;
            const auto errors = DriverConfigurationLoader(validation).Load(Bytes(c.document), config);
            ASSERT_EQ(errors.size(), 1u) << c.what;
            EXPECT_EQ(errors[0].line, c.line) << c.what;
            EXPECT_EQ(errors[0].column, c.column) << c.what;
            EXPECT_NE(errors[0].message.find("document type declaration (DOCTYPE)"), std::string::npos)
                << c.what << ": " << errors[0].message;
            EXPECT_TRUE(config.Devices().empty()) << c.what;
        }
    }
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    // One check after all the loads is enough, because a connection made during one of them would
    // still be waiting in the listener's queue.
    EXPECT_LT(::accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength), 0) << "the DTD was asked for";
    // Positive control: the listener takes a connection.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int accepted = -1;
    // The probe's connection may not be ready for accept at once. The loop tries up to 1000 times
    // with a millisecond between, so for about a second.
    for (int i = 0; i < 1000 && accepted < 0; ++i, ::usleep(1000))
        accepted = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    EXPECT_GE(accepted, 0);
    ::close(accepted);
    ::close(probe);
    ::close(listener);
}

// Bounds no configuration document comes near, each refused with the place
// that crosses it, and kept just inside: the parser's costs grow faster
// than the document.
TEST(DriverConfigurationLoaderTest, BoundsNoConfigurationComesNearAreRefusedWithTheirPlace)
{
    // The documents are sized from these defaults, but the expected messages spell out 64, 32,
    // 50000 and 1048576. Whoever changes a bound has to change those texts too.
    const MarkupBounds bounds;
    const auto entry = [](std::size_t attributes) {
        std::string e = "<Entry";
        for (std::size_t i = 0; i < attributes; ++i)
            e += " a" + std::to_string(i) + "=\"'>\"";  // a quoted > and ' are no markup
        return e + ">x</Entry>";
    };
    const auto device = [](const std::string& entries) {
        return "<SeparationDevice id=\"1\" Name=\"x\"><Parameter Name=\"p\"><Type>EntryList</Type><ValueList>" +
               entries + "</ValueList></Parameter></SeparationDevice>";
    };
    // Wrapped puts two elements around the result, the root and the device list. With a bound of
    // 32, 30 captions just fit and 31 are one too deep.
    const auto nested = [](std::size_t depth) {
        std::string inner;
        for (std::size_t i = 0; i < depth; ++i)
            inner += "<Caption>";
        for (std::size_t i = 0; i < depth; ++i)
            inner += "</Caption>";
        return inner;
    };
    // The root, the device list and the types, and x elements each on a line
    // of its own.
    std::string many;
    // Adds 49,997 x elements to the three, which makes exactly 50,000. The comment before each one
    // must not be counted as an element.
    for (std::size_t i = 3; i < bounds.elements; ++i)
        many += "<!-- -->\n<x/>";
    const std::string oneAttributeMore = Wrapped(device(entry(bounds.attributesPerElement + 1)));
    const std::string oneDeeper = Wrapped(nested(bounds.depth - 1));
    const struct {
        const char* what;
        std::string document;
        std::uint64_t line, column;  // 0: not refused by a bound
        const char* said;
    } cases[] = {
        {"as many attributes as may be", Wrapped(device(entry(bounds.attributesPerElement))), 0, 0, nullptr},
        {"one attribute more", "\n" + oneAttributeMore, 2, 1 + oneAttributeMore.find("<Entry"),
         "an element with more than 64 attributes"},
        {"nested as deep as may be", Wrapped(nested(bounds.depth - 2)), 0, 0, nullptr},
        {"one deeper", oneDeeper, 1, 1 + oneDeeper.rfind("<Caption>", oneDeeper.find("</Caption>")),
         "elements nested more than 32 deep"},
        {"as many elements as may be", Wrapped(many), 0, 0, nullptr},
        // The one beyond: ParameterTypes, behind the last x's line's "<x/></SeparationDeviceConfig>".
        {"one element more", Wrapped(many + "\n<x/>"), bounds.elements - 1, 30, "more than 50000 elements"},
        {"larger than any configuration", Wrapped(std::string(bounds.largestDocument, ' ')), 0, 0,
         "more than the 1048576 any configuration document needs"},
        {"UTF-32", std::string("\0\0\0<\0\0\0x", 8), 1, 1, "UTF-32 or EBCDIC"},
    };
    for (const auto& c : cases) {
        DriverConfiguration config;
        const auto errors = DriverConfigurationLoader(Validation::Strict).Load(Bytes(c.document), config);
        ASSERT_FALSE(errors.empty()) << c.what << ": none of these is a configuration";
        // The documents just inside a bound still break the schema, so errors are expected. The
        // first of them only must not be about a bound.
        if (c.said == nullptr) {
            for (const char* bound : {"attributes", "nested", "elements:", "needs", "DOCTYPE"})
                EXPECT_EQ(errors[0].message.find(bound), std::string::npos) << c.what << ": " << errors[0].message;
            continue;
        }
        // Crossing a bound gives this one error alone, with none from the schema beside it.
        ASSERT_EQ(errors.size(), 1u) << c.what;
        EXPECT_NE(errors[0].message.find(c.said), std::string::npos) << c.what << ": " << errors[0].message;
        // The document that is too large has a message to check but no place, so line and column
        // are compared only where the case names a line.
        if (c.line != 0) {
            EXPECT_EQ(errors[0].line, c.line) << c.what;
            EXPECT_EQ(errors[0].column, c.column) << c.what;
        }
    }
}

// However many errors a document holds, the first thousand are kept, and
// the rest counted.
TEST(DriverConfigurationLoaderTest, TheFirstThousandErrorsAreKeptAndTheRestCounted)
{
    std::string devices;
    // Each x is an element the schema doesn't know, so 1500 of them give more errors than the
    // thousand that are kept.
    for (int i = 0; i < 1500; ++i)
        devices += "<x a=\"1\"/>";
    DriverConfiguration config;
    const auto errors = DriverConfigurationLoader(Validation::Strict).Load(Bytes(Wrapped(devices)), config);
    ASSERT_EQ(errors.size(), 1001u);
    EXPECT_NE(errors[0].line, 0u);
    EXPECT_EQ(errors.back().line, 0u);
    EXPECT_NE(errors.back().message.find(" more errors"), std::string::npos) << errors.back().message;
}

}  // namespace
}  // namespace solvane::config
