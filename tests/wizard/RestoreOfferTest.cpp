// Settings saved by an update that did not finish are offered when the
// wizard next connects to that instrument; damaged ones, and those of
// another instrument, are refused and never written.

#include "tests/wizard/WizardFixture.h"
#include "update/BackupStore.h"

#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <optional>

using namespace solvane;
using namespace solvane::wizard;

namespace {

class RestoreOfferTest : public test::WizardFixture {
protected:
    // An instrument that restarted with its factory settings after an update
    // that saved these.
    void SetUp() override
    {
        WizardFixture::SetUp();
        sim::ControllerOptions options;
        options.parameters = options.factoryParameters;
        options.firmwareMinor = 3;
        controller_ = test::StartSim(options);
        saved_.address = platform::IPv4{controller_->AddressBytes()};
        saved_.hardwareNumber = 3600;
        saved_.firmwareBefore = 3.99f;
        saved_.time = "2026-12-01T10:00:00.000Z";
        saved_.values = {{0, 1.5f}, {2, 2.25f}, {3, 0.75f}, {4, 3600}, {5, 12.5f},
                         {6, 3.125f}, {7, 0.5f}, {8, 0.25f}, {11, 4711}};
    }

    std::filesystem::path Save(const update::SettingsBackup& backup)
    {
        std::string error;
        const auto files = store_.NewUpdate(backup.address, &error);
        EXPECT_TRUE(files) << error;
        EXPECT_TRUE(update::BackupStore::Save(files->backup, backup, &error)) << error;
        return files->backup;
    }

    int Writes()
    {
        int n = 0;
        for (const auto& c : controller_->Commands())
            n += c.code == link::kWriteParameter ? 1 : 0;
        return n;
    }

    update::BackupStore store_ = update::BackupStore::ForUser();
    update::SettingsBackup saved_;
    std::unique_ptr<sim::SimulatedController> controller_;
};

TEST_F(RestoreOfferTest, YesWritesTheSavedSettingsBackAndMarksThemDone)
{
    const auto file = Save(saved_);
    answerYes_ = true;
    MakeDialog();
    ConnectTo(*controller_);

    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_TRUE(questions_[0].contains(QString::fromStdString(file.string()))) << questions_[0].toStdString();
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_.back(), "The saved settings were written back to the Solvane.");
    for (const auto& [number, value] : saved_.values)
        EXPECT_EQ(controller_->Parameter(number), value) << number;
    EXPECT_EQ(controller_->Parameter(13), 1.5) << "parameter 13 takes parameter 0's value";
    const update::ParsedBackup done = update::BackupStore::Load(file);
    ASSERT_TRUE(done.backup) << done.error;
    EXPECT_TRUE(done.backup->completed);
    // Then the wizard goes on as ever: this one already runs the firmware.
    EXPECT_EQ(Text(IDC_MESSAGE), "The Solvane is already using this firmware version!");

    // Completed settings are not offered again.
    Click(IDC_BACK);
    questions_.clear();
    messages_.clear();
    Get<widgets::CLabel>(IDC_MESSAGE)->SetLabelText(QString());
    controller_->ClearRecords();
    Click(IDC_NEXT);
    EXPECT_TRUE(questions_.empty());
    // Positive control: that connect did happen.
    EXPECT_FALSE(controller_->Commands().empty()) << "no second connect";
    EXPECT_EQ(Text(IDC_MESSAGE), "The Solvane is already using this firmware version!");
}

TEST_F(RestoreOfferTest, NoLeavesTheInstrumentAndTheBackupAsTheyAre)
{
    const auto file = Save(saved_);
    MakeDialog();
    ConnectTo(*controller_);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(Writes(), 0);
    const update::ParsedBackup kept = update::BackupStore::Load(file);
    ASSERT_TRUE(kept.backup) << kept.error;
    EXPECT_FALSE(kept.backup->completed);
}

