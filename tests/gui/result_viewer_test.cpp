/*
 * Drives the result viewer and its ppb window through their menus, options and background
 * commands. It compares what they copy or save with the text lumenoctl prints for the same file
 * and options, so the GUI and the command-line tool must stay in step. Loading, copying, saving
 * and converting end with a signal. Each helper therefore creates a QSignalSpy on that signal
 * before it issues the command, then waits up to 20 seconds. Column names are read from row 0 of
 * the viewer's table, which holds the header row.
 */
#include "apps/ctl_process.h"
#include "measurement/ppb_table.h"
#include "measurement/result_table.h"
#include "ui/ppb_window.h"
#include "ui/result_viewer.h"

#include "support/temp_folder.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// LUMENO_TEST_DATA is a string literal, so adjacent literals join at compile time; the trailing
// slash lets file names be appended directly.
const std::string DATA = LUMENO_TEST_DATA "/measurement/";
const std::string EVERY_KIND = DATA + "every_kind.xml";
const std::string CALIBRATION = LUMENO_TEST_DATA "/fluorometry/calibrat.dat";

// Reads the file in binary mode so line endings compare exactly with the clipboard or with
// lumenoctl's output; a file that cannot be opened yields an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each call gets its own scratch folder. A nonzero status is recorded as a failure with the error
// text, but the output is still returned, so the comparison that follows also reports.
std::string lumenoctl_out(const std::vector<std::string>& args) {
    Ttemp_folder scratch("lumenoctl");
    const Tctl_result r = run_lumenoctl(scratch.string(), args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// The spy exists before load_result, so a result_loaded emitted during the call is not missed. The
// helper returns false on a timeout, otherwise the signal's first argument, the load's success
// flag.
bool load(TFaffiche& viewer, const std::string& path) {
    QSignalSpy loaded(&viewer, &TFaffiche::result_loaded);
    viewer.load_result(QString::fromStdString(path));
    if (!loaded.wait(20000)) return false;
    return loaded.takeFirst().at(0).toBool();
}

// With no file loaded the table still has a header row: the first test expects two Timestamp
// columns.
std::vector<std::string> headers(const TFaffiche& viewer) {
    std::vector<std::string> names;
    const Tresult_table* table = viewer.table();
    for (int c = 0; c < table->column_count(); ++c)
        names.push_back(table->cell(0, c));
    return names;
}

// Finds the action by object name among the window's descendants; it returns nullptr when no child
// has that name.
QAction* action(QWidget& window, const char* name) {
    return window.findChild<QAction*>(name);
}

std::string clipboard_text() {
    return QApplication::clipboard()->text().toStdString();
}

// Copy, save and convert run in the background: each waits for the signal that ends it.
template <typename Window, typename Signal, typename Command>
QList<QVariant> when_done(Window& window, Signal signal, Command command) {
    QSignalSpy done(&window, signal);
    command();
    EXPECT_TRUE(done.wait(20000));
    return done.isEmpty() ? QList<QVariant>{} : done.takeFirst();
}

// Serves both window types, since each has copy_to_clipboard and a copied signal; the clipboard is
// read only after copied has arrived.
template <typename Window> std::string copied_text(Window& window) {
    when_done(window, &Window::copied, [&] { window.copy_to_clipboard(); });
    return clipboard_text();
}

// Picks save_csv_to or save_tabular_to. The result is true only when saved arrived and its first
// argument is true, so a timeout counts as a failed save.
bool saved(TFaffiche& viewer, const fs::path& path, bool csv = false) {
    const QString name = QString::fromStdString(path.string());
    const QList<QVariant> args = when_done(viewer, &TFaffiche::saved, [&] {
        csv ? viewer.save_csv_to(name) : viewer.save_tabular_to(name);
    });
    return !args.isEmpty() && args[0].toBool();
}

// A new viewer starts with only the two timestamp columns. The ppb conversion and pressure logger
// actions stay disabled until an option or a handler turns them on.
TEST(ResultViewer, ColumnOrderAndCheckMarksOfTheMenu) {
    TFaffiche viewer;
    EXPECT_EQ(viewer.windowTitle(), "Measurement Post Processing - 517p4");
    EXPECT_EQ(headers(viewer), (std::vector<std::string>{"Timestamp", "Timestamp"}));
    EXPECT_FALSE(action(viewer, "convert_to_ppb")->isEnabled());
    EXPECT_FALSE(action(viewer, "pressure_logger")->isEnabled());

    // Through the menu, as the operator chooses: the order of the column groups.
    action(viewer, "display_1")->trigger();   // ZDL-12
    action(viewer, "extension_0")->trigger(); // Extension Coder
    EXPECT_EQ(
        headers(viewer),
        (std::vector<std::string>{
            "Timestamp", "Timestamp", "T [\u00b0C]", "Vbat [V]", "C166[#]", "C167[#]", "P168[#]",
            "P171[#]",   "C172[#]",   "P173[#]",     "C174[#]",  "P175[#]", "In",      "CNT0 v",
            "CNT0 SN",   "CNT1 v",    "CNT1 SN",     "CNT2 v",   "CNT2 SN", "CNT3 v",  "CNT3 SN"}));
    // Triggering a menu action also sets its check mark.
    EXPECT_TRUE(action(viewer, "display_1")->isChecked());
    EXPECT_TRUE(action(viewer, "extension_0")->isChecked());

    // A display type after an extension drops the extension's columns and its check mark.
    action(viewer, "extension_2")->trigger(); // Elster
    // A second extension replaces the first, so the headers now end with p instead of CNT3 SN.
    EXPECT_EQ(headers(viewer).back(), "p");
    action(viewer, "display_2")->trigger(); // QJF-14
    EXPECT_EQ(headers(viewer), (std::vector<std::string>{"Timestamp", "Timestamp", "T [\u00b0C]",
                                                         "RH [%]", "Tdew [\u00b0C]"}));
    EXPECT_FALSE(action(viewer, "extension_2")->isChecked());
    EXPECT_FALSE(action(viewer, "display_1")->isChecked());
    EXPECT_TRUE(action(viewer, "display_2")->isChecked());

    // The controller's option: zdl-1f enables the ppb conversion and checks ZDL-1.
    viewer.set_display_option("display_type", "ZDL-1F");
    EXPECT_TRUE(action(viewer, "convert_to_ppb")->isEnabled());
    EXPECT_TRUE(action(viewer, "display_0")->isChecked());
    EXPECT_FALSE(action(viewer, "display_2")->isChecked());
    // Installing any handler, even an empty lambda, is what enables the pressure logger action.
    viewer.set_pressure_logger_handler([] {});
    EXPECT_TRUE(action(viewer, "pressure_logger")->isEnabled());
}

// Every view of EVERY_KIND is checked against lumenoctl table run with the same display,
// extension, zone and filter.
TEST(ResultViewer, TablesAreTheTextOfLumenoctlTable) {
    TFaffiche viewer;
    ASSERT_TRUE(load(viewer, EVERY_KIND));
    viewer.set_display_option("default_affiche", "all_on");
    viewer.choose_zone(false); // local time, as lumenoctl's default
    viewer.set_display_option("display_type", "zdl-12");
    // Extension index 0 of the viewer produces the same table as lumenoctl's coder4.
    viewer.choose_extension(0);
    EXPECT_EQ(copied_text(viewer),
              lumenoctl_out({"table", EVERY_KIND, "--display", "zdl-12", "--extension", "coder4"}));
    // The view shows the table's cells below its header row.
    const QAbstractItemModel* model = viewer.grid()->model();
    EXPECT_EQ(model->rowCount(), viewer.table()->row_count() - 1);
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "T [\u00b0C]");
    // Model row 0 is the table's first data row, because the header row is moved into the view's
    // header.
    EXPECT_EQ(model->index(0, 1).data().toString(), "1466431200");

    Ttemp_folder scratch("viewer");
    // The tabular save must write exactly the text the copy put on the clipboard; the CSV save is
    // compared with lumenoctl --csv instead.
    ASSERT_TRUE(saved(viewer, scratch / "t.txt"));
    EXPECT_EQ(read_file(scratch / "t.txt"), clipboard_text());
    ASSERT_TRUE(saved(viewer, scratch / "t.csv", true));
    EXPECT_EQ(read_file(scratch / "t.csv"),
              lumenoctl_out(
                  {"table", EVERY_KIND, "--display", "zdl-12", "--extension", "coder4", "--csv"}));

    // Custom filters in both modes, in GMT.
    viewer.choose_zone(true);
    for (const char* filter : {"filter_match.xml", "filter_positional.xml"}) {
        // Loading a filter checks custom_filter and clears the display type's check mark,
        // whichever filter mode the file uses.
        ASSERT_TRUE(viewer.load_custom_filter(QString::fromStdString(DATA + filter)));
        EXPECT_TRUE(action(viewer, "custom_filter")->isChecked());
        EXPECT_FALSE(action(viewer, "display_1")->isChecked());
        EXPECT_EQ(copied_text(viewer),
                  lumenoctl_out({"table", EVERY_KIND, "--filter", DATA + filter, "--zone", "gmt"}))
            << filter;
        // One newline in each header means that a filter header has exactly two lines.
        EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString().count('\n'), 1); // name, unit
    }
    // A later load keeps the custom filter; a display type returns to the standard table.
    ASSERT_TRUE(load(viewer, EVERY_KIND));
    // fixed_rows counts the header rows: two under the custom filter, one with a standard display
    // type.
    EXPECT_EQ(viewer.table()->fixed_rows(), 2);
    action(viewer, "display_3")->trigger();
    EXPECT_EQ(viewer.table()->fixed_rows(), 1);
    EXPECT_FALSE(action(viewer, "custom_filter")->isChecked());
}

