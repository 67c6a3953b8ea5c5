// A time chart of measured columns: x the record times in the display zone, y the values, one
// colour per column and a legend. Renders without a window.
#pragma once

#include "measurement/column_set.h"
#include "measurement/xml_parser.h"

#include <QImage>

#include <cstdint>
#include <vector>

QImage render_column_chart(const std::vector<Tflash_parser_data>& records,
                           const std::vector<const Tcolumn_def*>& columns, std::int32_t zone_offset,
                           int width, int height);
// The colour (0x00BBGGRR) of the i-th column.
std::uint32_t column_color(std::size_t i);
