// Pictures of the viewer over a decoded generated download and of the ppb window, for a person
// to look at (build/screenshots/).
#include "measurement/flash_parser.h"
#include "simulator/flash_generator.h"
#include "ui/ppb_window.h"
#include "ui/result_viewer.h"

#include "support/temp_folder.h"

#include <QPixmap>
#include <QSignalSpy>
#include <QTableView>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Builds a 200-record flash image for station 42 and writes it after a DOWNLOAD header that gives
// its size. The flash parser decodes it, and the viewer shows the result with the fluorimeter
// extension.
TEST(Screenshots, ViewerOverADecodedDownloadAndThePpbWindow) {
    const Ttemp_folder dir("screenshots");
    Tflash_generator_options options;
    options.record_count = 200;
    options.station_id = 42;
    const std::vector<std::uint8_t> content = generate_flash_content(options);
    const fs::path download = dir / "download_00000042.bin";
    {
        std::ofstream out(download, std::ios::binary);
        out << "<DOWNLOAD timestamp=\"1466431509\" station_id=\"42\" download_address=\"0\" "
               "download_size=\""
            << content.size() << "\"/>";
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
    }
    Tflash_parser parser;
    // parse_file writes into this buffer the path that show_result_file then loads.
    char measures[1024];
    ASSERT_EQ(parser.parse_file(dir.c_str(), download.c_str(), measures, sizeof measures), 0);

    TFaffiche viewer;
    viewer.set_display_option("display_type", "zdl-1f");
    viewer.set_display_option("display_extension", "extension_fluorimeter");
    QSignalSpy loaded(&viewer, &TFaffiche::result_loaded);
    viewer.show_result_file(measures, nullptr);
    ASSERT_TRUE(loaded.wait(20000));
    ASSERT_TRUE(loaded.takeFirst().at(0).toBool());
    // Fixed window sizes give pictures of the same dimensions on every run; scrolling to row 20
    // brings later data rows into view.
    viewer.resize(1280, 720);
    viewer.grid()->scrollTo(viewer.grid()->model()->index(20, 0));

    viewer.open_ppb_window();
    TFppb* ppb = viewer.ppb_window();
    ASSERT_EQ(ppb->load_calibration(LUMENO_TEST_DATA "/fluorometry/calibrat.dat"), 0);
    // The spy is set before convert, and the grab waits for converted, so the picture shows
    // converted values rather than dashes.
    QSignalSpy converted(ppb, &TFppb::converted);
    ppb->convert();
    ASSERT_TRUE(converted.wait(20000));
    ppb->resize(1000, 560);

    fs::create_directories(LUMENO_SCREENSHOTS);
    EXPECT_TRUE(viewer.grab().save(LUMENO_SCREENSHOTS "/result_viewer.png"));
    EXPECT_TRUE(ppb->grab().save(LUMENO_SCREENSHOTS "/ppb_window.png"));
}

} // namespace
