/*
 * Builds a tool window with three tabs of buttons and edit fields, each wired to send one AT
 * command line through the send callback given at construction. Fixed buttons send a constant
 * command, and Send buttons send the text of their paired field. Every click goes through
 * send_line, which formats the text with gsm_command_line before handing it on. Replies arrive
 * separately through gsm_dump, which writes them to the log, and toggle_console shows or hides the
 * window at a position the caller chooses.
 */
#include "ui/gsm_console.h"

#include "application/gsm_line.h"
#include "framework/log.h"
#include "ui/window_placement.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

TFgsm_console::TFgsm_console(std::function<void(const std::string&)> s, QWidget* parent)
    : QDialog(parent, Qt::Tool), send(std::move(s)) {
    setObjectName("Fgsm_console");
    setWindowTitle("GSM Console");
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");

    // Creates ButtonN and stores it at buttons[N-1], so N must run from 1 to 18 to fit the array.
    // Auto-default is off so that Enter typed in an edit field does not press a button of the
    // dialog.
    auto button = [this](int n, const char* caption, QWidget* page) {
        auto* b = new QPushButton(caption, page);
        b->setObjectName(QString("Button%1").arg(n));
        b->setAutoDefault(false);
        buttons[static_cast<std::size_t>(n - 1)] = b;
        return b;
    };
    // Creates EditN and stores it at edits[N-1], so N must run from 1 to 9.
    auto edit = [this](int n, const char* text, QWidget* page) {
        auto* e = new QLineEdit(text, page);
        e->setObjectName(QString("Edit%1").arg(n));
        edits[static_cast<std::size_t>(n - 1)] = e;
        return e;
    };
    // The command is captured by value as a QString, so a click sends this constant whatever the
    // button's caption says.
    auto fixed = [this](QPushButton* b, const char* command) {
        const QString line = QString::fromLatin1(command);
        connect(b, &QPushButton::clicked, this, [this, line] { send_line(line); });
    };
    // The field is read when the button is clicked, so whatever the operator typed since the
    // dialog was built is what gets sent.
    auto edit_send = [this](QPushButton* b, QLineEdit* e) {
        connect(b, &QPushButton::clicked, this, [this, e] { send_line(e->text()); });
    };

    // "GSM Information"
    auto* info = new QWidget;
    info->setObjectName("TabSheet1");
    auto* info_layout = new QGridLayout(info);
    fixed(button(9, "GSM Signal ?", info), "AT+CSQ");
    fixed(button(10, "GSM Network ?", info), "AT+CREG?");
    fixed(button(11, "GSM PIN code ?", info), "AT+CPIN?");
    info_layout->addWidget(buttons[8], 0, 0);
    info_layout->addWidget(buttons[9], 0, 1);
    info_layout->addWidget(buttons[10], 0, 2);
    // Edit9 spans two columns, and its Send button, Button12, sits in the third beside it.
    info_layout->addWidget(edit(9, "AT+CPIN=\"0000\"", info), 1, 0, 1, 2);
    edit_send(button(12, "Send", info), edits[8]);
    info_layout->addWidget(buttons[11], 1, 2);
    info_layout->setRowStretch(2, 1);

    // "GSM Factory Settings"
    auto* factory = new QWidget;
    factory->setObjectName("TabSheet2");
    auto* factory_layout = new QGridLayout(factory);
    const char* initial[8] = {"ATE1",  "AT+IFC=0,0", "AT+ICF=3", "AT+IPR=9600",
                              "AT&K0", "ATE0",       "AT&W",     "AT&V"};
    for (int i = 1; i <= 8; ++i) {
        QLineEdit* e = edit(i, initial[i - 1], factory);
        QPushButton* b = button(i, "Send", factory);
        edit_send(b, e);
        // Two columns of four field and button pairs. For example, i = 6 gives row 1 and column 2,
        // and its button goes in column 3.
        const int row = (i - 1) % 4, column = (i - 1) / 4 * 2;
        factory_layout->addWidget(e, row, column);
        factory_layout->addWidget(b, row, column + 1);
    }

    // "GSM Check settings"
    auto* check = new QWidget;
    check->setObjectName("TabSheet3");
    auto* check_layout = new QGridLayout(check);
    fixed(button(13, "AT+IFC?", check), "AT+IFC?");
    fixed(button(14, "AT+ICF?", check), "AT+ICF?");
    fixed(button(15, "AT+IPR?", check), "AT+IPR?");
    fixed(button(16, "AT&K?", check), "AT&K?");
    fixed(button(17, "ATE?", check), "ATE?");
    fixed(button(18, "Off", check), "AT+CPWROFF");
    // Button16 and Button17 stay connected to their commands but are not shown on the tab.
    buttons[15]->hide();
    buttons[16]->hide();
    check_layout->addWidget(buttons[12], 0, 0);
    check_layout->addWidget(buttons[13], 0, 1);
    check_layout->addWidget(buttons[14], 0, 2);
    check_layout->addWidget(buttons[15], 1, 0);
    check_layout->addWidget(buttons[16], 1, 1);
    check_layout->addWidget(buttons[17], 1, 2);
    check_layout->setRowStretch(2, 1);

    PageControl1->addTab(info, "GSM Information");
    PageControl1->addTab(factory, "GSM Factory Settings");
    PageControl1->addTab(check, "GSM Check settings");
    // The dialog opens on its third tab, the check-settings one.
    PageControl1->setCurrentIndex(2);

    // The form's pop-up menu; its item has no action.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* clear = new QAction("ClearLog", this);
    clear->setObjectName("ClearLog1");
    addAction(clear);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    resize(480, 170);
}

// A call while the window is visible only hides it. The given position is stored and applied only
// when the window is shown.
void TFgsm_console::toggle_console(int top, int left) {
    if (isVisible()) {
        hide();
        return;
    }
    shown_top = top;
    shown_left = left;
    move(left, top);
    show();
    keep_on_screen(*this); // below the main window may be below the screen's edge
}

void TFgsm_console::send_line(const QString& text) {
    // The text is narrowed to Latin-1 before formatting, so characters outside it do not reach the
    // modem as typed. Without a send callback the finished line is dropped.
    const std::string line = gsm_command_line(text.toLatin1().toStdString());
    if (send) send(line);
}

void TFgsm_console::gsm_dump(const std::uint8_t* bytes, std::size_t n) {
    // Only input for which gsm_dump_line yields a line is logged. It goes in through %s so that
    // its text is never taken as a format string.
    if (auto line = gsm_dump_line(bytes, n)) log_printf("%s", line->c_str());
}
