#pragma once

class QString;
class QWidget;

namespace pondra {

class DatabaseFiles;
class EvaluationWindow;
class MainWindow;
struct WorkstationConfig;
class NavigatorWindow;
class WeighingWindow;

// Opens the weighing window as a child of the main window, started with the
// session's settings. Its exit button ends the program (it has asked 1029).
// nullptr when the configuration is incomplete or the system database is closed.
// A second call shows the window already open.
WeighingWindow* openWeighingWindow(MainWindow& main);
// Builds the weighing window's widgets ahead, while the start window waits
// (when no database upgrade is pending); openWeighingWindow then puts it into
// the main window and starts it (yard list, scale link).
void prepareWeighingWindow(MainWindow& main);

// Opens (or shows) the navigator as a child of the main window and hides the
// weighing window. node selects a table of the tree ("WIEO"); empty keeps
// the current one. nullptr without configuration or system database.
NavigatorWindow* openNavigator(MainWindow& main, const QString& node);

// Opens the evaluation window for a request ("WIEBUCH;Wiegebuch;") in place
// of the navigator; its "back" shows the navigator again with the list
// BERICHTE reloaded (REK for a waste register) and closes the window.
EvaluationWindow* openEvaluationWindow(MainWindow& main, const QString& request);

// Shows the weighing window in place of the navigator; a selection
// ("WIE;8000001") loads that weighing.
WeighingWindow* showWeighingWindow(MainWindow& main, const QString& selection);

// Wires the working windows to the main window: AutoLoad and the weighing
// window's "daten" button open the navigator, the navigator's "waage" the
// weighing window, the card check ("Wiegekarte prüfen") shows the card's
// holder in the navigator, and the card button of the vehicle and weighing
// card editors reads a card on the office reader (installCardPicker).
void connectWorkingWindows(MainWindow& main);

// The card check dialog of the menu entry, modal; "Fahrzeug anzeigen" opens
// the holder in the navigator.
void checkWeighingCard(MainWindow& main);

// A settings entry opened in the navigator ("STDPRT;Druckeinstellungen;"): the
// printer choice, the change history, the users (the USR table) or the backup.
void openSettingsEntry(MainWindow& main, const QString& request);

// "new" in the weighing window's selection dialog: the record editor opens for
// the table asked (an MDI child when editorParent is the main window), and a
// saved record is shown in the selection slot that asked (SetAdresse).
void connectRecordEditor(WeighingWindow& window, QWidget* editorParent);

// The card button of the record editor: reads a card on the office reader
// (dialog "RFID-Karte lesen") and applies the answer to *cardId — a card that a
// vehicle or weighing card already holds is refused with 1968. True when
// *cardId changed (assigned or removed).
bool pickCard(QWidget* parent, const WorkstationConfig& config, DatabaseFiles& files, QString* cardId);
// Makes pickCard with the session's settings the editor's card button.
void installCardPicker();

} // namespace pondra