// No failure may change the shown table. The text before and after is built with
// append_tabular_text and compared.
TEST(ResultViewer, FailuresKeepWhatWasShown) {
    Ttemp_folder scratch("viewer");
    TFaffiche viewer;
    viewer.set_display_option("display_type", "qjf-14");
    ASSERT_TRUE(load(viewer, EVERY_KIND));
    std::string before;
    append_tabular_text(*viewer.table(), before);

    // A truncated document whose opened elements are never closed.
    std::ofstream(scratch / "broken.xml") << "<FLASH_CONTENT><DATA><time v=\"1\">";
    EXPECT_FALSE(load(viewer, (scratch / "broken.xml").string()));
    // The error text has to name the file that failed, so the operator can tell which load went
    // wrong.
    EXPECT_TRUE(viewer.last_error().contains("broken.xml")) << viewer.last_error().toStdString();
    EXPECT_FALSE(load(viewer, (scratch / "missing.xml").string()));
    EXPECT_FALSE(
        viewer.load_custom_filter(QString::fromStdString((scratch / "none.xml").string())));
    std::string after;
    append_tabular_text(*viewer.table(), after);
    EXPECT_EQ(after, before);

    // A folder that cannot be written: the save says so and leaves nothing behind; a file that
    // was there before keeps its text. (A folder that is a file refuses even the superuser.)
    std::ofstream(scratch / "plain") << "not a folder";
    EXPECT_FALSE(saved(viewer, scratch / "plain" / "t.txt"));
    EXPECT_TRUE(viewer.last_error().contains("Cannot save")) << viewer.last_error().toStdString();
    const fs::path locked = scratch / "locked";
    fs::create_directories(locked);
    std::ofstream(locked / "t.txt") << "previous";
    // Write permission is removed, but read and execute are kept, so the test can still read t.txt
    // and list the folder.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(locked.c_str(), W_OK) == 0) return; // the superuser writes anywhere
    EXPECT_FALSE(saved(viewer, locked / "t.txt"));
    // Neither save format may create a file in the locked folder.
    EXPECT_FALSE(saved(viewer, locked / "new.csv", true));
    EXPECT_EQ(read_file(locked / "t.txt"), "previous");
    // Only the earlier t.txt remains: the failed saves left no file of any other name.
    EXPECT_EQ(std::distance(fs::directory_iterator(locked), fs::directory_iterator()), 1);
}

