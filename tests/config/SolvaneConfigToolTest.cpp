// solvane-config run as a user or a script runs it: without a display, its
// text and JSON output, errors with line and column, and its exit statuses.

#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <string>

namespace {

// Starts the solvane-config program as a separate process and checks what it prints and the status
// it ends with. Each test passes its arguments, often with the path of a document written to a
// temporary directory, and then searches the captured text or parses it as JSON. Status 0 goes
// with a finished request, 1 with a document that has errors, and 2 with bad arguments or a file
// that cannot be read. Device counts, ids, sizes and error positions expected for "<built-in>"
// come from the embedded document, so an edit to that document has to be matched here.
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string errors;
};

class SolvaneConfigTool : public ::testing::Test {
protected:
    // The display variables are passed with no value so that a result does not depend on the
    // desktop session the tests are started from.
    ToolRun Run(const QStringList& arguments)
    {
        std::vector<std::string> plain;
        for (const QString& argument : arguments)
            plain.push_back(argument.toStdString());
        const solvane::test::ProgramRun run = solvane::test::RunProgram(
            SOLVANE_CONFIG_TOOL, plain,
            {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}});
        // The order must follow the fields of ToolRun. The last two are both strings, so swapping
        // them would still compile.
        return {run.status, run.out, run.err};
    }

    // The run's output as JSON; fails the test unless it is one valid object.
    QJsonObject Json(const ToolRun& run)
    {
        // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
        // After a failure the caller gets an empty object and its own checks fail in turn.
        // Anything printed after the closing brace counts as a parse error, so stray text on
        // standard output is caught too.
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << run.out;
        EXPECT_TRUE(json.isObject()) << run.out;
        return json.object();
    }

    // Opening with WriteOnly truncates, so a loop may reuse one name for each of its documents.
    // The file is closed when this returns, which puts the whole text on disk before the program
    // is started.
    QString Document(const char* name, const std::string& text)
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
        return path;
    }

    // A document with one channel whose Length parameter holds the given
    // element text (none: no Length at all).
    static std::string ChannelDocument(const char* length)
    {
        const std::string number = "<Type>Number</Type><CurrentValue>";
        std::string parameters = "<Parameter Name=\"SepDevType\"><Type>Text</Type><CurrentValue>Channel</CurrentValue>"
                                 "</Parameter>";
        // The text goes in unchecked, so "inf" and "nan" reach the program as written. A null
        // pointer leaves out the whole parameter, which is a different case from a parameter with
        // a bad value.
        if (length != nullptr)
            parameters += "<Parameter Name=\"Length\">" + number + length + "</CurrentValue></Parameter>";
        // Each entry is split at its '=': "SpacerWidth=21.5" becomes a parameter named SpacerWidth
        // with the value 21.5. These four sizes equal those expected of built-in device 300.
        for (const char* p : {"InLength=20", "OutLength=3", "SpacerWidth=21.5", "OutWidth=3"}) {
            const std::string s = p;
            parameters += "<Parameter Name=\"" + s.substr(0, s.find('=')) + "\">" + number + s.substr(s.find('=') + 1)
                + "</CurrentValue></Parameter>";
        }
        // Tests rely on both literals here: id 7 is what they pass to --device, and "Test channel"
        // is the name one of them finds and replaces.
        return "<DriverConfiguration><SeparationDeviceConfig><SeparationDevice id=\"7\" Name=\"Test channel\">"
            + parameters + "</SeparationDevice></SeparationDeviceConfig><ParameterTypes/></DriverConfiguration>";
    }

    // GoogleTest builds a new fixture for each test, so documents are not shared between tests,
    // and the directory is removed with the fixture.
    QTemporaryDir dir_;
};

