// TFormrfu offscreen: its controls by name, the texts and button states through an update that
// the test answers in the engine's place, Program pressed twice, a refused file, and a
// screenshot of the window mid-update in build/screenshots/.
#include "application/master.h"
#include "framework/event_loop.h"
#include "ui/firmware_dialog.h"
#include "ui/firmware_dialog_texts.h"

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

class FirmwareDialogTest : public QObject {
    Q_OBJECT
private slots:
    void texts_and_button_states();
    void update_shown_step_by_step();
    void refused_file_is_reported();
    void texts_belong_to_this_file_and_this_line();

private:
    Tevent_loop loop;
};

void FirmwareDialogTest::texts_and_button_states() {
    Tfirmware_progress p;
    p.total = 31;
    QCOMPARE(rfu_progress_text(p), std::string("0 / 31"));
    p.count = 12;
    QCOMPARE(rfu_progress_text(p), std::string("12 / 31"));
    const struct {
        bool loaded, running, load, program, abort;
    } cases[] = {
        {false, false, true, false, false},
        {true, false, true, true, false},
        {true, true, false, false, true},
    };
    for (const auto& c : cases) {
        const Trfu_buttons b = rfu_buttons(c.loaded, c.running);
        QCOMPARE(b.load, c.load);
        QCOMPARE(b.program, c.program);
        QCOMPARE(b.abort, c.abort);
    }
    QCOMPARE(rfu_outcome_text(Tfirmware_outcome::failed, "ERROR : CRC wrong !"),
             std::string("Update failed: ERROR : CRC wrong !"));
}

void FirmwareDialogTest::update_shown_step_by_step() {
    Tmaster master;
    TFormrfu dialog(master);
    dialog.show();
    auto* program = dialog.findChild<QPushButton*>("Button2");
    auto* abort = dialog.findChild<QPushButton*>("AbortButton");
    auto* label1 = dialog.findChild<QLabel*>("Label1");
    auto* label2 = dialog.findChild<QLabel*>("Label2");
    auto* memo = dialog.findChild<QPlainTextEdit*>("Memo1");
    auto* bar = dialog.findChild<QProgressBar*>("ProgressBar1");
    QVERIFY(program && abort && label1 && label2 && memo && bar);
    QVERIFY(dialog.findChild<QPushButton*>("Button1"));
    QCOMPARE(dialog.windowTitle(), QString("RFU"));
    QVERIFY(!program->isEnabled()); // no file yet

    const QString path = QString(LUMENO_EXAMPLES) + "/firmware.xml";
    QVERIFY(dialog.load_firmware_file(path));
    QCOMPARE(label1->text(), path);
    QVERIFY(program->isEnabled());

    QTest::mouseClick(program, Qt::LeftButton);
    Tfirmware_update& engine = dialog.engine();
    QCOMPARE(engine.step(), 100);
    QVERIFY(!program->isEnabled());
    QVERIFY(abort->isEnabled());
    // No station is connected: the test answers each request in the station's place, first
    // dropping the request the controller still holds.
    auto answered = [&](auto answer) {
        master.redp_abort();
        answer();
    };
    answered([&] { engine.on_redp_91_answer(); });
    answered([&] { engine.on_redp_90_answer(); });
    answered([&] { engine.on_redp_90_answer(); });
    QCOMPARE(engine.step(), 501);
    answered([&] { engine.on_write_answer(); });
    // Writes of three consecutive records each.
    QCOMPARE(label2->text(), QString("6 / 9"));
    QCOMPARE(bar->maximum(), 9);
    QCOMPARE(bar->value(), 6);
    QCOMPARE(memo->toPlainText(), QString("- Start\n- Send RFU Data"));
    program->click(); // pressed again: nothing happens
    QCOMPARE(engine.step(), 501);

    QDir().mkpath(LUMENO_SCREENSHOTS);
    dialog.resize(dialog.sizeHint().expandedTo(QSize(480, 360)));
    QVERIFY(dialog.grab().save(QString(LUMENO_SCREENSHOTS) + "/firmware_dialog.png"));

    // A CRC that does not match ends the update with its message.
    answered([&] { engine.on_write_answer(); });
    answered([&] { engine.on_write_answer(); });
    QCOMPARE(engine.step(), 506);
    const std::uint8_t wrong[2] = {0, 0};
    answered([&] { engine.on_read_answer(wrong, 2); });
    QVERIFY(!engine.running());
    QVERIFY(program->isEnabled());
    QVERIFY(!abort->isEnabled());
    QVERIFY(dialog.findChild<QLabel*>("OutcomeLabel")
                ->text()
                .startsWith("Update failed: ERROR : CRC wrong ! (phase 1"));
    QVERIFY(memo->toPlainText().contains("ERROR : CRC wrong ! (phase 1"));

    // Abort in the middle of the next run.
    program->click();
    QCOMPARE(engine.step(), 100);
    abort->click();
    QCOMPARE(engine.outcome(), Tfirmware_outcome::cancelled);
    QVERIFY(!master.module().redp_busy());
}

void FirmwareDialogTest::refused_file_is_reported() {
    Tmaster master;
    TFormrfu dialog(master);
    QVERIFY(!dialog.load_firmware_file(QString(LUMENO_TEST_DATA) + "/firmware/overlap.xml"));
    auto* box = dialog.findChild<QMessageBox*>("LoadErrorBox");
    QVERIFY(box);
    QCOMPARE(box->text(), QString("Erreur de lecture du fichier de firmware ! Voir log"));
    QVERIFY(dialog.findChild<QPlainTextEdit*>("Memo1")->toPlainText().contains("line 5"));
    QVERIFY(!dialog.findChild<QPushButton*>("Button2")->isEnabled());
    box->close();
}

// A good file after a refused one shows nothing of the refusal; an update started with no station
// connected says so, not that a line dropped.
void FirmwareDialogTest::texts_belong_to_this_file_and_this_line() {
    Tmaster master;
    TFormrfu dialog(master);
    auto* memo = dialog.findChild<QPlainTextEdit*>("Memo1");
    auto* outcome = dialog.findChild<QLabel*>("OutcomeLabel");
    QVERIFY(!dialog.load_firmware_file(QString(LUMENO_TEST_DATA) + "/firmware/overlap.xml"));
    if (auto* box = dialog.findChild<QMessageBox*>("LoadErrorBox")) box->close();
    QVERIFY(!memo->toPlainText().isEmpty());
    QVERIFY(dialog.load_firmware_file(QString(LUMENO_EXAMPLES) + "/firmware.xml"));
    QCOMPARE(memo->toPlainText(), QString());
    QCOMPARE(outcome->text(), QString());

    dialog.findChild<QPushButton*>("Button2")->click();
    QVERIFY(QTest::qWaitFor([&] { return !dialog.engine().running(); }, 5000));
    QCOMPARE(outcome->text(),
             QString("Update failed: ERROR : RFU stopped: no station is connected"));
    master.redp_abort();
}

QTEST_MAIN(FirmwareDialogTest)
#include "firmware_dialog_qtest.moc"