// show_result_file makes the window visible. Escape is sent to the focused grid, as from the
// keyboard, and must hide the whole window; the ppb window is checked the same way.
TEST(ResultViewer, EscapeHidesBothWindows) {
    TFaffiche viewer;
    viewer.show_result_file(EVERY_KIND, nullptr);
    EXPECT_TRUE(viewer.isVisible());
    viewer.activateWindow();
    viewer.grid()->setFocus();
    QTest::keyClick(viewer.grid(), Qt::Key_Escape);
    EXPECT_FALSE(viewer.isVisible());

    viewer.open_ppb_window();
    TFppb* ppb = viewer.ppb_window();
    EXPECT_TRUE(ppb->isVisible());
    QTest::keyClick(ppb->grid(), Qt::Key_Escape);
    EXPECT_FALSE(ppb->isVisible());
}

// The ppb window converts the viewer's loaded result, and its text must match lumenoctl ppb with
// the same calibration and sensitivity.
TEST(PpbWindow, ValuesAndTextOfLumenoctlPpb) {
    TFaffiche viewer;
    ASSERT_TRUE(load(viewer, DATA + "ppb_input.xml"));
    viewer.open_ppb_window();
    TFppb* ppb = viewer.ppb_window();
    EXPECT_EQ(ppb->windowTitle(), "ppb conversion");
    // Opened: every value "-" until converted.
    EXPECT_EQ(ppb->table()->row_count(), viewer.table()->row_count());
    EXPECT_EQ(ppb->table()->cell(1, 0), "-");

    auto label = [ppb](const char* name) {
        return ppb->findChild<QLabel*>(name)->text().toStdString();
    };
    // load_calibration returns 2 for a file that cannot be read and 0 on success. After a failure
    // the value labels show --- and the status label's background is red.
    EXPECT_EQ(ppb->load_calibration("/nonexistent/calibrat.dat"), 2);
    EXPECT_EQ(label("b0_value"), "---");
    EXPECT_EQ(ppb->findChild<QLabel*>("calibration_status")->palette().color(QPalette::Window),
              QColor(Qt::red));

    ASSERT_EQ(ppb->load_calibration(QString::fromStdString(CALIBRATION)), 0);
    EXPECT_EQ(ppb->findChild<QLabel*>("calibration_status")->palette().color(QPalette::Window),
              QColor(Qt::green));
    const Tvesk_fluo& c = ppb->calibration();
    // Labels show calibration values in printf %f form; cond_c0_value displays tref.
    EXPECT_EQ(label("b0_value"), QString::asprintf("%f", c.cal[1][1][0]).toStdString());
    EXPECT_EQ(label("c1_value"), QString::asprintf("%f", c.c1).toStdString());
    EXPECT_EQ(label("cond_c0_value"), QString::asprintf("%f", c.tref).toStdString());

    // The window's field reads a text that is not a number as 0; the command line refuses it.
    const std::pair<const char*, const char*> fields[] = {
        {"1", "1"}, {"0.5", "0.5"}, {"0", "0"}, {"abc", "0"}};
    // Each text is typed into the sensitivity field and Convert is clicked. The test waits for
    // converted before copying, and the copy must equal lumenoctl run with the value the field
    // should have read.
    for (const auto& [field, sensitivity] : fields) {
        ppb->findChild<QLineEdit*>("sensitivity")->setText(field);
        when_done(*ppb, &TFppb::converted, [&] {
            QTest::mouseClick(ppb->findChild<QPushButton*>("convert"), Qt::LeftButton);
        });
        EXPECT_EQ(copied_text(*ppb), lumenoctl_out({"ppb", DATA + "ppb_input.xml", "--calibration",
                                                    CALIBRATION, "--sensitivity", sensitivity}))
            << field;
    }
    Ttemp_folder scratch("viewer");
    // The saved file must equal the text the last copy left on the clipboard.
    const QList<QVariant> args = when_done(*ppb, &TFppb::saved, [&] {
        ppb->save_to(QString::fromStdString((scratch / "p.txt").string()), false);
    });
    ASSERT_TRUE(!args.isEmpty() && args[0].toBool());
    EXPECT_EQ(read_file(scratch / "p.txt"), clipboard_text());
}

} // namespace
