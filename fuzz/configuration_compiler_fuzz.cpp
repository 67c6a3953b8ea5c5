// Arbitrary configuration XML, taken as a station element, must compile without crashing,
// without writing outside the image and, when the compiler reports success, into pages whose
// record chain reaches an end marker. The dumps, readers and the page builder's merge then run
// on whatever was compiled.
#include "configuration/eeprom_configurer.h"
#include "configuration/eeprom_generator.h"
#include "framework/xml.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// The offset of the end marker reached by walking the chain from offset 0, or -1.
int chain_end(const Teeprom_configurer& image, int page) {
    const int used = image.used_bytes(page);
    int offset = 0;
    while (offset < used) {
        const std::uint8_t tag = image_byte(image, page, offset);
        if (tag >= 0xC0) return tag == 0xFF ? offset : -1;
        offset += tag < 0x80 ? 2 + image_byte(image, page, offset + 1) : 5;
    }
    return -1;
}

void check(bool condition) {
    if (!condition) std::abort();
}

void exercise(Txml_node* station, int instruction_set) {
    Teeprom_configurer image;
    const int result = image.compile_station(station, 1234, "4321", instruction_set);
    check((result & ~(COMPILE_UNKNOWN_ELEMENT | COMPILE_OVERFLOW | COMPILE_BAD_VALUE)) == 0);
    for (int page = 0; page < EEPROM_PAGES; ++page) {
        const int used = image.used_bytes(page);
        check(used <= eeprom_page_capacity(page));
        if (result == 0 && used > 0) check(chain_end(image, page) >= 0);
        for (const std::uint8_t tag : {0x05, 0x28, 0x76, 0x7C, 0x7D, 0x82, 0x83}) {
            find_record(image, page, tag);
            read_u32(image, page, tag);
            read_text4(image, page, tag);
            read_text(image, page, tag);
            read_port_text(image, page, tag);
        }
        for (int sequence = 0; sequence < 3; ++sequence)
            read_sequence_timeout(image, page, sequence);
        read_snr_filter(image, page);
        Eeprom_generator builder;
        builder.add_u32(0x82, 1);
        builder.merge_from(image.page_bytes(page).data(), used);
        check(builder.length() <= EEPROM_PAGE_SIZE);
    }
    image.find_u32(0x85);
    int lines = 0;
    image.dump_to([&lines](std::string_view) { ++lines; }, true);
    image.dump_to([](std::string_view) {}, false);
    check(lines >= EEPROM_PAGES);
    Teeprom_configurer copy;
    image.copy_to(copy);
    check(copy.image() == image.image());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    myXMLdocument document;
    Txml_node* root = document.load_text(reinterpret_cast<const char*>(data), size);
    if (root == nullptr) return 0;
    exercise(root, INSTRUCTION_SET_STANDARD);
    exercise(root, INSTRUCTION_SET_32);
    return 0;
}
