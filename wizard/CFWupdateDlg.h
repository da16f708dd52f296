#pragma once

#include <optional>
// The wizard: one dialog of four pages (preconditions, address, ready to
// update, result). A page is a set of controls shown, hidden, enabled and
// captioned on the same dialog. The update runs inside the Next click and
// keeps the window alive by draining the message queue.

#include "link/DeviceDriver.h"
#include "wizard/ServingClock.h"
#include "update/Compatibility.h"
#include "update/UpdateEngine.h"
#include "widgets/CBitmapDialog.h"
#include "wizard/BusyGuard.h"
#include "wizard/UpdateSeams.h"

#include <QIcon>

#include <cstdint>
#include <map>

class QLabel;
class QProgressBar;

namespace solvane::widgets {
class CButtonST;
class CIPAddressCtrl;
class CLabel;
class WCheckBox;
}  // namespace solvane::widgets

namespace solvane::wizard {

enum class WizardPage : std::uint8_t { Requirements = 1, Address = 2, ReadyToUpdate = 3, Finished = 4 };

using update::kTargetVersion;

class CFWupdateDlg : public widgets::CBitmapDialog, private update::UpdateReporter {
    Q_OBJECT
public:
    explicit CFWupdateDlg(UpdateSeams seams = {}, QWidget* parent = nullptr);
    ~CFWupdateDlg() override;

    WizardPage Page() const { return m_page; }
    link::DeviceDriver& Driver() { return m_driver; }
    // The control of the template with this id.
    QWidget* Control(int id) const;

    // The update procedure; true when the instrument came back running the
    // target version and every kept setting is on it again.
    bool RunUpdate();

protected:
    bool event(QEvent* event) override;

private:
    void CreateControls();
    void OnInitDialog();
    void OnCancel();
    void OnNext();
    void OnBack();
    void NextOnRequirements();
    void NextOnAddress();
    void NextOnReadyToUpdate();
    void BackToRequirements();
    void BackToAddress();
    // The status the program ends with when an interruption was held while
    // the settings went back; none when nothing was written.
    std::optional<int> OfferRestore(const platform::IPv4& address);
    bool AskRestore(const std::string& question) override;
    void Show(std::initializer_list<int> ids, bool visible);
    void SetPage(WizardPage page);
    void SetProgress(int position);
    void Progress(int position) override { SetProgress(position); }
    void RedrawNow();

    QIcon m_icon;
    // Every wait of the link and of the update keeps the window alive while
    // the dialog is busy.
    wizard::ServingClock m_waitClock;
    BusyGuard m_busy{this};
    widgets::CButtonST* m_cancelButton = nullptr;
    widgets::CButtonST* m_backButton = nullptr;
    widgets::CButtonST* m_nextButton = nullptr;
    widgets::CIPAddressCtrl* m_addressField = nullptr;
    QProgressBar* m_progressBar = nullptr;
    widgets::CLabel* m_targetVersionCaption = nullptr;
    widgets::CLabel* m_targetVersionText = nullptr;
    widgets::WCheckBox* m_checkConnected = nullptr;
    widgets::WCheckBox* m_checkProgramsClosed = nullptr;
    widgets::WCheckBox* m_checkNoPowerDown = nullptr;
    link::DeviceDriver m_driver;
    widgets::CLabel* m_titleLabel = nullptr;
    widgets::CLabel* m_messageLabel = nullptr;
    widgets::CLabel* m_introLabel = nullptr;
    widgets::CLabel* m_footLabel = nullptr;
    widgets::CLabel* m_currentVersionCaption = nullptr;
    widgets::CLabel* m_currentVersionText = nullptr;
    WizardPage m_page = WizardPage::Requirements;
    widgets::CLabel* m_hintLabel = nullptr;
    QLabel* m_displayPicture = nullptr;
    QLabel* m_warningPicture = nullptr;
    widgets::CLabel* m_progressCaption = nullptr;

    UpdateSeams m_seams;
    update::BackupStore m_backups = update::BackupStore::ForUser();
    update::UpdateResult m_lastUpdate{};
    // How the restore offered at the last connect ended, for an interruption
    // held during it.
    std::optional<int> m_restoreStatus;
    std::map<int, QWidget*> m_controls;
};

}  // namespace solvane::wizard
