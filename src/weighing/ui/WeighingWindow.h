#pragma once

#include "VehicleUnknown.h"
#include "WeighingForm.h"

#include <QPointer>
#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class QToolBar;
class QToolButton;

namespace pondra {

class DatabaseFiles;
class ListModel;
class CameraStation;
class ScaleLink;
struct StorageRecord;

// The weighing window: two-pass weighings with customer, vehicle, material,
// haulier, client and site, the yard list of open weighings, the live weight
// and the weigh button of the scale link. The rules live in WeighingForm;
// this class shows its state and forwards the commands.
class WeighingWindow : public QWidget
{
    Q_OBJECT

public:
    // The record selection buttons, in the order of their caller contexts.
    enum SelectButton {
        SelectCustomer,
        SelectVehicle,
        SelectMaterial,
        SelectHaulier,
        SelectClient,
        SelectSite
    };

    WeighingWindow(const WeighingContext& context, DatabaseFiles& files, QWidget* parent = nullptr);
    ~WeighingWindow() override;

    // The context of the running program (session, connections, locale).
    static WeighingContext sessionContext(DatabaseFiles& files);

    ScaleLink* scaleLink() const { return m_link; }
    WeighingForm& form() { return m_form; }
    QTableView* listView() const { return m_list; }
    ListModel* listModel() const { return m_listModel; }

    // Clears the form with its list and starts the scale link (window load).
    void start();
    // The shared selection text set by the navigator ("WIE;8000001"): loads that weighing.
    void openFromSelection(const QString& selection);
    QString sharedSelection() const { return m_selection; }

    // Commands (toolbar buttons and keys).
    void newWeighing();
    void saveWeighing();
    void print(PrintCommand command);
    void weigh();
    void takeTare(int pass);
    void openHandEntry(int pass);
    void selectRecord(SelectButton button);
    // Asks to save a changed record first; then loads the weighing.
    bool openWeighing(qint32 number);
    // Clears the form; with reload the list is read again.
    void clearForm(bool reloadList);
    void reloadList();
    // Shows a vehicle key ("owner;name;plate;tare") on the form.
    void showVehicle(const QString& vehicleKey);
    // A record made through "new" in the selection dialog, handed back by the
    // record editor: slot is the selection button (SelectButton), key the new
    // record's key (FZG: the owner, with text "Nr;owner;name"), text its name.
    void SetAdresse(int slot, const QString& key, const QString& text);

    // The self-weighing list instead of the yard list (toolbar button "trans").
    void showSelfWeighings(bool on);
    bool showsSelfWeighings() const { return m_selfWeighings; }
    // The commands of the self-weighing list's menu, on the row with that Nr.
    enum class SelfWeighingCommand { TakeFirst, TakeSecond, Discard };
    void selfWeighingCommand(qint32 number, SelfWeighingCommand command);
    // Nr of a list row (0 when there is none).
    qint32 listNumber(int row) const;

    // The panel 1988 after printing an unknown vehicle (company bit 2048).
    QFrame* unknownVehiclePanel() const { return m_unknownPanel; }
    void setUnknownVehicleOption(UnknownVehicleOwner option);
    void saveUnknownVehiclePanel();

    // Asked before the main window closes its working windows for maintenance
    // (compaction): a changed record, new ones too, asks 1004 — Ja saves, Nein
    // discards, Abbrechen or a save that leaves it unsaved keeps the window and
    // its record. False when the window stays. Called by name: the main window
    // does not know this class.
    Q_INVOKABLE bool mayClose();

    // Tests shorten the pause after a save (one second).
    void setSaveWaitMs(int ms) { m_saveWaitMs = ms; }

signals:
    void exitRequested();
    // "daten" (node empty) and "hofliste" (node "WIEO"): the navigator takes over.
    void navigatorRequested(const QString& node);
    void helpRequested(const QString& topic);
    // "new" in the selection dialog: the record editor for a new row of table,
    // handed back to SetAdresse with slot; preset is the editor's K1 (the
    // customer of a new vehicle).
    void recordEditorRequested(const QString& table, int titleText, int slot, const QString& preset);
    // The list toggle: true shows the self-weighings.
    void selfWeighingListToggled(bool selfWeighings);
    // A print request handed to the print engine.
    void printRequested(const QString& request, bool preview);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The group of haulier, client or site: number and address text.
    struct PartyGroup
    {
        QGroupBox* box = nullptr;
        QLineEdit* number = nullptr;
        QPlainTextEdit* text = nullptr;
    };

