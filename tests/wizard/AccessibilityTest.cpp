// The wizard as a screen reader hears it: the real program in a real window,
// driven through the X server, its accessibility tree read through AT-SPI
// (pyatspi, what Orca uses) on a session bus of the test's own. On every
// page each control that shows says what it is and what it says; a box
// clicked reads as checked; the progress bar has its value during the
// update; the result is said when it comes.

#include "dialog/Texts.h"
#include "sim/SimulatedController.h"
#include "tests/support/SearchScene.h"
#include "tests/support/SimHelpers.h"
#include "tests/support/x11/AccessibilityBus.h"
#include "tests/support/x11/Desktop.h"
#include "update/Texts.h"
#include "update/UpdateEngine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <thread>

using namespace solvane;
using namespace solvane::test;
using namespace std::chrono_literals;

namespace {

const QString kTitle = QStringLiteral("Solvane Firmware Update Tool");

// One accessible as AT-SPI gives it.
struct Node {
    QString role;
    QString name;
    int depth = 0;
    bool checked = false;
    bool focused = false;
    std::optional<double> value;
    std::optional<QString> text;
    QRect extents;
};
using Tree = std::vector<Node>;

Node NodeOf(const QJsonObject& o)
{
    Node n;
    n.role = o["role"].toString();
    n.name = o["name"].toString();
    n.depth = o["depth"].toInt();
    n.checked = o["checked"].toBool();
    n.focused = o["focused"].toBool();
    if (o.contains("value"))
        n.value = o["value"].toDouble();
    if (o.contains("text"))
        n.text = o["text"].toString();
    if (const QJsonArray e = o["extents"].toArray(); e.size() == 4)
        n.extents = QRect(e[0].toInt(), e[1].toInt(), e[2].toInt(), e[3].toInt());
    return n;
}

std::string Describe(const Tree& tree)
{
    std::string out;
    for (const Node& n : tree)
        out += "\n  " + std::string(static_cast<std::size_t>(n.depth) * 2, ' ') + n.role.toStdString() + " \"" +
               n.name.toStdString() + "\"" + (n.checked ? " checked" : "") + (n.focused ? " focused" : "") +
               (n.value ? " value=" + std::to_string(*n.value) : "") +
               (n.text ? " text=\"" + n.text->toStdString() + "\"" : "");
    return out;
}

const Node* Find(const Tree& tree, const QString& role, const QString& name)
{
    for (const Node& n : tree)
        if (n.role == role && n.name == name)
            return &n;
    return nullptr;
}

QRect Place(const QRect& client, int x, int y, int width, int height)
{
    auto px = [](double dlu, double base, double units) { return static_cast<int>(std::lround(dlu * base / units)); };
    const int left = px(x, 6, 4), right = px(x + width, 6, 4);
    const int top = px(y, 13, 8), bottom = px(y + height, 13, 8);
    return QRect(left, top, right - left, bottom - top).translated(client.topLeft());
}

class ScreenReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        ASSERT_TRUE(bus_.Ready()) << bus_.Why().toStdString();
        sim::ControllerOptions options;
        options.bootDelay = 500ms;
        controller_ = StartSim(options);

