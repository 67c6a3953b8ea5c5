// TFormrfu offscreen: its controls by name, the texts and button states through an update that
// the test answers in the engine's place, Program pressed twice, a refused file, and a
// screenshot of the window mid-update in build/screenshots/.
#include "application/master.h"
#include "framework/event_loop.h"
#include "support/master_chain.h"
#include "ui/firmware_dialog.h"
#include "ui/firmware_dialog_texts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

struct FirmwareDialog : ::testing::Test {
    Tevent_loop loop;
};

TEST_F(FirmwareDialog, texts_and_button_states) {
    Tfirmware_progress p;
    p.total = 31;
    ASSERT_EQ(rfu_progress_text(p), std::string("0 / 31"));
    p.count = 12;
    ASSERT_EQ(rfu_progress_text(p), std::string("12 / 31"));
    const struct {
        bool loaded, running, load, program, abort;
    } cases[] = {
        {false, false, true, false, false},
        {true, false, true, true, false},
        {true, true, false, false, true},
    };
    for (const auto& c : cases) {
        const Trfu_buttons b = rfu_buttons(c.loaded, c.running);
        ASSERT_EQ(b.load, c.load);
        ASSERT_EQ(b.program, c.program);
        ASSERT_EQ(b.abort, c.abort);
    }
    ASSERT_EQ(rfu_outcome_text(Tfirmware_outcome::failed, "ERROR : CRC wrong !"),
              std::string("Update failed: ERROR : CRC wrong !"));
}

TEST_F(FirmwareDialog, update_shown_step_by_step) {
    Tmaster master;
    TFormrfu dialog(master);
    dialog.show();
    auto* program = dialog.findChild<QPushButton*>("Button2");
    auto* abort = dialog.findChild<QPushButton*>("AbortButton");
    auto* label1 = dialog.findChild<QLabel*>("Label1");
    auto* label2 = dialog.findChild<QLabel*>("Label2");
    auto* memo = dialog.findChild<QPlainTextEdit*>("Memo1");
    auto* bar = dialog.findChild<QProgressBar*>("ProgressBar1");
    ASSERT_TRUE(program && abort && label1 && label2 && memo && bar);
    ASSERT_TRUE(dialog.findChild<QPushButton*>("Button1"));
    ASSERT_EQ(dialog.windowTitle(), QString("RFU"));
    ASSERT_TRUE(!program->isEnabled()); // no file yet

    const QString path = QString(LUMENO_EXAMPLES) + "/firmware.xml";
    ASSERT_TRUE(dialog.load_firmware_file(path));
    ASSERT_EQ(label1->text(), path);
    ASSERT_TRUE(program->isEnabled());

    QTest::mouseClick(program, Qt::LeftButton);
    Tfirmware_update& engine = dialog.engine();
    ASSERT_EQ(engine.step(), 100);
    ASSERT_TRUE(!program->isEnabled());
    ASSERT_TRUE(abort->isEnabled());
    // No station is connected: the test answers each request in the station's place, first
    // dropping the request the controller still holds.
    auto answered = [&](auto answer) {
        master.redp_abort();
        answer();
    };
    answered([&] { engine.on_redp_91_answer(); });
    answered([&] { engine.on_redp_90_answer(); });
    answered([&] { engine.on_redp_90_answer(); });
    ASSERT_EQ(engine.step(), 501);
    answered([&] { engine.on_write_answer(); });
    // Writes of three consecutive records each.
    ASSERT_EQ(label2->text(), QString("6 / 9"));
    ASSERT_EQ(bar->maximum(), 9);
    ASSERT_EQ(bar->value(), 6);
    ASSERT_EQ(memo->toPlainText(), QString("- Start\n- Send RFU Data"));
    program->click(); // pressed again: nothing happens
    ASSERT_EQ(engine.step(), 501);

    QDir().mkpath(LUMENO_SCREENSHOTS);
    dialog.resize(dialog.sizeHint().expandedTo(QSize(480, 360)));
    ASSERT_TRUE(dialog.grab().save(QString(LUMENO_SCREENSHOTS) + "/firmware_dialog.png"));

    // A CRC that does not match ends the update with its message.
    answered([&] { engine.on_write_answer(); });
    answered([&] { engine.on_write_answer(); });
    ASSERT_EQ(engine.step(), 506);
    const std::uint8_t wrong[2] = {0, 0};
    answered([&] { engine.on_read_answer(wrong, 2); });
    ASSERT_TRUE(!engine.running());
    ASSERT_TRUE(program->isEnabled());
    ASSERT_TRUE(!abort->isEnabled());
    ASSERT_TRUE(dialog.findChild<QLabel*>("OutcomeLabel")
                    ->text()
                    .startsWith("Update failed: ERROR : CRC wrong ! (phase 1"));
    ASSERT_TRUE(memo->toPlainText().contains("ERROR : CRC wrong ! (phase 1"));

    // Abort in the middle of the next run.
    program->click();
    ASSERT_EQ(engine.step(), 100);
    abort->click();
    ASSERT_EQ(engine.outcome(), Tfirmware_outcome::cancelled);
    ASSERT_TRUE(!Tmaster_chain::module(master).redp_busy());
}

TEST_F(FirmwareDialog, refused_file_is_reported) {
    Tmaster master;
    TFormrfu dialog(master);
    ASSERT_TRUE(!dialog.load_firmware_file(QString(LUMENO_TEST_DATA) + "/firmware/overlap.xml"));
    auto* box = dialog.findChild<QMessageBox*>("LoadErrorBox");
    ASSERT_TRUE(box);
    ASSERT_EQ(box->text(), QString("Erreur de lecture du fichier de firmware ! Voir log"));
    ASSERT_TRUE(dialog.findChild<QPlainTextEdit*>("Memo1")->toPlainText().contains("line 5"));
    ASSERT_TRUE(!dialog.findChild<QPushButton*>("Button2")->isEnabled());
    box->close();
}

// A good file after a refused one shows nothing of the refusal; an update started with no station
// connected says so, not that a line dropped.
TEST_F(FirmwareDialog, texts_belong_to_this_file_and_this_line) {
    Tmaster master;
    TFormrfu dialog(master);
    auto* memo = dialog.findChild<QPlainTextEdit*>("Memo1");
    auto* outcome = dialog.findChild<QLabel*>("OutcomeLabel");
    ASSERT_TRUE(!dialog.load_firmware_file(QString(LUMENO_TEST_DATA) + "/firmware/overlap.xml"));
    if (auto* box = dialog.findChild<QMessageBox*>("LoadErrorBox")) box->close();
    ASSERT_TRUE(!memo->toPlainText().isEmpty());
    ASSERT_TRUE(dialog.load_firmware_file(QString(LUMENO_EXAMPLES) + "/firmware.xml"));
    ASSERT_EQ(memo->toPlainText(), QString());
    ASSERT_EQ(outcome->text(), QString());

    dialog.findChild<QPushButton*>("Button2")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.engine().running(); }, 5000));
    ASSERT_EQ(outcome->text(),
              QString("Update failed: ERROR : RFU stopped: no station is connected"));
    master.redp_abort();
}