TEST_F(SolvaneConfigTool, ListsTheDevicesOfTheBuiltInDocument)
{
    const ToolRun text = Run({});
    EXPECT_EQ(text.exitCode, 0) << text.errors;
    EXPECT_EQ(text.errors, "");
    EXPECT_TRUE(text.out.starts_with("<built-in>: 16 devices\n")) << text.out;
    // The newline at the front pins the start of the row, so the padding of the id column is
    // checked along with the text.
    EXPECT_NE(text.out.find("\n    300  Channel          AC 173 Analytical Channel - A\n"), std::string::npos)
        << text.out;

    const ToolRun run = Run({"--json"});
    EXPECT_EQ(run.exitCode, 0);
    const QJsonObject json = Json(run);
    EXPECT_EQ(json["source"].toString(), "<built-in>");
    EXPECT_TRUE(json["loaded"].toBool());
    EXPECT_FALSE(json["strict"].toBool());
    EXPECT_TRUE(json["errors"].toArray().isEmpty());
    const QJsonArray devices = json["devices"].toArray();
    ASSERT_EQ(devices.size(), 16);
    // The whole object is compared, so an added or renamed key in a device's entry fails here as
    // well.
    EXPECT_EQ(devices[2].toObject(), (QJsonObject{{"id", 300}, {"name", "AC 173 Analytical Channel - A"},
                                                  {"kind", "Channel"}}));
    EXPECT_EQ(devices[14].toObject()["kind"].toString(), "OtherDevice") << "NoDevice is no kind of its own";
    EXPECT_FALSE(json.contains("device"));
}

