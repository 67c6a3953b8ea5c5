// Tables of lumenoctl's human output: columns two spaces apart, each as wide as its widest cell.
#include "commands.h"

#include <algorithm>

std::string aligned_columns(const std::vector<std::vector<std::string>>& rows,
                            const std::vector<bool>& right_aligned) {
    std::vector<std::size_t> width;
    for (const auto& row : rows) {
        // Rows may differ in length; width grows to the longest row, and a column's width counts
        // only the rows that have that column.
        width.resize(std::max(width.size(), row.size()), 0);
        for (std::size_t c = 0; c < row.size(); ++c)
            width[c] = std::max(width[c], row[c].size());
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            std::string cell = row[c];
            // Right-aligned cells are padded on the left, others on the right: at width 5, 42
            // becomes three spaces then 42, or 42 then three spaces.
            if (c < right_aligned.size() && right_aligned[c])
                cell.insert(0, width[c] - cell.size(), ' ');
            else
                cell.resize(width[c], ' ');
            line += (c == 0 ? "" : "  ") + cell;
        }
        // Drops the padding of the last cell and of empty trailing cells.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + '\n';
    }
    return text;
}
