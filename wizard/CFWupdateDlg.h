#pragma once
// The wizard's window on Linux: dialog template 102 drawn with Qt, a view of
// the wizard's own description (dialog/Wizard.h), which says what each page
// shows and where Next, Back and Cancel lead. The update runs inside the Next
// click and keeps the window alive by draining the message queue.

#include "dialog/Wizard.h"
#include "link/DeviceDriver.h"
#include "update/Compatibility.h"
#include "update/UpdateEngine.h"
#include "widgets/CBitmapDialog.h"
#include "wizard/InputGuard.h"
#include "wizard/ServingClock.h"
#include "wizard/UpdateSeams.h"

#include <QIcon>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;

namespace solvane::widgets {
class CButtonST;
class CFoundList;
class CIPAddressCtrl;
class CLabel;
class WCheckBox;
}  // namespace solvane::widgets

namespace solvane::wizard {

using dialog::WizardPage;
using update::kTargetVersion;

class CFWupdateDlg : public widgets::CBitmapDialog, private dialog::WizardView {
    Q_OBJECT
public:
    explicit CFWupdateDlg(UpdateSeams seams = {}, QWidget* parent = nullptr);
    ~CFWupdateDlg() override;

    WizardPage Page() const { return m_wizard.Page(); }
    link::DeviceDriver& Driver() { return m_driver; }
    // The control of the template with this id.
    QWidget* Control(int id) const;

    // The update procedure; true when the instrument came back running the
    // target version and every kept setting is on it again.
    bool RunUpdate() { return m_wizard.RunUpdate(); }

    // Where the address page's search looks: these networks, or (none) the
    // interfaces' own; and, in tests, with what.
    void SetSearchNetworks(std::vector<platform::IPv4Network> networks);
    void SetSearchSeams(update::SearchSeams seams);

protected:
    bool event(QEvent* event) override;

private:
    void CreateControls();
    void OnInitDialog();

    // dialog::WizardView
    void Show(int id, bool visible) override;
    void Enable(int id, bool enabled) override;
    void SetText(int id, const std::string& utf8) override;
    void SetTitleColour(dialog::TitleColour colour) override;
    void SetCentred(int id, bool centred) override;
    void SetFootLarge(bool large) override;
    void Focus(int id) override;
    bool Checked(int id) const override;
    bool AddressBlank() const override;
    platform::IPv4 Address() const override;
    void SetAddress(const platform::IPv4& address) override;
    void SetFoundRows(const std::vector<std::vector<std::string>>& rows) override;
    void PostSearchNews() override;
    void Say(const std::string& utf8) override;
    bool Ask(const std::string& utf8) override;
    void RedrawNow() override;
    void Pump() override;
    void BeginWork() override { m_inputGuard.Begin(); }
    void EndWork() override { m_inputGuard.End(); }
    void PageChanged() override { m_inputGuard.PageChanged(); }
    void SetProgressRange(int end) override;
    void Progress(int position) override;
    void Close(std::optional<int> status) override;

    QIcon m_icon;
    // Every wait of the link and of the update keeps the window alive while
    // the wizard works.
    wizard::ServingClock m_waitClock;
    InputGuard m_inputGuard{this};
    link::DeviceDriver m_driver;
    update::BackupStore m_backups = update::BackupStore::ForUser();
    dialog::Wizard m_wizard;
    std::map<int, QWidget*> m_controls;
    widgets::CLabel* m_titleLabel = nullptr;
    widgets::CLabel* m_footLabel = nullptr;
    widgets::CIPAddressCtrl* m_addressField = nullptr;
    widgets::CFoundList* m_foundList = nullptr;
    QProgressBar* m_progressBar = nullptr;
};

}  // namespace solvane::wizard