// Return that pressed Connect is still down when the question comes up: its
// repeats must not answer it (No is the default), a fresh press does.
TEST_F(RestoreOfferTest, TheRepeatsOfAKeyHeldFromConnectDoNotAnswerTheQuestion)
{
    Save(saved_);
    wizard::SetQuestionHandler({});  // the real box
    MakeDialog();
    CheckBoxes(true, true, true);
    Click(IDC_NEXT);
    EnterAddress(controller_->AddressBytes());

    bool boxSeen = false, openAfterRepeats = false, openAfterRelease = false, answeredByPress = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || boxSeen)
            return;
        boxSeen = true;
        for (int i = 0; i < 5; ++i)
            SendKey(box, QEvent::KeyPress, Qt::Key_Return, true);
        openAfterRepeats = box->isVisible();
        SendKey(box, QEvent::KeyRelease, Qt::Key_Return, true);
        SendKey(box, QEvent::KeyRelease, Qt::Key_Return);
        openAfterRelease = box->isVisible();
        if (box->isVisible())
            SendKey(box, QEvent::KeyPress, Qt::Key_Return);  // a fresh press answers
        answeredByPress = !box->isVisible();
        if (box->isVisible())
            box->done(QMessageBox::No);  // never left open for the test to hang on
    });
    watch.start();
    Get(IDC_ADDRESS)->setFocus();  // where typing the address left it
    SendKey(dialog_.get(), QEvent::KeyPress, Qt::Key_Return);
    watch.stop();

    ASSERT_TRUE(boxSeen) << "no question came up";
    EXPECT_TRUE(openAfterRepeats) << "a repeat answered the question";
    EXPECT_TRUE(openAfterRelease) << "the release answered the question";
    EXPECT_TRUE(answeredByPress) << "a fresh press did not answer the question";
    EXPECT_EQ(Writes(), 0) << "No is the answer of a fresh Return";
    EXPECT_EQ(Text(IDC_MESSAGE), "The Solvane is already using this firmware version!");
}

TEST_F(RestoreOfferTest, DamagedOrForeignSettingsAreRefusedAndNeverWritten)
{
    const auto damaged = Save(saved_);
    std::ofstream(damaged, std::ios::app) << "parameter 2: 99\n";
    update::SettingsBackup other = saved_;
    other.hardwareNumber = 4100;
    const auto foreign = Save(other);

    MakeDialog();
    ConnectTo(*controller_);
    EXPECT_TRUE(questions_.empty());
    EXPECT_EQ(Writes(), 0);
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_TRUE(messages_[0].contains(QString::fromStdString(foreign.filename().string())));
    EXPECT_TRUE(messages_[0].contains("hardware number 4100, and this one has 3600")) << messages_[0].toStdString();
    EXPECT_TRUE(messages_[1].contains(QString::fromStdString(damaged.filename().string())));
    EXPECT_TRUE(messages_[1].contains("damaged")) << messages_[1].toStdString();
}

// The real question shows what would be written back (each value, the
// backup's time and instrument) as plain text: a file name that looks like
// markup is shown as it is, never taken for rich text.
TEST_F(RestoreOfferTest, TheQuestionShowsWhatWouldBeWrittenAsPlainText)
{
    const auto saved = Save(saved_);
    const std::filesystem::path named =
        saved.parent_path() / ("update-20261201T100000000Z<i>bold<i>-" + controller_->Address() + ".settings");
    std::filesystem::rename(saved, named);
    wizard::SetQuestionHandler({});  // the real box
    MakeDialog();
    CheckBoxes(true, true, true);
    Click(IDC_NEXT);
    EnterAddress(controller_->AddressBytes());

    std::optional<Qt::TextFormat> format;
    QString text;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || format)
            return;
        format = box->textFormat();
        text = box->text();
        box->done(QMessageBox::No);
    });
    watch.start();
    Click(IDC_NEXT);
    watch.stop();

    ASSERT_TRUE(format.has_value()) << "no question came up";
    EXPECT_EQ(*format, Qt::PlainText);
    for (const QString& want :
         {QString::fromStdString(named.string()), QString("saved 2026-12-01T10:00:00.000Z"),
          QString::fromStdString("Written back to the Solvane at " + controller_->Address() +
                                 " (hardware number 3600) would be:"),
          QString("\n  parameter 2: 2.25"), QString("\n  parameter 11: 4711"), QString("\n  parameter 13: 1.5"),
          QString("\n  parameter 15: 0")})
        EXPECT_TRUE(text.contains(want)) << want.toStdString() << " in:\n" << text.toStdString();
    EXPECT_EQ(Writes(), 0) << "No writes nothing";
}

}  // namespace