        env_ = bus_.Environment(Desktop::ProgramEnvironment(home_.path()));
        program_.setProcessEnvironment(env_);
        program_.setProcessChannelMode(QProcess::ForwardedChannels);
        program_.start(QStringLiteral(SOLVANE_FWUPDATE), Arguments());
        ASSERT_TRUE(program_.waitForStarted());
        const auto id = Desktop::WaitForWindow(kTitle, 60s);
        ASSERT_TRUE(id.has_value()) << "the wizard's window did not appear";
        window_ = *id;
        client_ = Desktop::ClientArea(window_);
    }

    void TearDown() override
    {
        for (QProcess* p : {&listener_, &program_})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
    }

    virtual QStringList Arguments() const { return {}; }

    QStringList Reader(const QString& mode) const
    {
        return {QStringLiteral(SOLVANE_ATSPI_TREE), mode, QString::number(program_.processId())};
    }

    // The program's tree as a screen reader reads it now; empty (with why)
    // when the program is not on the bus.
    Tree Read(QString* why = nullptr)
    {
        QProcess reader;
        reader.setProcessEnvironment(env_);
        reader.start(QStringLiteral(SOLVANE_SYSTEM_PYTHON), Reader("tree"));
        if (!reader.waitForFinished(30'000)) {
            reader.kill();
            reader.waitForFinished();
        }
        const QByteArray out = reader.readAllStandardOutput();
        const QJsonDocument doc = QJsonDocument::fromJson(out);
        if (!doc.isArray()) {
            if (why != nullptr)
                *why = QString::fromUtf8(out + reader.readAllStandardError());
            return {};
        }
        Tree tree;
        for (const QJsonValue& v : doc.array())
            tree.push_back(NodeOf(v.toObject()));
        return tree;
    }

    // Reads the tree until done(tree) holds; the last tree read, and whether
    // done held in time.
    bool WaitForTree(const std::function<bool(const Tree&)>& done, Tree& last, std::chrono::seconds limit = 30s)
    {
        QString why;
        const bool held = WaitFor(
            [&] {
                last = Read(&why);
                return !last.empty() && done(last);
            },
            limit);
        if (!held && last.empty())
            ADD_FAILURE() << "no tree: " << why.toStdString();
        return held;
    }

    static bool Has(const Tree& tree, const QString& role, const QString& name)
    {
        return Find(tree, role, name) != nullptr;
    }

    // Every control that shows is named: a reader has something to say.
    static void ExpectEveryShownControlNamed(const Tree& tree)
    {
        for (const Node& n : tree)
            EXPECT_FALSE(n.name.trimmed().isEmpty())
                << n.role.toStdString() << " at depth " << n.depth << " has no name:" << Describe(tree);
    }

    QRect At(int x, int y, int width, int height) const { return Place(client_, x, y, width, height); }
    QRect Next() const { return At(285, 305, 50, 16); }
    // A click on Next as a person makes it, the mouse coming from elsewhere
    // (the server has no motion to report when it is already there).
    void ClickNext()
    {
        Desktop::MoveTo(client_.topLeft() + QPoint(5, 5));
        Desktop::Click(Next().center());
    }

    // Whether the address fields come to read this address, each its octet.
    bool AddressReads(const std::string& address, Tree& tree)
    {
        const QStringList octets = QString::fromStdString(address).split('.');
        if (octets.size() != 4)
            return false;
        return WaitForTree(
            [&](const Tree& t) {
                for (int i = 0; i < 4; ++i) {
                    const Node* n = Find(t, "text", QStringLiteral("Octet %1 of 4").arg(i + 1));
                    if (n == nullptr || n->text != octets[i])
                        return false;
                }
                return true;
            },
            tree);
    }

    QTemporaryDir home_;
    AccessibilityBus bus_;
    std::unique_ptr<sim::SimulatedController> controller_;
    QProcessEnvironment env_;
    QProcess program_;
    QProcess listener_;
    QString window_;
    QRect client_;
};

