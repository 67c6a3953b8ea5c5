/*
 * Two modal entry dialogs share one OK/Cancel box. Each selects its line edit's text, runs exec(),
 * and on OK converts the text with a ui_rules parser. On Cancel, TFormAsk returns -1 and
 * TFormAskSnr returns 0. The edits are reused, so they keep their last text between calls.
 */
#include "ui/ask_dialogs.h"

#include "ui/presentation_rules.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Gives the box and both buttons fixed object names so that findChild can find them by name.
QDialogButtonBox* ok_cancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->setObjectName("buttons");
    buttons->button(QDialogButtonBox::Ok)->setObjectName("bt_ok");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("bt_cancel");
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace

TFormAsk::TFormAsk(QWidget* parent) : QDialog(parent) {
    setObjectName("FormAsk");
    setWindowTitle("FormAsk");
    setModal(true);
    lb_texte = new QLabel("--", this);
    lb_texte->setObjectName("lb_texte");
    lb_texte->setMinimumWidth(260);
    ed_SNR = new QLineEdit("0", this);
    ed_SNR->setObjectName("ed_SNR");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lb_texte);
    layout->addWidget(ed_SNR);
    layout->addWidget(ok_cancel(this));
}

std::int64_t TFormAsk::ask_number(const QString* prompt) {
    if (prompt) lb_texte->setText(*prompt);
    // Reset before exec so that a cancel returns -1 and not the previous answer.
    result_value = -1;
    // Focus plus select-all make the first key typed replace the old text.
    ed_SNR->setFocus();
    ed_SNR->selectAll();
    if (exec() == QDialog::Accepted)
        result_value = ui_rules::parse_ask_number(ed_SNR->text().toStdString());
    return result_value;
}

TFormAskSnr::TFormAskSnr(QWidget* parent) : QDialog(parent) {
    setObjectName("FormAskSnr");
    setWindowTitle("Change SNR");
    setModal(true);
    auto* label = new QLabel("SNR", this);
    label->setObjectName("Label1");
    ed_SNR = new QLineEdit("0", this);
    ed_SNR->setObjectName("ed_SNR");
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(ed_SNR, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(ok_cancel(this));
    setMinimumWidth(260);
}

std::int64_t TFormAskSnr::ask_snr() {
    // Reset for the same reason: a cancel returns 0.
    result_value = 0;
    ed_SNR->setFocus();
    ed_SNR->selectAll();
    if (exec() == QDialog::Accepted)
        result_value = ui_rules::parse_ask_snr(ed_SNR->text().toStdString());
    return result_value;
}