TEST_F(SolvaneConfigTool, PrintsADevicesGeometryAndFocusPositions)
{
    // Ratios and positions pair up by index and must be equally long. Device 300 at 50 %: an inlet
    // triangle of 20 x 21.5 / 2 = 215, a part narrowing from 21.5 to 3 over 150 mm = 1837.5 and an
    // outlet triangle of 4.5 add up to 2057. Half of that, 1028.5, is reached about 63.2 mm along,
    // and 63.2 / 173 is 36.53 %. Above 100 % device 300 has no position, while device 900 is
    // expected to give 100 even for 250.
    const struct {
        const char* device;
        QStringList ratios;
        QJsonValue geometry;
        QJsonArray positions;  // rounded to 0.01; null: none
    } cases[] = {
        {"300", {"10", "50", "100.5"},
         QJsonObject{{"Length", 173}, {"InLength", 20}, {"OutLength", 3}, {"SpacerWidth", 21.5}, {"OutWidth", 3},
                     {"area", 2057}},
         {11.33, 36.53, QJsonValue::Null}},
        {"900", {"50", "250"},
         QJsonObject{{"Length", 100}, {"InLength", 0}, {"OutLength", 0}, {"SpacerWidth", 10}, {"OutWidth", 0},
                     {"area", 1000}},
         {100, 100}},
        {"600", {"50"},
         QJsonObject{{"Length", 0}, {"InLength", 0}, {"OutLength", 0}, {"SpacerWidth", 0}, {"OutWidth", 0},
                     {"area", 0}},
         {QJsonValue::Null}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("device ") + c.device);
        // The joined form of the option is used here and the separate form, "--device 300", in the
        // text run below, so both spellings are covered.
        QStringList arguments{"--json", QString("--device=") + c.device};
        for (const QString& ratio : c.ratios)
            arguments << "--ratio" << ratio;
        const ToolRun run = Run(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        const QJsonObject device = Json(run)["device"].toObject();
        EXPECT_EQ(device["id"].toInt(), QString(c.device).toInt());
        EXPECT_EQ(device["geometry"], c.geometry);
        const QJsonArray positions = device["focusPositions"].toArray();
        // Must stop the test on a mismatch, because the loop uses the same index for the expected
        // lists.
        ASSERT_EQ(positions.size(), c.positions.size());
        for (qsizetype i = 0; i < positions.size(); ++i) {
            const QJsonObject focus = positions[i].toObject();
            EXPECT_EQ(focus["ratio"].toDouble(), c.ratios[i].toDouble());
            if (c.positions[i].isNull())
                EXPECT_TRUE(focus["position"].isNull()) << "ratio " << c.ratios[i].toStdString();
            else
                EXPECT_NEAR(focus["position"].toDouble(), c.positions[i].toDouble(), 0.005);
        }
    }

    // The text output shows more digits than the JSON check compares, so the position is matched
    // here as printed. The two bytes after "mm" are the UTF-8 form of the superscript two.
    const ToolRun text = Run({"--device", "300", "--ratio", "50", "--ratio", "100.5"});
    EXPECT_EQ(text.exitCode, 0) << text.errors;
    for (const char* line : {"device 300: AC 173 Analytical Channel - A\n", "  SpacerWidth  21.5 mm\n",
                             "  area         2057 mm\xC2\xB2\n", "flow ratio 50 %: 36.53179 % of the length\n",
                             "flow ratio 100.5 %: none\n"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << " in\n" << text.out;
}

TEST_F(SolvaneConfigTool, MissingOrImpossibleSizesStayValidJson)
{
    const struct {
        const char* what;
        const char* length;
        // JSON has no notation for infinity or NaN, so such a Length has to come out as null
        // inside a geometry that is otherwise present. Without any Length the geometry itself is
        // null, yet the position is 0.
        QJsonValue geometryLength;  // undefined: no geometry at all
        QJsonValue position;
    } cases[] = {
        {"no Length", nullptr, QJsonValue::Undefined, 0},
        {"infinite Length", "inf", QJsonValue::Null, QJsonValue::Null},
        {"Length not a number", "nan", QJsonValue::Null, QJsonValue::Null},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString document = Document("channel.xml", ChannelDocument(c.length));
        const ToolRun run = Run({"--json", "--device", "7", "--ratio", "50", document});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        const QJsonObject device = Json(run)["device"].toObject();
        if (c.geometryLength.isUndefined())
            EXPECT_TRUE(device["geometry"].isNull());
        else
            EXPECT_EQ(device["geometry"].toObject()["Length"], c.geometryLength);
        EXPECT_EQ(device["focusPositions"].toArray()[0].toObject()["position"], c.position);
    }
}

TEST_F(SolvaneConfigTool, ReportsEveryErrorWithItsLineAndColumn)
{
    // The faulty Parameter is on the third line, where its "/>" ends at character 57. The reported
    // column 58 is therefore the one just past the tag, not the one where it begins.
    const QString broken = Document("broken.xml",
                                    "<DriverConfiguration>\n<SeparationDeviceConfig>\n  <SeparationDevice id=\"1\" "
                                    "Name=\"x\"><Parameter Name=\"p\"/></SeparationDevice>\n"
                                    "</SeparationDeviceConfig><ParameterTypes/></DriverConfiguration>\n");
    ToolRun run = Run({broken});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.errors, broken.toStdString() + ":3:58: device 1, Parameter \"p\": no Type\n");

    // With --json the errors move into the object on standard output, and the status stays 1.
    run = Run({"--json", broken});
    EXPECT_EQ(run.exitCode, 1);
    QJsonObject json = Json(run);
    EXPECT_FALSE(json["loaded"].toBool());
    EXPECT_TRUE(json["devices"].toArray().isEmpty());
    EXPECT_EQ(json["errors"].toArray(), (QJsonArray{QJsonObject{
                                            {"line", 3}, {"column", 58},
                                            {"message", "device 1, Parameter \"p\": no Type"}}}));

    // An error about the document as a whole has no position: JSON keeps both keys with null, and
    // the text form drops the two numbers together with their colons.
    const QString empty = Document("empty.xml", "");
    run = Run({"--json", empty});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(Json(run)["errors"].toArray(),
              (QJsonArray{QJsonObject{{"line", QJsonValue::Null}, {"column", QJsonValue::Null},
                                      {"message", "the document is empty"}}}));
    EXPECT_EQ(Run({empty}).errors, empty.toStdString() + ": the document is empty\n");

    // Strict: the built-in document breaks the schema's order in every device
    // with calibration data, and each break is reported.
    run = Run({"--strict", "--device", "300"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    // Each error takes one line, so counting newlines counts errors. The JSON run below must
    // report the same ten.
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 10) << run.errors;
    EXPECT_TRUE(run.errors.starts_with("<built-in>:154:24: element 'CalibrationData'")) << run.errors;
    json = Json(Run({"--strict", "--json"}));
    EXPECT_TRUE(json["strict"].toBool());
    EXPECT_EQ(json["errors"].toArray().size(), 10);
}

// What a document says is shown as text: a control character in a name
// (XML allows DEL and the C1 controls) is escaped, in the text and the JSON.
TEST_F(SolvaneConfigTool, ANameFromTheDocumentIsShownAsText)
{
    std::string document = ChannelDocument("173");
    const std::string name = "Test channel";
    // The literal is split after \x9B because a hex escape takes in every hex digit that follows,
    // and the 2 would become part of it. C2 9B is U+009B in UTF-8; with "2J" after it, a terminal
    // that honours C1 controls would clear its screen.
    document.replace(document.find(name), name.size(), "Test \xC2\x9B" "2J\x7F channel");
    const QString file = Document("controls.xml", document);
    const ToolRun text = Run({file});
    EXPECT_EQ(text.exitCode, 0) << text.errors;
    EXPECT_NE(text.out.find("Test \\u009b2J\\x7f channel"), std::string::npos) << text.out;
    const ToolRun json = Run({"--json", file});
    EXPECT_EQ(json.exitCode, 0) << json.errors;
    EXPECT_NE(json.out.find("Test \\u009b2J\\u007f channel"), std::string::npos) << json.out;
    // Finding the escaped name does not rule out a raw copy elsewhere in the output, so the bytes
    // themselves are searched for as well.
    for (const std::string& said : {text.out, json.out}) {
        EXPECT_EQ(said.find("\xC2\x9B"), std::string::npos) << said;
        EXPECT_EQ(said.find('\x7F'), std::string::npos) << said;
    }
}

// Documents made to exhaust the machine, run under a memory limit of 256
// MB (without one under a sanitizer, which maps far more at its start): each
// is refused with its reason, not by running out. One entity of 100 KB or
// 1 MB referenced 999 times amplified them to gigabytes; 100,000 attributes
// on one element or 140,000-deep nesting took minutes with --strict.
TEST_F(SolvaneConfigTool, DocumentsMadeToExhaustTheMachineAreRefusedWithTheirReason)
{
    // The declaration is put on the second line, which is where the expected ":2:1:" comes from.
    // With 100 KB the file stays below the 1 MiB limit and is refused for its declaration; with 1
    // MiB the text around the entity takes it over the limit, so its size is the reason.
    const auto amplifying = [](std::size_t entity) {
        std::string refs;
        for (int i = 0; i < 999; ++i)
            refs += "&e;";
        return "<?xml version=\"1.0\"?>\n<!DOCTYPE DriverConfiguration [<!ENTITY e \"" + std::string(entity, 'x') +
               "\">]>\n<DriverConfiguration><SeparationDeviceConfig>" + refs +
               "</SeparationDeviceConfig></DriverConfiguration>\n";
    };
    // Both texts must stay below 1 MiB, or the size limit would answer before the rule under test.
    // The attributes take 988,890 bytes and the nesting 420,000. The attribute names all differ,
    // since a repeated name would be an error of its own.
    std::string attributes, deep;
    for (int i = 0; i < 100'000; ++i)
        attributes += " a" + std::to_string(i) + "=\"\"";
    for (int i = 0; i < 140'000; ++i)
        deep += "<a>";
    const struct {
        const char* what;
        std::string document;
        const char* said;
        int status;  // 1: the document is refused; 2: the file is not even read
    } cases[] = {
        {"a 100 KB entity 999 times", amplifying(100 * 1024), ":2:1: the document has a document type declaration", 1},
        {"a 1 MB entity 999 times", amplifying(1024 * 1024), "is larger than 1 MiB", 2},
        {"100,000 attributes", "<DriverConfiguration" + attributes + "/>", ":1:1: an element with more than 64", 1},
        {"140,000-deep nesting", "<DriverConfiguration>" + deep, "elements nested more than 32 deep", 1},
    };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::vector<std::string> limit;
#else
    // 268435456 bytes are 256 MiB of address space. The "--" ends prlimit's own options, so that
    // what follows is taken as the command to run.
    const std::vector<std::string> limit = {"prlimit", "--as=268435456", "--"};
#endif
    for (const auto& c : cases) {
        const QString file = Document("hostile.xml", c.document);
        // The limits must hold with and without schema validation, with the same status and
        // reason.
        for (const std::string validation : {"--strict", ""}) {
            std::vector<std::string> command = limit;
            command.push_back(SOLVANE_CONFIG_TOOL);
            if (!validation.empty())
                command.push_back(validation);
            command.push_back(file.toStdString());
            // The first element is the program and the rest are its arguments. Under a sanitizer
            // the limit is empty, so the first element is the tool itself.
            const solvane::test::ProgramRun run = solvane::test::RunProgram(
                command[0] == "prlimit" ? "/usr/bin/prlimit" : command[0],
                std::vector<std::string>(command.begin() + 1, command.end()),
                {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
            EXPECT_EQ(run.status, c.status) << c.what << " " << validation << ": " << run.err;
            // The reason is checked besides the status, so that a run that merely fell over its
            // memory limit does not pass as a refusal.
            EXPECT_NE(run.err.find(c.said), std::string::npos) << c.what << " " << validation << ": " << run.err;
        }
    }
}

TEST_F(SolvaneConfigTool, BadArgumentsEndWithStatusTwoAndTheReason)
{
    // "3OO" is spelt with letters and must be refused whole, not read as 3. "-1" shows that a
    // value may begin with a dash and still belong to its option, and "--" that a file name may.
    // 70000 is refused as an id, whereas 4242 is an acceptable id that the document does not hold.
    const struct {
        QStringList arguments;
        const char* reason;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--device"}, "option '--device' needs a value"},
        {{"--device", "3OO"}, "invalid device id '3OO'"},
        {{"--device=70000"}, "invalid device id '70000'"},
        {{"--device", "-1"}, "invalid device id '-1'"},
        {{"--ratio", "50"}, "--ratio needs --device"},
        {{"--device", "300", "--ratio", "1,5"}, "invalid flow ratio '1,5'"},
        {{"--device", "300", "--ratio", "inf"}, "invalid flow ratio 'inf'"},
        {{"--json=yes"}, "option '--json' takes no value"},
        {{"one.xml", "two.xml"}, "more than one FILE"},
        {{"--", "--missing.xml"}, "cannot open '--missing.xml'"},
        {{"--device", "4242"}, "<built-in> holds no device 4242"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ToolRun run = Run(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.errors.find(std::string("solvane-config: ") + c.reason), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("Try 'solvane-config --help'"), std::string::npos) << run.errors;
    }
    // A directory is refused with "cannot read", a different message from the "cannot open" of a
    // missing file.
    const ToolRun directory = Run({dir_.path()});
    EXPECT_EQ(directory.exitCode, 2);
    EXPECT_NE(directory.errors.find("cannot read"), std::string::npos) << directory.errors;
}

TEST_F(SolvaneConfigTool, HelpAndVersion)
{
    // Device 4242 alone would end with status 2, so this also shows that --help wins over the
    // other arguments.
    const ToolRun help = Run({"--device", "4242", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: solvane-config [OPTION]... [FILE]\n")) << help.out;
    // The newline and indent before each option require it to begin a line of the list, not just
    // to be mentioned somewhere.
    for (const char* text : {"\n  --strict ", "\n  --device=ID ", "\n  --ratio=PERCENT ", "\n  --json ",
                             "\n  --help ", "\n  --version ", "\nExit status:\n  0 ", "\n  1 ", "\n  2 "})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;

    const ToolRun version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // SOLVANE_VERSION has to be a string literal, as it is joined to its neighbours at compile
    // time. The comparison is exact, so no further output is allowed.
    EXPECT_EQ(version.out, "solvane-config " SOLVANE_VERSION "\n");
}

}  // namespace