TEST_F(ScreenReader, HearsEveryPageTheBoxesTheProgressAndTheResult)
{
    using namespace solvane::dialog;
    const QString label = QStringLiteral("label");
    const QString box = QStringLiteral("check box");
    const QString button = QStringLiteral("push button");
    const QString boxes[] = {
        QString::fromUtf8(update::kTextPreconditionProgramsClosed),
        QString::fromUtf8(update::kTextPreconditionConnected),
        QString::fromUtf8(update::kTextPreconditionNoPowerDown),
    };

    // The welcome page: its words, its buttons, its boxes unchecked.
    Tree tree;
    ASSERT_TRUE(WaitForTree([&](const Tree& t) { return Has(t, label, kTextWelcome); }, tree))
        << "no title label on the welcome page:" << Describe(tree);
    for (const QString& name : {QString(kTextWelcome), QString(kTextGuide), QString(kTextCheckBoxes),
                                QStringLiteral("Update to Firmware-Version: "), QStringLiteral("4.300")})
        EXPECT_TRUE(Has(tree, label, name)) << name.toStdString() << Describe(tree);
    for (const char* name : {"Cancel", "Next", "Back"})
        EXPECT_TRUE(Has(tree, button, name)) << name << Describe(tree);
    for (const QString& name : boxes) {
        const Node* n = Find(tree, box, name);
        ASSERT_NE(n, nullptr) << name.toStdString() << Describe(tree);
        EXPECT_FALSE(n->checked);
    }
    ASSERT_NE(Find(tree, button, "Next"), nullptr);
    EXPECT_TRUE(Find(tree, button, "Next")->focused) << "the focus on Next, as the page puts it";
    ExpectEveryShownControlNamed(tree);

    // Clicked, one box after the other reads as checked.
    const QRect squares[] = {At(177, 164, 219, 25), At(177, 193, 222, 25), At(177, 220, 221, 25)};
    for (std::size_t i = 0; i < 3; ++i) {
        Desktop::Click(QPoint(squares[i].left() + 6, squares[i].center().y() - 3));
        EXPECT_TRUE(WaitForTree(
            [&](const Tree& t) {
                for (std::size_t j = 0; j < 3; ++j) {
                    const Node* n = Find(t, box, boxes[j]);
                    if (n == nullptr || n->checked != (j <= i))
                        return false;
                }
                return true;
            },
            tree))
            << "after the click on box " << i << ":" << Describe(tree);
    }

    // The address page: the group of four named fields, the picture, the hint.
    ClickNext();
    ASSERT_TRUE(WaitForTree([&](const Tree& t) { return Has(t, label, kTextPreparing); }, tree))
        << "the address page did not come:" << Describe(tree);
    EXPECT_TRUE(Has(tree, label, kTextEnterAddress)) << Describe(tree);
    EXPECT_TRUE(Has(tree, QStringLiteral("image"),
                    QStringLiteral("The display of the Solvane device, where it shows its IP address")))
        << Describe(tree);
    EXPECT_TRUE(Has(tree, button, "Connect")) << Describe(tree);
    ExpectEveryShownControlNamed(tree);
    const auto group = std::find_if(tree.begin(), tree.end(), [](const Node& n) { return n.name == "IP address"; });
    ASSERT_NE(group, tree.end()) << "no address group:" << Describe(tree);
    EXPECT_EQ(group->role, QStringLiteral("panel"));
    ASSERT_GE(tree.end() - group, 5);
    for (int i = 0; i < 4; ++i) {
        const Node& field = group[i + 1];
        EXPECT_EQ(field.depth, group->depth + 1);
        EXPECT_EQ(field.role, QStringLiteral("text"));
        EXPECT_EQ(field.name, QStringLiteral("Octet %1 of 4").arg(i + 1));
    }
    EXPECT_TRUE(group[1].focused) << "the focus in the first field, as the page puts it:" << Describe(tree);

    // Typed, each field holds its octet.
    Desktop::Click(At(225, 144, 127, 12).topLeft() + QPoint(10, 8));
    Desktop::Type(QString::fromStdString(controller_->Address()));
    EXPECT_TRUE(AddressReads(controller_->Address(), tree)) << Describe(tree);

    // The ready page.
    ClickNext();
    const auto connectClicked = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitForTree([&](const Tree& t) { return Has(t, button, "Update"); }, tree))
        << "the ready page did not come:" << Describe(tree);
    EXPECT_TRUE(Has(tree, label, QStringLiteral("Current SOLVANE Firmware Version:"))) << Describe(tree);
    ExpectEveryShownControlNamed(tree);

    // From here on, what the program announces, as a reader that listens.
    listener_.setProcessEnvironment(env_);
    listener_.start(QStringLiteral(SOLVANE_SYSTEM_PYTHON), Reader("events"));
    ASSERT_TRUE(listener_.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return listener_.canReadLine(); }, 30s)) << "the listener did not start";
    listener_.readLine();  // the tree it read first

    // The update: the progress bar named by its caption, with its value.
    std::this_thread::sleep_until(connectClicked + 600ms);  // past a double-click
    ClickNext();
    std::vector<double> values;
    const bool progressed = WaitForTree(
        [&](const Tree& t) {
            const Node* bar = Find(t, "progress bar", "Overall progress");
            if (bar != nullptr && bar->value)
                values.push_back(*bar->value);
            return bar != nullptr && bar->value && *bar->value > 0 && *bar->value < update::kProgressEnd;
        },
        tree, 60s);
    std::string heard;
    for (double v : values)
        heard += " " + std::to_string(static_cast<int>(v));
    EXPECT_TRUE(progressed) << "no progress heard during the update (values:" << heard << "):" << Describe(tree);
    EXPECT_TRUE(Has(tree, label, kTextUpdating)) << Describe(tree);
    EXPECT_TRUE(Has(tree, QStringLiteral("image"), QStringLiteral("Warning"))) << Describe(tree);
    ExpectEveryShownControlNamed(tree);

    // The last page: its title and the result are said, and read. The tree
    // is read while the page is being changed as well (a slow build reads
    // Finish before the new title): the page is there once both are.
    ASSERT_TRUE(WaitForTree([&](const Tree& t) { return Has(t, button, "Finish"); }, tree, 120s))
        << "the update did not end:" << Describe(tree);
    EXPECT_TRUE(WaitForTree([&](const Tree& t) { return Has(t, label, kTextFinished); }, tree))
        << Describe(tree);
    ExpectEveryShownControlNamed(tree);
    // The outcome itself, read, and said as well as the title: the two
    // announcements come one after the other, in either order, and a slow
    // build takes a while between them.
    const auto outcome = std::find_if(tree.begin(), tree.end(), [&](const Node& n) {
        return n.role == label &&
               n.name.startsWith("The latest version of the Solvane firmware has been successfully installed.");
    });
    ASSERT_NE(outcome, tree.end()) << "no result text:" << Describe(tree);
    QStringList said;
    EXPECT_TRUE(WaitFor(
        [&] {
            while (listener_.canReadLine()) {
                const QJsonObject e = QJsonDocument::fromJson(listener_.readLine()).object();
                if (e["role"].toString() == label)
                    said << e["name"].toString();
            }
            return said.contains(QString(kTextFinished)) && said.contains(outcome->name);
        },
        20s))
        << "announced: " << said.join(" | ").toStdString();
    EXPECT_TRUE(said.contains(QString(kTextUpdating))) << said.join(" | ").toStdString();

    ClickNext();
    ASSERT_TRUE(program_.waitForFinished(20'000));
    EXPECT_EQ(program_.exitCode(), 0);
}

// The search on the address page as a screen reader hears it and a person
// uses it: the program held to a loopback network of the test's own, where
// controllers of several kinds, a web server and a silent address wait. The
// list's rows are read, a click on one fills the address, nothing connects
// until Connect, and a failed connect's reason is read beneath its message.
class ScreenReaderSearch : public ScreenReader {
protected:
    QStringList Arguments() const override { return {"--network", QString::fromStdString(scene_.net.Text())}; }

    // The cell of the list that shows this text, once the tree has it.
    std::optional<Node> Cell(const Tree& tree, const QString& text)
    {
        for (const Node& n : tree)
            if (n.name == text && n.role != QStringLiteral("label") && !n.extents.isEmpty())
                return n;
        return std::nullopt;
    }

    test::SearchScene scene_;
};

TEST_F(ScreenReaderSearch, HearsTheListAndARowClickedFillsTheAddress)
{
    const QString label = QStringLiteral("label");
    for (const QRect& box : {At(177, 164, 219, 25), At(177, 193, 222, 25), At(177, 220, 221, 25)})
        Desktop::Click(QPoint(box.left() + 6, box.center().y() - 3));
    ClickNext();
    Tree tree;
    ASSERT_TRUE(WaitForTree([&](const Tree& t) { return Has(t, QStringLiteral("push button"), "Search"); }, tree))
        << "no Search on the address page:" << Describe(tree);
    ExpectEveryShownControlNamed(tree);

    Desktop::Click(At(356, 142, 43, 16).center());
    ASSERT_TRUE(WaitForTree(
        [&](const Tree& t) {
            return std::any_of(t.begin(), t.end(), [](const Node& n) {
                return n.role == QStringLiteral("label") && n.name.startsWith("3 Solvane systems found among 254");
            });
        },
        tree))
        << "the search did not end with the three:" << Describe(tree);
    const QImage found = Desktop::Screenshot();
    Desktop::Save(found, "search-found");
    ExpectEveryShownControlNamed(tree);
    const auto list = std::find_if(tree.begin(), tree.end(), [](const Node& n) { return n.name == "Solvane systems found"; });
    ASSERT_NE(list, tree.end()) << "the list is not named:" << Describe(tree);
    for (const char* heading : {"Address", "Device", "State", "Last update"})
        EXPECT_TRUE(Has(tree, QStringLiteral("table column header"), heading)) << heading << Describe(tree);
    for (const auto& [host, condition] : std::vector<std::pair<int, QString>>{{10, "running"}, {11, "error 3"}, {12, "another NetId"}}) {
        const auto cell = Cell(tree, QString::fromStdString(scene_.net.HostText(host)));
        ASSERT_TRUE(cell.has_value()) << host << Describe(tree);
        // Its state in the same row: the cell two to the right, on its line.
        const bool sameRow = std::any_of(tree.begin(), tree.end(), [&](const Node& n) {
            return n.name == condition && std::abs(n.extents.center().y() - cell->extents.center().y()) < 3;
        });
        EXPECT_TRUE(sameRow) << host << " is not said to be " << condition.toStdString() << Describe(tree);
    }
    EXPECT_FALSE(Cell(tree, QString::fromStdString(scene_.net.HostText(20))).has_value()) << "the web server is listed";
    EXPECT_FALSE(Cell(tree, QString::fromStdString(scene_.net.HostText(21))).has_value()) << "the silent address is listed";

    // A click on the error's row fills the address; nothing is connected.
    const auto errorRow = Cell(tree, QString::fromStdString(scene_.net.HostText(11)));
    ASSERT_TRUE(errorRow.has_value());
    Desktop::Click(errorRow->extents.center());
    ASSERT_TRUE(AddressReads(scene_.error->Address(), tree)) << "the chosen row's address is not in the field:" << Describe(tree);
    Desktop::Save(Desktop::Screenshot(), "search-chosen");
    for (const auto* c : {scene_.running.get(), scene_.error.get(), scene_.other.get()}) {
        EXPECT_TRUE(c->Commands().empty()) << c->Address() << ": a command before Connect";
        for (const sim::RequestRecord& r : c->Requests())
            EXPECT_TRUE(r.command != ads::kCmdWrite && r.command != ads::kCmdWriteControl) << c->Address();
    }

    // Connect: it fails, and says why beneath the message.
    ClickNext();
    const auto connectClicked = std::chrono::steady_clock::now();
    const QString reason = QStringLiteral("The controller reports error code 3.");
    ASSERT_TRUE(WaitForTree([&](const Tree& t) { return Has(t, label, reason); }, tree))
        << "no reason read on the failure page:" << Describe(tree);
    EXPECT_TRUE(Has(tree, label, QString::fromUtf8(update::kTextNoConnection))) << Describe(tree);
    Desktop::Save(Desktop::Screenshot(), "search-connect-failed");

    // Back (past a double-click's time, so it is a click of its own): the
    // list is there again; the running one chosen and connected.
    std::this_thread::sleep_until(connectClicked + 600ms);
    Desktop::MoveTo(client_.topLeft() + QPoint(5, 5));
    Desktop::Click(At(231, 305, 50, 16).center());
    ASSERT_TRUE(WaitForTree([&](const Tree& t) { return Cell(t, QString::fromStdString(scene_.net.HostText(10))).has_value(); }, tree))
        << Describe(tree);
    EXPECT_FALSE(Has(tree, label, reason)) << "the reason stayed on the address page";
    Desktop::Click(Cell(tree, QString::fromStdString(scene_.net.HostText(10)))->extents.center());
    ASSERT_TRUE(AddressReads(scene_.running->Address(), tree)) << Describe(tree);
    EXPECT_EQ(CommandsOf(*scene_.running, instrument::kAnnounceHost), 0);
    ClickNext();
    ASSERT_TRUE(WaitForTree([&](const Tree& t) { return Has(t, QStringLiteral("push button"), "Update"); }, tree))
        << "the ready page did not come:" << Describe(tree);
    EXPECT_EQ(CommandsOf(*scene_.running, instrument::kAnnounceHost), 1);
    EXPECT_EQ(CommandsOf(*scene_.error, instrument::kAnnounceHost), 0);
    Desktop::Save(Desktop::Screenshot(), "search-connected");
}

}  // namespace