    void buildToolBar();
    QGroupBox* buildWeighingGroup();
    QWidget* buildScaleDisplay();
    void fitScaleDisplay();
    void applyScaleFonts(int px);
    int weighingGroupRoom() const;
    QGroupBox* buildCustomerGroup();
    QGroupBox* buildVehicleGroup();
    QGroupBox* buildMaterialGroup();
    QGroupBox* buildPartyGroup(int caption, SelectButton button, PartyGroup* party);
    QPushButton* addSelectButton(QWidget* box, const QString& name, SelectButton button);
    void buildHandPanel();
    void buildWaitPanel();
    void buildUnknownVehiclePanel();
    void offerUnknownVehiclePanel(const PrintedWeighing& printed);
    void connectLink();
    QLineEdit* addEdit(const QString& name, const QString& typeCode = {});

    void showForm();
    void applyLocks();
    void pullEdits();
    bool askToSave();
    bool runSave(bool noClearing);
    bool endSave(const SaveOutcome& outcome, bool pauseOnFailure);
    void afterSave(const SaveOutcome& outcome);
    void onStorageRecord(const StorageRecord& record, int pass);
    void onNumberEntered(QLineEdit* edit);
    void closeHandPanel(bool take);
    void setWaitPanel(bool visible);
    void updateCommands();
    void showChangedMark(bool changed);
    void showProvisionalNet(qint32 first, qint32 second);
    void keepToggleWidth();
    bool offerOpenWeighing();
    void loadListRow(int row);
    void showListMenu(const QPoint& pos);
    int selectTitle(SelectButton button) const;
    QString selectionRequest(SelectButton button) const;
    void showVehicleKey(const QString& vehicleKey, bool fromSelection);
    QString newVehiclePreset() const;

    WeighingContext m_context;
    WeighingForm m_form;
    DatabaseFiles& m_files;
    ScaleLink* m_link = nullptr;
    ListModel* m_listModel = nullptr;
    QString m_selection;
    int m_handPass = -1;
    int m_saveWaitMs = 1000;
    bool m_showing = false;
    bool m_selfWeighings = false;
    bool m_clearPending = false; // the clear timer runs for a new weighing just saved
    QString m_lockedStyle;

    QToolBar* m_toolBar = nullptr;
    QAction* m_exitAction = nullptr;
    QAction* m_dataAction = nullptr;
    QAction* m_newAction = nullptr;
    QAction* m_saveAction = nullptr;
    QAction* m_printAction = nullptr;
    QAction* m_previewAction = nullptr;
    QAction* m_yardAction = nullptr;
    QAction* m_helpAction = nullptr;
    QAction* m_toggleAction = nullptr;

    QLineEdit* m_number = nullptr;
    QLineEdit* m_weight[2] = {};
    QLineEdit* m_alibi[2] = {};
    QLineEdit* m_date[2] = {};
    QLineEdit* m_time[2] = {};
    QLineEdit* m_source[2] = {};
    QPushButton* m_hand[2] = {};
    QLineEdit* m_net = nullptr;
    QLineEdit* m_movement = nullptr;
    QPushButton* m_weighButton = nullptr;
    QLabel* m_liveWeight = nullptr;
    QLabel* m_kg = nullptr;
    QLabel* m_status = nullptr;
    CameraStation* m_cameras = nullptr; // pictures with each terminal weighing
    QLabel* m_linkState = nullptr;
    // Live weight, kg, link state, weigh button and status line together.
    QWidget* m_scaleDisplay = nullptr;
    QSize m_smallestSize; // the window's minimum: that with the smallest digits

    QLineEdit* m_customerNr = nullptr;
    QLineEdit* m_name1 = nullptr;
    QLineEdit* m_name2 = nullptr;
    QLineEdit* m_street = nullptr;
    QComboBox* m_country = nullptr;
    QLineEdit* m_postcode = nullptr;
    QLineEdit* m_town = nullptr;
    QLineEdit* m_remark = nullptr;
    QCheckBox* m_cancelled = nullptr;
    QLineEdit* m_documentNr = nullptr;

    QLineEdit* m_plate = nullptr;
    QLineEdit* m_tare = nullptr;
    QPushButton* m_tareButton[2] = {};

    QLineEdit* m_materialNr = nullptr;
    QLineEdit* m_material = nullptr;
    QLineEdit* m_wasteKey = nullptr;
    QLineEdit* m_wasteText = nullptr;

    QGridLayout* m_groups = nullptr; // weighing, customer, vehicle, material and party groups
    QGroupBox* m_weighingGroup = nullptr;
    PartyGroup m_haulier;
    PartyGroup m_client;
    PartyGroup m_site;

    QGroupBox* m_listGroup = nullptr;
    QTableView* m_list = nullptr;

    QFrame* m_handPanel = nullptr;
    QLineEdit* m_handValue = nullptr;
    QFrame* m_waitPanel = nullptr;
    QFrame* m_unknownPanel = nullptr;
    QRadioButton* m_unknownOption[4] = {};
    PrintedWeighing m_printed;
};

} // namespace pondra
